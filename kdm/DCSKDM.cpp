/*
 * Implements the state and key-source side of a KDM: default setup, filling keys from another
 * source or from a composition, recipient matching, and the signature and chain checks of a read
 * document. clear empties the key map and the composition ids, and the destructor calls it.
 * verifySignature and verifyCertificateChain both reread the document through readDocument. They
 * use the bytes kept by load when there are any, and the file otherwise, so both checks see the
 * same content.
 */
#include "kdm/DCSKDM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlIdentifier.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSComposition.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSXmlSigner.h"

#include <memory>

namespace ZAzuvUdi {

namespace {

const char* const s_strRootName = "DCinemaSecurityMessage";
const int s_defaultValidityDays = 3650;

} // namespace

// init runs after the bases are built, so the random UUID from DCSETM is already there when init
// names the file after it.
DCSKDM::DCSKDM() : DCSIKeySource(), DCSETM(), Hux::Tools::ZORValidityPeriod(s_defaultValidityDays) {
    init();
}

DCSKDM::~DCSKDM() {
    clear();
}

void DCSKDM::init() {
    m_forensicMarkAudioChannel = -1;
    m_forensicMarkFlags = 0;
    m_hasReferenceList = false;
    m_hasPublicReference = false;
    m_hasPrivateReference = false;
    m_hasTransforms = false;
    m_referenceCount = 0;
    m_kdmRequiredExtensionsCount = 0;
    m_contentTitleTextKDM.clear();
    m_author.clear();
    setAnnotationText("");
    m_autoDetectInterOpMode = true;
    m_assumeTrustTDL = false;
    m_interOpMode = false;
    // For a UUID u, the default file name is "u.kdm.xml".
    m_fileName = getUuidString() + "." + fileSuffix();
}

void DCSKDM::clear() {
    m_compositionUUIDList.clear();
    m_keyMap.deleteAll();
}

void DCSKDM::fromKeySource(const DCSContentKeyMap& keys, const std::string& cplId,
                           const std::string& contentTitle) {
    // The source may be this KDM's own map; copy before dropping the old keys.
    DCSContentKeyMap copies;
    copies.appendCopies(keys);
    clear();
    m_compositionUUIDList.push_back(cplId);
    m_contentTitle = contentTitle;
    // The emptied map takes the copies made before clear.
    m_keyMap = std::move(copies);
}

void DCSKDM::fromComposition(const DCSComposition* composition) {
    clear();
    // A null composition leaves no ids and no keys, and the content title keeps its old value.
    if (!composition)
        return;
    m_compositionUUIDList.push_back(composition->getUuidString());
    m_contentTitle = composition->getContentTitle();
    // Only picture and sound keys are taken; a reel without either adds nothing.
    for (const auto& reel : *composition->getReelList()) {
        if (const DCSMainEssence* picture = reel->getMainPicture())
            addKey(picture->getKey());
        if (const DCSMainEssence* sound = reel->getMainSound())
            addKey(sound->getKey());
    }
}

void DCSKDM::addKey(const Hux::Tools::ZORContentKey* key) {
    // Null keys and ids already in the map are skipped, so a key shared by several reels is stored
    // once.
    if (key && !m_keyMap.findKey(key->getKeyId()))
        m_keyMap.push_back(*key);
}

void DCSKDM::setForensicMarkFlags(int flags, int audioChannel) {
    m_forensicMarkFlags = flags;
    m_forensicMarkAudioChannel = audioChannel;
}

// The channel is optional to read, and it stays -1 after init until setForensicMarkFlags sets
// another value.
int DCSKDM::getForensicMarkFlags(int* audioChannel) const {
    if (audioChannel)
        *audioChannel = m_forensicMarkAudioChannel;
    return m_forensicMarkFlags;
}

bool DCSKDM::tryFindKey(const std::string& keyId, const Hux::Tools::ZORContentKey** key) const {
    // A missing id or output slot throws instead of returning false. An unknown id returns false
    // with *key null.
    if (!key || keyId.empty())
        Hux::throwError(s_strInvalidArgument);
    *key = m_keyMap.findKey(keyId);
    return *key != nullptr;
}

// The id is ignored; every composition id gets the whole map.
const DCSContentKeyMap& DCSKDM::getKeyMap(const std::string&) const {
    return m_keyMap;
}

Hux::ZORRetVal DCSKDM::isValid() const {
    return Hux::Tools::ZORValidityPeriod::isValid();
}

// This is the title text read from a loaded KDM, not the title set by fromKeySource or
// fromComposition. init empties it.
std::string DCSKDM::getContentTitle(const std::string&) const {
    return m_contentTitleTextKDM;
}

bool DCSKDM::isKDM(const std::string& fileName) {
    // The root name is compared without regard to case.
    return Hux::ZORString::compareNoCase(Hux::Tools::ZORXmlIdentifier(fileName).getRootName(),
                                         s_strRootName) == 0;
}

bool DCSKDM::isIssuedTo(const DCSCertificate* certificate) const {
    // A null certificate never matches. Issuer, serial number and subject must all agree.
    return certificate && certificate->getIssuer().equals(m_recipient.x509IssuerName, false) &&
           certificate->getSerialNumber() == m_recipient.x509SerialNumber &&
           certificate->getSubject().equals(m_recipient.x509SubjectName, true);
}

bool DCSKDM::existEncryptedData(xmlNode* node) {
    // The siblings at this level are checked first, then each sibling's children in turn, so a
    // shallower match ends the search before deeper ones.
    for (xmlNode* current = node; current; current = current->next) {
        if (current->type == XML_ELEMENT_NODE && current->name &&
            Hux::ZORString::compareNoCase(reinterpret_cast<const char*>(current->name), "EncryptedData") == 0)
            return true;
    }
    for (xmlNode* current = node; current; current = current->next) {
        if (current->children && existEncryptedData(current->children))
            return true;
    }
    return false;
}

std::unique_ptr<Hux::Tools::ZORXmlParser> DCSKDM::readDocument() const {
    // With no bytes kept (nothing loaded, or setFileName dropped them), the file named by
    // m_fileName is parsed.
    if (m_loadedDocument.empty())
        return std::make_unique<Hux::Tools::ZORXmlParser>(m_fileName);
    return std::make_unique<Hux::Tools::ZORXmlParser>(m_loadedDocument.data(),
                                                      static_cast<int>(m_loadedDocument.size()));
}

Hux::ZORRetVal DCSKDM::verifySignature(bool signatureRequired) const {
    const auto parser = readDocument();
    if (!parser->isOk())
        return Hux::ZORRetVal(-1, parser->getError());
    if (!parser->getDocument())
        return Hux::ZORRetVal(-1, "Failed to parse file \"" + m_fileName + "\".");
    // The shape is checked before the signature, so a valid signature cannot vouch for a document
    // that also carries parts outside the signed ones.
    const Hux::ZORRetVal shape = checkSignedShape(parser->getRootNode());
    if (shape.isError())
        return Hux::ZORRetVal(-1, "The KDM is refused. " + shape.getMessage());
    return DCSXmlSigner::verifySignature(parser->getDocument(), isInterOpMode(), signatureRequired, nullptr);
}

Hux::ZORRetVal DCSKDM::verifyCertificateChain(bool flag) const {
    if (m_loadedDocument.empty())
        return DCSXmlSigner::verifyCertificateChain(m_fileName, isInterOpMode(), flag);
    // The chain of the signature verified above, from the same bytes.
    const auto parser = readDocument();
    DCSCertificateChain chain;
    try {
        for (auto& certificate : DCSCertificateChain::certificatesFromXml(parser->getDocument()))
            chain.addCertificate(std::move(certificate));
        chain.sort();
    } catch (const std::exception& e) {
        // Any failure while reading or sorting the chain becomes a result: code -1 when flag is
        // set, 1 otherwise.
        return Hux::ZORRetVal(flag ? -1 : 1, e.what());
    }
    // An empty chain is an error only when flag is set; otherwise it goes on to the chain's own
    // check.
    if (chain.isEmpty() && flag)
        return Hux::ZORRetVal(-1, "Embedded certificate chain is missing in file \"" + m_fileName + "\".");
    return chain.isValid(isInterOpMode(), flag, false, false, false);
}

} // namespace ZAzuvUdi
