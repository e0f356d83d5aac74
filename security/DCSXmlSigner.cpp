/*
 * Signs and verifies enveloped XML signatures with xmlsec over OpenSSL. Verification registers Id
 * attributes and picks the key, either a given public key or the leaf of the certificates the
 * signature carries. It fixes that key on a context limited to same-document references and a
 * short list of algorithms, then maps the outcome and any exception to a ZORRetVal. Signing builds
 * a template with one enveloped reference to the whole document and signs it, and NodeRollback
 * removes the added nodes if a later step throws. Each operation runs inside a
 * DCSLibManager::Scope, and xmlsec errors are taken and cleared afterwards so they never reach a
 * later report.
 */
#include "security/DCSXmlSigner.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlHandles.h"
#include "foundation/ZORXmlParser.h"
#include "foundation/ZORXmlSecContext.h"
#include "foundation/ZORXmlSecErrorHandling.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"

#include <climits>
// xmlsec.h first: the other xmlsec headers rely on its types.
#include <xmlsec/xmlsec.h>

#include <xmlsec/crypto.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmltree.h>

namespace ZAzuvUdi {

namespace {

using Hux::Tools::ZORXmlSecErrorHandling;

// Lets unique_ptr free xmlsec key data through DCSHandleDeleter while that data does not yet
// belong to a key.
inline void dcsFreeKeyData(xmlSecKeyData* data) {
    xmlSecKeyDataDestroy(data);
}
using KeyDataPtr = std::unique_ptr<xmlSecKeyData, DCSHandleDeleter<xmlSecKeyData, dcsFreeKeyData>>;

// This is the message carried by the successful results of verification and signing.
const char* const s_true = "True.";
const char* const s_getRootFailed = "Failed to get root element.";
const char* const s_alreadySigned = "File is already signed.";
const char* const s_noCertificates = "Failed to parse x509 certificates in XML signature.";
// This fragment is searched for in the collected xmlsec errors to tell an altered document apart
// from any other verification failure.
const char* const s_digestMismatch = "data and digest do not match";
const char* const s_alteredFile =
    "It seems the file was altered after the package was created, because the hash value check failed. "
    "Possibly "
    "the file was damaged during a transmission or somebody manually edited it.";

// The xmlsec errors collected so far belong to this failure; later reports start clean.
std::string takeXmlSecErrors() {
    // Copies the errors before clearing them, so the returned text survives the clear.
    std::string errors = ZORXmlSecErrorHandling::getErrors();
    ZORXmlSecErrorHandling::getErrors().clear();
    return errors;
}

// Appends the pending xmlsec errors to the message and clears them, so each thrown error carries
// the library output gathered since the last take.
[[noreturn]] void throwXmlSecError(const std::string& message) {
    Hux::throwError(message + "\n" + takeXmlSecErrors() + "\n");
}

// libxml2 takes unsigned xmlChar strings; the bytes are reinterpreted, not converted.
const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Without re-indentation: new whitespace would change what the digests cover.
std::string serialize(xmlDoc* document) {
    // The false argument asks for no formatting. An empty result is treated as a failure.
    std::string text = Hux::Tools::ZORXmlDoc::serialize(document, "UTF-8", false);
    if (text.empty())
        throwXmlSecError("Could not write signed xml data to buffer.");
    return text;
}

// Removes what a failed signing added, so the caller's document is as it was.
class NodeRollback {
public:
    void add(xmlNode* node) { m_nodes.push_back(node); }
    void commit() { m_nodes.clear(); }
    // Unless commit ran, unlinks and frees every added node, last first, so a node added inside an
    // earlier one is freed before its parent.
    ~NodeRollback() {
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
            xmlUnlinkNode(*it);
            xmlFreeNode(*it);
        }
    }

private:
    std::vector<xmlNode*> m_nodes;
};

// An xmlsec key around an OpenSSL key; each step that can fail names itself in its own words.
DCSXmlSecKeyPtr keyFromEvp(DCSEvpPkeyPtr evp, const char* noEvp, const char* noData, const char* noKey,
                           const char* notSet) {
    if (!evp)
        throwXmlSecError(noEvp);
    // Ownership moves one step at a time. evp is released only after xmlSecOpenSSLEvpKeyAdopt has
    // succeeded, and data only after xmlSecKeySetValue has taken it, so an exception at any step
    // frees just what is still owned here.
    KeyDataPtr data(xmlSecOpenSSLEvpKeyAdopt(evp.get()));
    if (!data)
        throwXmlSecError(noData);
    evp.release();
    DCSXmlSecKeyPtr xmlKey(xmlSecKeyCreate());
    if (!xmlKey)
        throwXmlSecError(noKey);
    if (xmlSecKeySetValue(xmlKey.get(), data.get()) < 0)
        throwXmlSecError(notSet);
    data.release();
    return xmlKey;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Verification

Hux::ZORRetVal DCSXmlSigner::verifySignature(xmlDoc* document, bool, bool signatureRequired,
                                             const DCSPublicKey* key) {
    // The unnamed bool parameter of the verify overloads is not used.
    return verifyDocument(document, signatureRequired, key);
}

Hux::ZORRetVal DCSXmlSigner::verifySignature(const std::string& file, bool, bool signatureRequired,
                                             const DCSPublicKey* key) {
    // Parse failures return an error result instead of throwing. The parser owns the document for
    // the whole verification.
    Hux::Tools::ZORXmlParser parser(file);
    if (!parser.isOk())
        return Hux::ZORRetVal(-1, parser.getError());
    if (!parser.getDocument())
        return Hux::ZORRetVal(-1, "Failed to parse file \"" + file + "\".");
    return verifyDocument(parser.getDocument(), signatureRequired, key);
}

Hux::ZORRetVal DCSXmlSigner::verifySignature(const char* buffer, int length, bool, bool signatureRequired,
                                             const DCSPublicKey* key) {
    Hux::Tools::ZORXmlParser parser(buffer, length);
    if (!parser.isOk())
        return Hux::ZORRetVal(-1, parser.getError());
    if (!parser.getDocument())
        return Hux::ZORRetVal(-1, "Failed to parse XML data.");
    return verifyDocument(parser.getDocument(), signatureRequired, key);
}

Hux::ZORRetVal DCSXmlSigner::verifySignature(const std::string& xmlText, const DCSPublicKey* key) {
    // Guards the conversion to int that the buffer overload and the parser take.
    if (xmlText.size() > static_cast<std::size_t>(INT_MAX))
        return Hux::ZORRetVal(-1, "XML data larger than 10 MiB are not read.");
    return verifySignature(xmlText.data(), static_cast<int>(xmlText.size()), false, true, key);
}

Hux::ZORRetVal DCSXmlSigner::verifyDocument(xmlDoc* document, bool signatureRequired,
                                            const DCSPublicKey* key) {
    // The result starts as success and stays so when the signature is optional and absent.
    Hux::ZORRetVal result(0, s_true);
    try {
        // Inside the try: not even a failed library start-up escapes a verification.
        DCSLibManager::Scope libraries;
        xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
        if (!root)
            Hux::throwError(s_getRootFailed);
        // Only the first ds:Signature found below the root is verified.
        xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
        if (!signature) {
            if (signatureRequired)
                return Hux::ZORRetVal(-1,
                                      "It seems that the xml is not signed, but a signature is required.");
            return result;
        }
        // Id attributes must be known to libxml2 as IDs before xmlsec can resolve "#id"
        // references. Registering the same attribute again is tolerated, so a document can be
        // verified twice.
        registerIdAttribute(root, "Id", true);

        // Two copies of the key are used: a duplicate goes into the keys manager, and the original
        // becomes ctx->signKey. The context frees signKey, so release() hands it over only after
        // every step that can throw.
        DCSXmlSecKeyPtr verifying = verificationKey(document, key);
        std::vector<DCSXmlSecKeyPtr> candidates;
        candidates.emplace_back(xmlSecKeyDuplicate(verifying.get()));
        if (!candidates.back())
            throwXmlSecError("Failed to get key.");
        // The manager outlives the context that refers to it.
        DCSXmlSecKeysMngrPtr manager = createKeysManager(std::move(candidates));
        Hux::Tools::ZORXmlSecContext context(manager.get());
        xmlSecDSigCtx* ctx = context.getContext();
        restrictToSameDocument(ctx);
        // With the key set beforehand xmlsec skips the document's KeyInfo, so a key value or
        // certificate that the document offers can never stand in for the signer's.
        ctx->signKey = verifying.release();

        // A negative return means processing itself failed, and that is thrown. A completed check
        // with a bad signature is reported through ctx->status instead.
        if (xmlSecDSigCtxVerify(ctx, signature) < 0)
            throwXmlSecError("Signature verification failed.");
        if (ctx->status != xmlSecDSigStatusSucceeded) {
            const std::string errors = takeXmlSecErrors();
            // Example: errors containing "data and digest do not match" become the altered-file
            // message. Any other error text is passed on as it is, and the fixed mismatch text is
            // used when xmlsec noted nothing.
            if (errors.find(s_digestMismatch) != std::string::npos)
                result = Hux::ZORRetVal(-1, s_alteredFile);
            else
                result = Hux::ZORRetVal(-1, errors.empty() ? "The signature value does not match." : errors);
        }
        // Whatever xmlsec noted on the way belongs to no later report.
        takeXmlSecErrors();
    } catch (const std::exception& e) {
        // The heading is returned with the exception text as detail, and this covers library
        // start-up failures too.
        result = Hux::ZORRetVal(-1, "XML Signature verification failed.", e.what());
    }
    return result;
}

// An explicit key wins, and the document's certificates are then not read at all.
DCSXmlSecKeyPtr DCSXmlSigner::verificationKey(xmlDoc* document, const DCSPublicKey* key) {
    if (key)
        return keyFromEvp(key->getEVPKey(), "Failed to get evp private key.",
                          "Failed to set key from key data.", "Failed to get key.",
                          "Failed to set key from key data.");

    // The signer is the leaf of the certificates that the signature carries, whatever their order.
    const std::vector<std::unique_ptr<DCSCertificate>> owned =
        DCSCertificateChain::certificatesFromXml(document);
    std::vector<const DCSCertificate*> certificates;
    for (const auto& cert : owned)
        certificates.push_back(cert.get());
    if (certificates.empty())
        Hux::throwError(s_noCertificates);
    // After duplicates are removed, a signature that carries one certificate twice takes the
    // single-certificate path instead of findLeaf.
    certificates = DCSCertificateChain::removeDuplicates(certificates, nullptr);
    const DCSCertificate* signer =
        certificates.size() == 1 ? certificates.front() : DCSCertificateChain::findLeaf(certificates);
    if (!signer)
        Hux::throwError("The signer's certificate could not be found among the certificates of the XML "
                        "signature.");
    DCSXmlSecKeyPtr xmlKey = DCSCertificate::stringToKey(signer->toBase64());
    if (!xmlKey)
        throwXmlSecError(s_noCertificates);
    return xmlKey;
}

// Only empty and same-document reference URIs are followed. Example: URI "#x" is allowed, while a
// file path or an http URI makes verification fail.
void DCSXmlSigner::restrictToSameDocument(xmlSecDSigCtx* context) {
    // A received document must not make us read files or fetch URLs, nor run transforms such as
    // XSLT: only its own content, and only the algorithms that KDMs use.
    context->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    // Once any transform is enabled, xmlsec accepts only enabled ones. The four canonicalisations
    // are allowed in references and SignedInfo, enveloped and the two digests only in references,
    // and the RSA methods only in SignedInfo.
    const xmlSecTransformId canonicalisations[] = {
        xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
        xmlSecTransformExclC14NWithCommentsId};
    for (xmlSecTransformId id : canonicalisations) {
        if (xmlSecDSigCtxEnableReferenceTransform(context, id) < 0 ||
            xmlSecDSigCtxEnableSignatureTransform(context, id) < 0)
            throwXmlSecError("Failed to restrict the signature's transforms.");
    }
    const xmlSecTransformId referenceOnly[] = {xmlSecTransformEnvelopedId, xmlSecTransformSha1Id,
                                               xmlSecTransformSha256Id};
    for (xmlSecTransformId id : referenceOnly) {
        if (xmlSecDSigCtxEnableReferenceTransform(context, id) < 0)
            throwXmlSecError("Failed to restrict the signature's transforms.");
    }
    const xmlSecTransformId signatureOnly[] = {xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id};
    for (xmlSecTransformId id : signatureOnly) {
        if (xmlSecDSigCtxEnableSignatureTransform(context, id) < 0)
            throwXmlSecError("Failed to restrict the signature's transforms.");
    }
}

// A load failure is an error (-1) only when a chain is required; otherwise it comes back with code
// 1. An empty chain that is not required still goes on to isValid.
Hux::ZORRetVal DCSXmlSigner::verifyCertificateChain(const std::string& file, bool lenient,
                                                    bool chainRequired) {
    DCSCertificateChain chain;
    try {
        chain.load(file, DCSCertChainSourceFormat::XMLSignature, DCSCertFormat::PEM);
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(chainRequired ? -1 : 1, e.what());
    }
    if (chain.isEmpty() && chainRequired)
        return Hux::ZORRetVal(-1, "Embedded certificate chain is missing in file \"" + file + "\".");
    return chain.isValid(lenient, chainRequired, false, false, false);
}

// Returns how many elements in the walked subtree had the attribute registered or already
// registered. Attributes with an empty value have no children and are skipped, and only element
// children are descended into.
int DCSXmlSigner::registerIdAttribute(xmlNode* node, const char* attributeName, bool recursive) {
    if (!node || !node->doc || !attributeName)
        Hux::throwError("Unexpected NULL pointer argument");
    int count = 0;
    if (node->type == XML_ELEMENT_NODE) {
        xmlAttr* attribute = xmlHasProp(node, xml(attributeName));
        if (attribute && attribute->children) {
            Hux::Tools::XmlCharPtr value(xmlNodeListGetString(node->doc, attribute->children, 1));
            if (!value)
                Hux::throwError("Reading XML attribute failed.");
            // Looks up the value among the document's IDs. If a different attribute already holds
            // it, two elements share the ID, and that is refused so that "#value" cannot point at
            // two elements.
            xmlAttr* registered = xmlGetID(node->doc, value.get());
            // The same attribute registered again (a document checked twice) is no conflict.
            if (registered && registered != attribute)
                Hux::throwError("XML ID \"" +
                                Hux::ZORString::printableName(reinterpret_cast<const char*>(value.get())) +
                                "\" registered more than once.");
            // xmlAddID returns null on failure, which is reported with the same duplicate message.
            if (!registered && !xmlAddID(nullptr, node->doc, value.get(), attribute))
                Hux::throwError("XML ID \"" +
                                Hux::ZORString::printableName(reinterpret_cast<const char*>(value.get())) +
                                "\" registered more than once.");
            count = 1;
        }
    }
    if (recursive)
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                count += registerIdAttribute(child, attributeName, true);
    return count;
}

// Each key is released only after the manager has adopted it, so on a failure the keys not yet
// handed over are still freed by the vector.
DCSXmlSecKeysMngrPtr DCSXmlSigner::createKeysManager(std::vector<DCSXmlSecKeyPtr> keys) {
    DCSXmlSecKeysMngrPtr manager(xmlSecKeysMngrCreate());
    if (!manager)
        throwXmlSecError("Failed to create keys manager.");
    if (xmlSecOpenSSLAppDefaultKeysMngrInit(manager.get()) < 0)
        throwXmlSecError("Failed to initialize keys manager.");
    for (DCSXmlSecKeyPtr& key : keys) {
        if (xmlSecOpenSSLAppDefaultKeysMngrAdoptKey(manager.get(), key.get()) < 0)
            throwXmlSecError("Failed to add key to keys manager.");
        key.release();
    }
    return manager;
}

// ---------------------------------------------------------------------------------------------
// Signing

DCSXmlSecKeyPtr DCSXmlSigner::createSigningKey(const DCSPrivateKey* key) {
    // A null key gives a null EVP pointer, which keyFromEvp reports with its first message.
    return keyFromEvp(key ? key->getEVPKey() : nullptr, "Failed to create evp private key.",
                      "Failed to adopt evp private key data.", "Failed to create signature key.",
                      "Failed to adopt private signature key data.");
}

// Uses the context's own keys manager and a freshly made signing key. Reference URIs are limited
// as in verification, but the transforms are not restricted here.
void DCSXmlSigner::signTemplate(xmlNode* signatureNode, const DCSPrivateKey* key) {
    if (!signatureNode)
        Hux::throwError("Unexpected NULL pointer argument");
    DCSLibManager::Scope libraries;
    Hux::Tools::ZORXmlSecContext context;
    xmlSecDSigCtx* ctx = context.getContext();
    ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    // Released right away because the context frees signKey; keeping the unique_ptr would free it
    // a second time.
    ctx->signKey = createSigningKey(key).release();
    if (xmlSecDSigCtxSign(ctx, signatureNode) < 0)
        throwXmlSecError("Creating signature failed.");
    // Clears errors noted during a successful signing so they do not appear in a later report.
    takeXmlSecErrors();
}

// Builds ds:Signature with inclusive C14N and RSA-SHA256 or RSA-SHA1, plus one reference with URI
// "" (the whole document), a SHA-1 digest in both cases, the enveloped transform and an empty
// KeyInfo. The node is appended as the last child of root.
xmlNode* DCSXmlSigner::createTemplate(xmlDoc* document, xmlNode* root, bool sha256) {
    xmlNode* signature = xmlSecTmplSignatureCreateNsPref(
        document, xmlSecTransformInclC14NId, sha256 ? xmlSecTransformRsaSha256Id : xmlSecTransformRsaSha1Id,
        nullptr, xml("ds"));
    if (!signature)
        throwXmlSecError("Failed to create signature template.");
    if (!xmlAddChild(root, signature)) {
        // The node is not linked yet, so freeing it is enough. After linking, every failure
        // unlinks it first so the caller never sees a half-built template.
        xmlFreeNode(signature);
        throwXmlSecError("Failed to create signature template.");
    }
    xmlNode* reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr, xml(""), nullptr);
    if (!reference) {
        xmlUnlinkNode(signature);
        xmlFreeNode(signature);
        throwXmlSecError("Failed to add reference to signature template.");
    }
    if (!xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId)) {
        xmlUnlinkNode(signature);
        xmlFreeNode(signature);
        throwXmlSecError("Failed to add enveloped transform to reference.");
    }
    if (!xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr)) {
        xmlUnlinkNode(signature);
        xmlFreeNode(signature);
        throwXmlSecError("Failed to add key info.");
    }
    return signature;
}

// Appends X509Data with an IssuerSerial (issuer one-line name and serial), plus the base64
// certificate when withCertificate is set, using the ds namespace found in scope at parent. It
// throws without cleanup, so callers rely on their rollback.
void DCSXmlSigner::appendX509Data(xmlNode* parent, const DCSCertificate* cert, bool withCertificate) {
    xmlNs* ns = xmlSearchNsByHref(parent->doc, parent, xmlSecDSigNs);
    xmlNode* data = xmlNewChild(parent, ns, xml("X509Data"), nullptr);
    xmlNode* issuerSerial = data ? xmlNewChild(data, ns, xml("X509IssuerSerial"), nullptr) : nullptr;
    if (!issuerSerial)
        throwXmlSecError("Failed to add X509Data node.");
    // Text children are escaped by libxml2, so names with "&" or "<" survive.
    if (!xmlNewTextChild(issuerSerial, ns, xml("X509IssuerName"),
                         xml(cert->getIssuer().getOneLine().c_str())) ||
        !xmlNewTextChild(issuerSerial, ns, xml("X509SerialNumber"), xml(cert->getSerialNumber().c_str())))
        throwXmlSecError("Failed to add x509IssuerSerial node.");
    if (withCertificate && !xmlNewTextChild(data, ns, xml("X509Certificate"), xml(cert->toBase64().c_str())))
        throwXmlSecError("Failed to add X509Data node.");
}

// Refuses a document that already holds a ds:Signature anywhere below the root. If signing throws,
// the rollback removes the template, and the exception text becomes the detail of the error
// result.
Hux::ZORRetVal DCSXmlSigner::sign(xmlDoc* document, const DCSPrivateKey* key, bool sha256) {
    try {
        DCSLibManager::Scope libraries;
        xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
        if (!root)
            throwXmlSecError(s_getRootFailed);
        if (xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs))
            throwXmlSecError(s_alreadySigned);
        NodeRollback rollback;
        xmlNode* signature = createTemplate(document, root, sha256);
        rollback.add(signature);
        signTemplate(signature, key);
        rollback.commit();
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, "Failed to sign xml.", e.what());
    }
    return Hux::ZORRetVal(0, s_true);
}

// Signs in place, but the buffer is replaced only after signing and serialisation have succeeded,
// so on error it keeps the input.
Hux::ZORRetVal DCSXmlSigner::sign(std::vector<unsigned char>& buffer, const DCSPrivateKey* key, bool sha256) {
    try {
        if (buffer.size() > static_cast<std::size_t>(INT_MAX))
            Hux::throwError("XML data larger than 10 MiB are not read.");
        Hux::Tools::ZORXmlParser parser(reinterpret_cast<const char*>(buffer.data()),
                                        static_cast<int>(buffer.size()));
        if (!parser.isOk())
            throwXmlSecError(parser.getError());
        if (!parser.getDocument())
            throwXmlSecError("Unable to parse xml source data.");
        const Hux::ZORRetVal signedResult = sign(parser.getDocument(), key, sha256);
        // The inner error is turned back into an exception so the outer catch adds its own heading
        // to both its texts.
        if (signedResult.isError())
            Hux::throwError(signedResult.getMessage() + "\n" + signedResult.getDetail());
        const std::string text = serialize(parser.getDocument());
        buffer.assign(text.begin(), text.end());
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, "Failed to sign xml buffer:", e.what());
    }
    return Hux::ZORRetVal(0, s_true);
}

Hux::ZORRetVal DCSXmlSigner::sign(std::string& xmlText, const DCSPrivateKey* key, bool sha256) {
    // Works on a copy and writes back into xmlText only on success.
    std::vector<unsigned char> buffer(xmlText.begin(), xmlText.end());
    const Hux::ZORRetVal result = sign(buffer, key, sha256);
    if (result.isOk())
        xmlText.assign(buffer.begin(), buffer.end());
    return result;
}

// The file is rewritten atomically only after signing has succeeded. Parse and signing failures
// leave it untouched, and a throwing write is reported like a failed one.
Hux::ZORRetVal DCSXmlSigner::sign(const std::string& file, const DCSPrivateKey* key, bool sha256) {
    Hux::Tools::ZORXmlParser parser(file);
    if (!parser.isOk())
        return Hux::ZORRetVal(-1, parser.getError());
    if (!parser.getDocument())
        return Hux::ZORRetVal(-1, "Unable to parse source file \"" + file + "\".");
    const Hux::ZORRetVal result = sign(parser.getDocument(), key, sha256);
    if (result.isError())
        return result;
    try {
        if (Hux::Tools::ZORFile::writeFileAtomic(file, serialize(parser.getDocument())).isError())
            return Hux::ZORRetVal(-1, "Could not write xml file.");
    } catch (const std::exception&) {
        return Hux::ZORRetVal(-1, "Could not write xml file.");
    }
    return result;
}

// Throws instead of returning results. It adds a Signer element naming the front certificate of
// the chain before creating the signature, so the enveloped reference to the whole document covers
// Signer. After signing, it fills KeyInfo with X509Data for every certificate of the chain.
void DCSXmlSigner::signWithChain(xmlDoc* document, const DCSPrivateKey* key, const DCSCertificateChain& chain,
                                 bool sha256) {
    DCSLibManager::Scope libraries;
    xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root)
        throwXmlSecError(s_getRootFailed);
    if (xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs))
        throwXmlSecError(s_alreadySigned);
    if (chain.isEmpty())
        Hux::throwError("Certificate chain is empty.");
    const DCSCertificate* signer = chain.getCertificates().front();
    // A key of another certificate would give a signature that no one can verify with the chain.
    if (!signer->checkPrivateKey(key))
        Hux::throwError("The private key does not belong to the signer certificate \"" +
                        signer->getSubject().getOneLine() + "\".");

    NodeRollback rollback;
    // Signer takes the root's namespace. A ds namespace is declared on it only when none is in
    // scope, so the X509Data children can use it.
    xmlNode* signerNode = xmlNewChild(root, root->ns, xml("Signer"), nullptr);
    if (!signerNode)
        throwXmlSecError("Failed to add X509DataSigner node.");
    rollback.add(signerNode);
    if (!xmlSearchNsByHref(document, signerNode, xmlSecDSigNs) &&
        !xmlNewNs(signerNode, xmlSecDSigNs, xml("ds")))
        throwXmlSecError("Failed to add X509DataSigner node.");
    // Any failure is rethrown under the Signer heading, and the rollback still removes the Signer
    // node.
    try {
        appendX509Data(signerNode, signer, false);
    } catch (const std::exception&) {
        throwXmlSecError("Failed to add x509IssuerSerialNodeSigner.");
    }

    xmlNode* signature = createTemplate(document, root, sha256);
    rollback.add(signature);
    signTemplate(signature, key);

    // Outside the signed content (the enveloped transform takes the whole signature out of the
    // digest), so filling the KeyInfo after signing leaves the signature valid. The leaf comes
    // first and carries its certificate, so a verifier finds the signer's key in the document.
    xmlNode* keyInfo = xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs);
    if (!keyInfo)
        throwXmlSecError("Failed to add key info.");
    for (const DCSCertificate* cert : chain.getCertificates())
        appendX509Data(keyInfo, cert, true);
    rollback.commit();
}

// Steps run in this order: parse, load the signer certificate, refuse an already signed file, open
// the key, build and sort the chain, validate it strictly, sign, then write atomically. Any
// failure before the write leaves the file as it was.
Hux::ZORRetVal DCSXmlSigner::sign(const std::string& file, const std::string& privateKeyFile,
                                  const std::string& privateKeyPassword,
                                  const std::string& signerCertificateFile,
                                  const std::vector<std::string>& chainFiles, bool sha256) {
    try {
        DCSLibManager::Scope libraries;
        Hux::Tools::ZORXmlParser parser(file);
        if (!parser.getDocument())
            Hux::throwError("Unable to parse source file \"" + file + "\".");
        if (!parser.getRootNode())
            Hux::throwError(s_getRootFailed);
        DCSCertificate signer(signerCertificateFile);
        if (xmlSecFindNode(parser.getRootNode(), xmlSecNodeSignature, xmlSecDSigNs))
            throwXmlSecError(s_alreadySigned);

        // The key is opened with the pass phrase given; none never turns into a terminal prompt.
        const DCSPrivateKey key(privateKeyFile, privateKeyPassword);

        // The chain starts from the signer certificate and gets every PEM certificate of each
        // chain file. sort() runs before validation and before signWithChain takes the front
        // certificate as the signer.
        DCSCertificateChain chain(&signer, false);
        for (const std::string& chainFile : chainFiles)
            for (auto& cert : DCSCertificateChain::parseChainFile(chainFile, DCSCertFormat::PEM))
                chain.addCertificate(std::move(cert));
        chain.sort();
        const Hux::ZORRetVal valid = chain.isValid(false, true, true, true, true);
        if (valid.isError())
            Hux::throwError("Certificate chain is not valid! " + valid.getMessage());

        signWithChain(parser.getDocument(), &key, chain, sha256);
        const Hux::ZORRetVal written =
            Hux::Tools::ZORFile::writeFileAtomic(file, serialize(parser.getDocument()));
        if (written.isError())
            Hux::throwError("Could not write xml file.\n" + written.getMessage());
    } catch (const std::exception& e) {
        // Every failure, including a failure to write, is returned as an error with the exception
        // text as detail.
        return Hux::ZORRetVal(-1, "Failed to sign file" + file, e.what());
    }
    return Hux::ZORRetVal(0, s_true);
}

} // namespace ZAzuvUdi
