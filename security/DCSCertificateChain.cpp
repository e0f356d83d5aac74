/*
 * Builds and holds certificate chains from two sources. load() reads either a file of concatenated
 * PEM certificates (parseChainFile, then parseChainFilePEM) or the certificates in the KeyInfo of
 * an XML signature (extractCertificates, normalizedBase64, then DCSCertificate).
 * takeCertificates() then replaces the current contents with the new objects. m_certificates holds
 * the order the chain is used in, while m_owned only keeps alive the certificates the chain must
 * delete; addCertificate and clear keep the two in step. sort() links certificates by dnQualifier
 * from the self-named root outward and then reverses, so the leaf comes first. XML loads are
 * sorted at once; PEM loads keep file order.
 */
#include "security/DCSCertificateChain.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlParser.h"
#include "security/DCSLibManager.h"
#include "security/DCSSecureFile.h"

#include <algorithm>
#include <cctype>
#include <openssl/pem.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

namespace ZAzuvUdi {

namespace {

using X509InfoStackPtr =
    std::unique_ptr<STACK_OF(X509_INFO),
                    decltype([](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); })>;

// Thrown by findRoot as soon as a second self-named certificate turns up in the list.
const char* const s_moreThanOneRoot =
    "Certificate chain is invalid: More than one possible root certificates found.";

// A certificate counts as a root by names alone, when its subject and issuer dnQualifier match; no
// signature is checked here.
bool isSelfNamed(const DCSCertificate* cert) {
    return cert->getSubject().getDnQualifier() == cert->getIssuer().getDnQualifier();
}

// Shared message for both XML paths when the parser yields no document or no root node.
std::string failedToParseFile(const std::string& file) {
    return "Failed to parse file " + Hux::ZORString::quotedName(file) + ".";
}

// Embedded certificates come with any line breaks or none; PEM readers want lines of 64.
std::string normalizedBase64(const std::string& text) {
    // Whitespace of every kind, including the text's own line breaks, is dropped first so the
    // re-wrap yields neither short nor doubled lines.
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    std::string wrapped;
    // Reserves one newline per started 64-character line: 130 characters become lines of 64, 64
    // and 2, which is 130 / 64 + 1 = 3 newlines.
    wrapped.reserve(compact.size() + compact.size() / 64 + 1);
    for (std::size_t i = 0; i < compact.size(); i += 64) {
        wrapped += compact.substr(i, 64);
        wrapped += '\n';
    }
    // Empty when the text held only whitespace.
    return wrapped;
}

} // namespace

DCSCertificateChain::DCSCertificateChain() = default;

// A position of -1 appends; a null leaf throws "Invalid argument".
DCSCertificateChain::DCSCertificateChain(const DCSCertificate* leaf, const bool& takeOwnership) {
    addCertificate(leaf, takeOwnership, -1);
}

DCSCertificateChain::DCSCertificateChain(const std::string& file, DCSCertChainSourceFormat source,
                                         DCSCertFormat format) {
    load(file, source, format);
}

// clear() deletes only the owned certificates; the ones added without ownership are left to the
// caller.
DCSCertificateChain::~DCSCertificateChain() {
    clear();
}

// The source's vectors are cleared explicitly because a moved-from std::vector is only valid, not
// necessarily empty. This way its destructor deletes nothing this chain now owns.
DCSCertificateChain::DCSCertificateChain(DCSCertificateChain&& other) noexcept
    : m_certificates(std::move(other.m_certificates)), m_owned(std::move(other.m_owned)),
      m_fileName(std::move(other.m_fileName)), m_sourceFormat(other.m_sourceFormat) {
    other.m_certificates.clear();
    other.m_owned.clear();
}

DCSCertificateChain& DCSCertificateChain::operator=(DCSCertificateChain&& other) noexcept {
    if (this != &other) {
        // The self-move guard keeps a chain from deleting the certificates it is about to take.
        clear();
        m_certificates = std::move(other.m_certificates);
        m_owned = std::move(other.m_owned);
        m_fileName = std::move(other.m_fileName);
        m_sourceFormat = other.m_sourceFormat;
        other.m_certificates.clear();
        other.m_owned.clear();
    }
    return *this;
}

void DCSCertificateChain::load(const std::string& file, DCSCertChainSourceFormat source,
                               DCSCertFormat format) {
    // Set before loading, so it keeps the new value even when the load throws.
    m_sourceFormat = source;
    switch (source) {
    case DCSCertChainSourceFormat::PEMFile:
        loadFromConcatenatedFile(file, format);
        return;
    case DCSCertChainSourceFormat::XMLSignature:
        loadFromXml(file, format);
        return;
    }
    // Reached only for a value outside the two enumerators, since both cases return.
    Hux::throwError("Certificate chain container format unknown.");
}

void DCSCertificateChain::loadFromConcatenatedFile(const std::string& file, DCSCertFormat format) {
    m_fileName = file;
    // Unlike the XML loads, the file order is kept as it is; nothing is sorted.
    takeCertificates(parseChainFile(file, format));
}

void DCSCertificateChain::loadFromXml(const std::string& file, DCSCertFormat format) {
    m_fileName = file;
    // The parser holds the document only for this call, so every certificate is loaded from its
    // text before the parser goes away.
    Hux::Tools::ZORXmlParser parser(file);
    if (!parser.getDocument() || !parser.getRootNode())
        Hux::throwError(failedToParseFile(file));
    loadFromXml(parser.getDocument(), format);
}

void DCSCertificateChain::loadFromXml(xmlDoc* document, DCSCertFormat) {
    // The format argument is ignored. sort() throws when the certificates do not form one chain;
    // they have already been taken at that point and stay in the chain in document order.
    takeCertificates(certificatesFromXml(document));
    sort();
}

std::vector<std::unique_ptr<DCSCertificate>> DCSCertificateChain::certificatesFromXml(xmlDoc* document) {
    std::vector<std::unique_ptr<DCSCertificate>> certificates;
    // Each text is re-wrapped to 64-character lines before the DCSCertificate loader, which
    // accepts a bare Base64 body.
    for (const std::string& text : extractCertificates(document)) {
        const std::string base64 = normalizedBase64(text);
        certificates.push_back(std::make_unique<DCSCertificate>(
            reinterpret_cast<const unsigned char*>(base64.data()), base64.size()));
    }
    return certificates;
}

void DCSCertificateChain::takeCertificates(std::vector<std::unique_ptr<DCSCertificate>> certificates) {
    // A load replaces all contents, including certificates the caller added without ownership.
    clear();
    for (auto& certificate : certificates) {
        // The raw pointer is taken before the move, because moving the unique_ptr leaves it null.
        m_certificates.push_back(certificate.get());
        m_owned.emplace_back(std::move(certificate));
    }
}

void DCSCertificateChain::clear() {
    m_certificates.clear();
    // Popping from the back deletes owned certificates in the reverse order of taking.
    // m_certificates is emptied first so that no listed pointer outlives its object.
    while (!m_owned.empty())
        m_owned.pop_back();
}

std::vector<std::unique_ptr<DCSCertificate>> DCSCertificateChain::parseChainFile(const std::string& file,
                                                                                 DCSCertFormat format) {
    // Any format other than PEM throws before the file is read.
    if (format != DCSCertFormat::PEM)
        Hux::throwError("Currently, the only supported certificate chain file format is PEM.");
    std::vector<std::unique_ptr<DCSCertificate>> certificates;
    for (DCSX509Ptr& x509 : parseChainFilePEM(file))
        certificates.push_back(std::make_unique<DCSCertificate>(std::move(x509)));
    return certificates;
}

std::vector<DCSX509Ptr> DCSCertificateChain::parseChainFilePEM(const std::string& file) {
    DCSLibManager::Scope libraries;
    const std::vector<unsigned char> data =
        DCSSecureFile::read(file, "Cannot open file " + Hux::ZORString::quotedName(file) + ".");
    // A memory BIO reads the buffer in place, so data must outlive bio; it is declared first and
    // therefore destroyed after it.
    DCSBioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!bio)
        Hux::throwError("Cannot open file " + Hux::ZORString::quotedName(file) + ".");
    // Key blocks stay enciphered and unread here, so no pass phrase is ever asked for.
    X509InfoStackPtr infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos) {
        ERR_clear_error();
        Hux::throwError("An error occurred while reading the file " + Hux::ZORString::quotedName(file) + ".");
    }
    // Cleared on success too, so nothing queued while reading lingers into later OpenSSL error
    // reports.
    ERR_clear_error();
    std::vector<DCSX509Ptr> certificates;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        // Entries for keys or CRLs carry no x509 and are skipped.
        if (info->x509) {
            certificates.emplace_back(info->x509);
            // Ownership passes to DCSX509Ptr; nulling the field keeps X509_INFO_free in the
            // stack's deleter from freeing it a second time.
            info->x509 = nullptr;
        }
    }
    return certificates;
}

xmlNode* DCSCertificateChain::findSignatureNode(xmlDoc* document) {
    // A null document, or one without a root element, gives null.
    xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root)
        return nullptr;
    // xmlSecFindNode searches depth-first from the root, the root included, and returns the first
    // Signature element in the XML-DSig namespace.
    return xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
}

std::vector<std::string> DCSCertificateChain::extractCertificates(xmlDoc* document) {
    std::vector<std::string> texts;
    // Only the signature's own KeyInfo: an encrypted key may carry a KeyInfo of its own before it.
    xmlNode* signature = findSignatureNode(document);
    // xmlSecFindChild looks only at direct children of the signature.
    xmlNode* keyInfo = signature ? xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs) : nullptr;
    if (!keyInfo)
        return texts;
    for (xmlNode* data = keyInfo->children; data; data = data->next) {
        // The name is compared without case and without namespace, so any child element named
        // X509Data matches.
        if (data->type != XML_ELEMENT_NODE || !data->name ||
            Hux::ZORString::compareNoCase(reinterpret_cast<const char*>(data->name), "X509Data") != 0)
            continue;
        xmlNode* issuerSerial = Hux::Tools::ZORXmlParser::findChild(data, "X509IssuerSerial");
        xmlNode* certificate = Hux::Tools::ZORXmlParser::findChild(data, "X509Certificate");
        // An X509Data element lacking either an X509IssuerSerial or an X509Certificate child
        // contributes nothing.
        if (!issuerSerial || !certificate)
            continue;
        // Only newlines at the ends are trimmed here; inner whitespace is removed later by
        // normalizedBase64.
        const std::string text =
            Hux::ZORString::trim(Hux::Tools::ZORXmlParser::getNodeContent(certificate), '\n');
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

std::vector<DCSXmlSecKeyPtr> DCSCertificateChain::extractCertificates(xmlDoc* document, bool) {
    // Unlike the one-argument form, which returns an empty list for a null document, this form
    // throws and names the document's URL when it has one.
    if (!document || !xmlDocGetRootElement(document)) {
        const std::string name =
            document && document->URL ? reinterpret_cast<const char*>(document->URL) : "";
        Hux::throwError("Failed to parse XML file:" + name);
    }
    std::vector<DCSXmlSecKeyPtr> keys;
    for (const std::string& text : extractCertificates(document)) {
        // Texts that give no key are dropped, so the result may be shorter than the list of texts.
        DCSXmlSecKeyPtr key = DCSCertificate::stringToKey(normalizedBase64(text));
        if (key)
            keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<DCSXmlSecKeyPtr> DCSCertificateChain::extractCertificates(const std::string& file) {
    Hux::Tools::ZORXmlParser parser(file);
    if (!parser.getDocument() || !parser.getRootNode())
        Hux::throwError(failedToParseFile(file));
    return extractCertificates(parser.getDocument(), false);
}

void DCSCertificateChain::addCertificate(const DCSCertificate* cert, bool takeOwnership, int position) {
    if (!cert)
        Hux::throwError("Invalid argument");
    // A position equal to the size is allowed and appends: with 3 certificates, 3 appends and 4
    // throws.
    if (position > static_cast<int>(m_certificates.size()))
        Hux::throwError("Argument position out of range");
    const auto at = position < 0 ? m_certificates.end() : m_certificates.begin() + position;
    m_certificates.insert(at, cert);
    // Owned entries are kept in m_owned in taking order, whatever their position in
    // m_certificates.
    if (takeOwnership)
        m_owned.emplace_back(cert);
}

void DCSCertificateChain::addCertificate(std::unique_ptr<DCSCertificate> cert, int position) {
    // The certificate is listed first while cert still holds it; if the position is out of range,
    // the throw leaves cert to delete the object as the stack unwinds.
    addCertificate(cert.get(), false, position);
    m_owned.emplace_back(std::move(cert));
}

std::vector<const DCSCertificate*>
DCSCertificateChain::removeDuplicates(const std::vector<const DCSCertificate*>& certs,
                                      std::vector<const DCSCertificate*>* removed) {
    std::vector<const DCSCertificate*> unique;
    std::vector<std::string> seen;
    for (const DCSCertificate* cert : certs) {
        // Identity is the subject's one-line text plus the serial number; the issuer plays no
        // part. The first occurrence is kept and later ones go to removed.
        const std::string key = cert->getSubject().getOneLine() + cert->getSerialNumber();
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            if (removed)
                removed->push_back(cert);
            continue;
        }
        seen.push_back(key);
        unique.push_back(cert);
    }
    return unique;
}

const DCSCertificate* DCSCertificateChain::findRoot(const std::vector<const DCSCertificate*>& certs) {
    const DCSCertificate* root = nullptr;
    // Throws on a second self-named certificate and returns null when there is none.
    for (const DCSCertificate* cert : certs) {
        if (!isSelfNamed(cert))
            continue;
        if (root)
            Hux::throwError(s_moreThanOneRoot);
        root = cert;
    }
    return root;
}

const DCSCertificate* DCSCertificateChain::findLeaf(const std::vector<const DCSCertificate*>& certs) {
    const DCSCertificate* leaf = nullptr;
    // The leaf is the one certificate that is not self-named and issued no other certificate in
    // the list.
    for (const DCSCertificate* candidate : certs) {
        if (isSelfNamed(candidate))
            continue;
        const bool issuedAnother =
            std::any_of(certs.begin(), certs.end(), [candidate](const DCSCertificate* other) {
                return other != candidate && other->wasIssuedBy(candidate);
            });
        if (issuedAnother)
            continue;
        // Two such candidates throw, for example two leaves under one intermediate.
        if (leaf)
            Hux::throwError("Certificate chain is invalid. More than one certificate did not sign another "
                            "certificate from the chain.");
        leaf = candidate;
    }
    // Null when every certificate that is not a root issued another one, or when the list holds
    // only a root.
    return leaf;
}

const DCSCertificate* DCSCertificateChain::getRoot() const {
    return findRoot(m_certificates);
}

void DCSCertificateChain::sort(std::vector<const DCSCertificate*>& certs) {
    if (certs.empty())
        return;
    // Duplicates are removed first; otherwise find_if below would never reach a second copy, the
    // path would come out short and sort would throw.
    certs = removeDuplicates(certs, nullptr);
    const DCSCertificate* root = findRoot(certs);
    if (!root)
        Hux::throwError(
            "Certificate chain is invalid because no root certificate was found. A root certificate "
            "must be self-signed.");
    std::vector<const DCSCertificate*> path{root};
    // At most certs.size() rounds, so a loop of names cannot run forever. With root R issuing A, A
    // issuing B and B naming A as its issued certificate, the path grows to R, A, B, A and then
    // fails the size check.
    for (std::size_t round = 0; round < certs.size(); ++round) {
        const DCSCertificate* end = path.back();
        // Takes the first certificate whose issuer dnQualifier matches the end's subject. A second
        // child of the same certificate is never reached, so a branching list throws below.
        const auto next = std::find_if(certs.begin(), certs.end(), [end](const DCSCertificate* cert) {
            return cert != end && cert->wasIssuedBy(end);
        });
        if (next == certs.end())
            break;
        path.push_back(*next);
    }
    // Every certificate must lie on the single path from the root.
    if (path.size() != certs.size())
        Hux::throwError("Certificate chain is invalid. The chain is not complete or contains unassociated "
                        "certificates.");
    // The path is root-first and is reversed to leaf-first: R, I, L becomes L, I, R.
    certs.assign(path.rbegin(), path.rend());
}

void DCSCertificateChain::sort() {
    sort(m_certificates);
}

long DCSCertificateChain::save(const std::string& file, DCSCertFormat format) const {
    // The parent folder is created before the format is checked.
    const std::string absolutePath = DCSSecureFile::makeParentFolder(file, false);
    const std::string failed =
        "Opening file " + Hux::ZORString::quotedName(absolutePath) + " in write+binary mode failed.";
    if (format != DCSCertFormat::PEM)
        Hux::throwError("Format not yet supported.");
    std::string content;
    // The certificates are concatenated in m_certificates order, so an unsorted chain is saved
    // unsorted.
    for (const DCSCertificate* cert : m_certificates) {
        std::vector<unsigned char> pem;
        cert->save(pem, format);
        content.append(pem.begin(), pem.end());
    }
    DCSSecureFile::replaceFile(absolutePath, content, false, failed);
    // The byte count of the concatenated PEM text handed to replaceFile.
    return static_cast<long>(content.size());
}

} // namespace ZAzuvUdi
