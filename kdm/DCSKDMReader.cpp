// Reading a KDM addressed to this tool: envelope, public part, cipher blocks and signature.
#include "kdm/DCSKDM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORString.h"
#include "foundation/ZORTime.h"
#include "foundation/ZORUuid.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSKDMFormat.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSRSA.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <openssl/crypto.h>
#include <set>

namespace ZAzuvUdi {

namespace {

using Hux::ZORString;
using Hux::Tools::ZORXmlParser;
namespace Format = DCSKDMFormat;

const char* const s_strRootName = "DCinemaSecurityMessage";
// A loaded KDM serves for a month unless its cipher blocks say otherwise.
const int s_loadedValidityDays = 30;

std::string quoted(const std::string& fileName) {
    return "\"" + fileName + "\"";
}

// The text after the last colon, or the whole text when it has none.
std::string afterLastColon(const std::string& text) {
    // Example: "urn:uuid:abc" gives "abc"; only the last colon counts.
    const std::size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Strips spaces, tabs, CR and LF from both ends: "  a b\n" gives "a b", and a text of blanks alone
// gives "".
std::string trimBlanks(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value of every attribute of the element named `name` (any case); an empty attribute gives "".
std::vector<std::string> attributeValues(xmlNode* node, const char* name) {
    std::vector<std::string> values;
    if (!node)
        return values;
    // Walks the node's libxml2 attribute list; attributes whose names differ only in case each add
    // a value, in document order.
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (!attribute->name ||
            ZORString::compareNoCase(reinterpret_cast<const char*>(attribute->name), name) != 0)
            continue;
        xmlNode* text = attribute->children;
        // An attribute without a text child still yields "", so callers can tell an empty
        // attribute from a missing one.
        values.emplace_back(text && text->content ? reinterpret_cast<const char*>(text->content) : "");
    }
    return values;
}

// True when node has at least one attribute of that name, even an empty one.
bool hasAttribute(xmlNode* node, const char* name) {
    return !attributeValues(node, name).empty();
}

// Decodes Base64, skipping every character outside its alphabet (line breaks, blanks, padding).
std::vector<unsigned char> decodeBase64Lenient(const std::string& text) {
    std::vector<unsigned char> out;
    out.reserve(text.size() * 3 / 4);
    // bits gathers six bits per character; once it holds eight or more, the top eight become one
    // byte and count drops by 8. Four characters give 24 bits and three bytes; two characters plus
    // "==" give 12 bits, one byte and four bits that are dropped.
    unsigned int bits = 0;
    int count = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        // Bits above those still counted shift out of the unsigned value and are never read.
        bits = (bits << 6) | static_cast<unsigned int>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
        }
    }
    return out;
}

// Standard Base64 with '=' padding and no breaks, four characters per three bytes; a 20-byte
// thumbprint is six full groups and one of two bytes, so 28 characters ending in one '='.
std::string encodeBase64(const unsigned char* data, std::size_t length) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < length; i += 3) {
        const unsigned int n = (static_cast<unsigned int>(data[i]) << 16) |
                               (i + 1 < length ? static_cast<unsigned int>(data[i + 1]) << 8 : 0u) |
                               (i + 2 < length ? static_cast<unsigned int>(data[i + 2]) : 0u);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < length ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < length ? alphabet[n & 63] : '=';
    }
    return out;
}

// Only element nodes match; the local name is compared without case.
bool isElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           ZORString::compareNoCase(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Every element of that name (any case) in the tree below and including node.
void collectElements(xmlNode* node, const char* name, std::vector<xmlNode*>& found) {
    // Visits node, its later siblings and, depth first, all their descendants.
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (isElementNamed(node, name))
            found.push_back(node);
        collectElements(node->children, name, found);
    }
}

// How often each Id value occurs on the elements below and including node.
void countIds(xmlNode* node, std::map<std::string, int>& counts) {
    // Every Id attribute counts, whatever the case of its name, so an element with two of them
    // counts twice.
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (const std::string& id : attributeValues(node, "Id"))
            ++counts[id];
        countIds(node->children, counts);
    }
}

// A key type is re-issued in every KDM written: four ASCII letters or digits, nothing else.
bool isPlainKeyType(const std::string& keyType) {
    // "MDIK" passes; a text with a blank, a sign or a byte beyond ASCII fails, as does any length
    // other than 4.
    return keyType.size() == 4 && std::all_of(keyType.begin(), keyType.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// Wipes the plain cipher block, which holds a content key, whichever way the block is left.
struct CleansedBuffer {
    // Holds the decrypted block; OPENSSL_cleanse overwrites it in a way the compiler does not drop
    // as a dead store.
    std::vector<unsigned char> bytes;
    ~CleansedBuffer() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

} // namespace

// init resets the members before load reads the file; a null certificate skips the recipient and
// signer checks, while a null private key refuses the first cipher block.
DCSKDM::DCSKDM(const std::string& fileName, const DCSPrivateKey* privateKey,
               const DCSCertificate* certificate)
    : DCSIKeySource(), DCSETM(), Hux::Tools::ZORValidityPeriod(s_loadedValidityDays) {
    init();
    load(fileName, privateKey, certificate);
}

void DCSKDM::load(const std::string& fileName, const DCSPrivateKey* privateKey,
                  const DCSCertificate* certificate) {
    DCSLibManager::Scope libraries;
    std::string path;
    // fileExists also gives the resolved path, which is kept even for a missing file so the
    // message names it.
    const bool exists = Hux::Tools::ZORFile::fileExists(fileName, &path);
    m_fileName = path;
    if (!exists)
        Hux::throwError("File " + quoted(path) + " does not exist");

    // The bytes read here are the ones whose signature is verified later, however the file changes.
    m_loadedDocument.clear();
    std::string bytes;
    std::string readError;
    if (!ZORXmlParser::readRegularFile(m_fileName, ZORXmlParser::s_maxFileSize + 1, &bytes, &readError))
        Hux::throwError("KDM from " + quoted(m_fileName) + " cannot be parsed. Error:\n" + readError);
    // No network, no DTD, no entity substitution, at most 10 MiB.
    ZORXmlParser parser(bytes.data(), static_cast<int>(bytes.size()));
    xmlNode* root = parser.getRootNode();
    // Both a document and a root element are required before any name is read.
    if (!parser.getDocument() || !root)
        Hux::throwError("KDM from " + quoted(m_fileName) + " cannot be parsed. Error:\n" + parser.getError());

    if (ZORString::compareNoCase(parser.getRootName(), s_strRootName) != 0)
        Hux::throwError("Root element of KDM " + quoted(m_fileName) +
                        " not \"DCinemaSecurityMessage\" (case insensitive).");

    const std::vector<std::string> namespaces = parser.getNamespaces(root);
    if (namespaces.empty())
        Hux::throwError("Root element of KDM " + quoted(m_fileName) + " must have at least one namespace.");
    // The first namespace that is the InterOp or the SMPTE ETM one decides the form here; other
    // namespaces are ignored.
    const auto form = std::find_if(namespaces.begin(), namespaces.end(), [](const std::string& uri) {
        return ZORString::compareNoCase(uri, Format::s_nsInterOp) == 0 ||
               ZORString::compareNoCase(uri, Format::s_nsEtm) == 0;
    });
    if (form == namespaces.end())
        Hux::throwError("Root element of KDM " + quoted(m_fileName) +
                        " lists neither SMPTE nor InterOp root namespace.");
    // The message type decides the form again below, and the cipher blocks must agree with that one.
    m_interOpMode = ZORString::compareNoCase(*form, Format::s_nsInterOp) == 0;

    // Before anything is read from it and before the private key is used.
    const Hux::ZORRetVal shape = checkSignedShape(root);
    if (shape.isError())
        Hux::throwError("KDM " + quoted(m_fileName) + " is refused. " + shape.getMessage());

    xmlNode* authenticatedPublic = ZORXmlParser::findChild(root, "AuthenticatedPublic");
    if (!authenticatedPublic)
        Hux::throwError("AuthenticatedPublic node not found in KDM " + quoted(m_fileName) + ".");
    parseNodeAuthenticatedPublic(authenticatedPublic);

    // Checked after the public part, which names the recipient, and before the private part is
    // decrypted, so blocks meant for another recipient never reach the private key.
    if (certificate && !isIssuedTo(certificate))
        Hux::throwError("The KDM " + quoted(m_fileName) +
                        " was issued to another recipient.\n\nYour Certificate:\n" +
                        ZORString::printableName(certificate->getIssuer().getOneLine()) + "\n" +
                        ZORString::printableName(certificate->getSubject().getOneLine()) +
                        "\nS/N: " + certificate->getSerialNumber() + "\n\n\nTargeted Certificate:\n" +
                        ZORString::printableName(m_recipient.x509IssuerName) + "\n" +
                        ZORString::printableName(m_recipient.x509SubjectName) +
                        "\nS/N: " + ZORString::printableName(m_recipient.x509SerialNumber) + "\n");

    xmlNode* authenticatedPrivate = ZORXmlParser::findChild(root, "AuthenticatedPrivate");
    if (!authenticatedPrivate)
        Hux::throwError("AuthenticatedPrivate node not found in KDM " + quoted(m_fileName) + ".");
    // The block layout used here follows the form the message type set, not the root namespace.
    parseNodeAuthenticatedPrivate(authenticatedPrivate, privateKey);

    xmlNode* signature = ZORXmlParser::findChild(root, "Signature");
    if (!signature)
        Hux::throwError("Signature node not found in KDM" + quoted(m_fileName) + ".");
    parseNodeSignature(signature);

    // Without a certificate, neither the duplicate-certificate check nor the signer thumbprint
    // check runs.
    if (certificate) {
        // Read from the document already parsed, so the chain checked is the one of the keys just read.
        const std::vector<std::unique_ptr<DCSCertificate>> embedded =
            DCSCertificateChain::certificatesFromXml(parser.getDocument());
        const std::string& own = certificate->getSubject().getDnQualifier();
        std::vector<const DCSCertificate*> members;
        for (const auto& member : embedded) {
            // Refuses a KDM whose embedded chain holds a certificate with the caller's own
            // dnQualifier.
            if (member->getSubject().getDnQualifier() == own)
                Hux::throwError(
                    "Loading KDM failed, because the signer and server certificates are identical!\n");
            members.push_back(member.get());
        }

        // The keys are passed on only when the cipher blocks name the certificate that signed the
        // document: the signer found as the signature verification finds it, the leaf of its chain.
        members = DCSCertificateChain::removeDuplicates(members, nullptr);
        // One certificate is the signer itself, several go to findLeaf, and none leaves no signer,
        // so every block then fails the test below.
        const DCSCertificate* signer = members.size() == 1 ? members.front()
                                       : members.empty()   ? nullptr
                                                           : DCSCertificateChain::findLeaf(members);
        const std::string signerThumbprint = signer ? signer->calculateThumbprint() : std::string();
        // Every block's thumbprint must equal the signer's; one differing block refuses the whole
        // KDM.
        for (const std::string& thumbprint : m_signerThumbprints) {
            if (signerThumbprint.empty() || thumbprint != signerThumbprint)
                Hux::throwError("KDM " + quoted(m_fileName) +
                                " is refused. The signer certificate thumbprint in its cipher blocks is "
                                "not that of the certificate that signed the KDM.");
        }
    }

    setExistEncryptedData(existEncryptedData(root));

    if (!parser.isOk())
        Hux::throwError("Parsing KDM failed. " + parser.getError());
    // Stored only after every check passed, so a load that fails leaves m_loadedDocument empty.
    m_loadedDocument = std::move(bytes);
}

// Reads the public part in a fixed order: message id, message type (which sets the form),
// extensions, key list, forensic flags, title, scope, playlist id, validity texts, annotation and
// recipient. Message id, annotation and recipient are stored only at the end, after all recipient
// nodes were found.
void DCSKDM::parseNodeAuthenticatedPublic(xmlNode* authenticatedPublic) {
    const std::string file = quoted(m_fileName);

    xmlNode* messageId = ZORXmlParser::findChild(authenticatedPublic, "MessageId");
    if (!messageId)
        Hux::throwError("\"MessageID\" node missing in KDM " + file + ".");
    const std::string uuid = ZORXmlParser::getNodeContentAfterColon(messageId, "");

    xmlNode* messageType = ZORXmlParser::findChild(authenticatedPublic, "MessageType");
    if (!messageType)
        Hux::throwError("\"MessageType\" node missing in KDM " + file + ".");
    const std::string type = ZORXmlParser::getNodeContent(messageType, "default");
    setMessageType(type);
    // Overrides the form taken from the root namespace; blanks around the type are ignored here,
    // while setMessageType receives the text as read.
    if (ZORString::compareNoCase(trimBlanks(type), Format::s_messageTypeSmpte) == 0)
        m_interOpMode = false;
    else if (ZORString::compareNoCase(trimBlanks(type), Format::s_nsInterOp) == 0)
        m_interOpMode = true;
    else
        Hux::throwError("\"MessageType\" node in KDM " + file + " has invalid value.");

    xmlNode* requiredExtensions = ZORXmlParser::findChild(authenticatedPublic, "RequiredExtensions");
    if (!requiredExtensions)
        Hux::throwError("\"RequiredExtensions\" node in KDM " + file + " is missing.");
    // InterOp extensions sit directly under RequiredExtensions, SMPTE ones one level below, in
    // KDMRequiredExtensions.
    xmlNode* extensions = requiredExtensions;
    if (!m_interOpMode) {
        extensions = ZORXmlParser::findChild(requiredExtensions, "KDMRequiredExtensions");
        if (!extensions)
            Hux::throwError("\"KDMRequiredExtensions\" node in SMPTE KDM " + file + " is missing.");
    }

    // Every KDMRequiredExtensions child is counted so the conformity check can require exactly
    // one; InterOp records 0.
    m_kdmRequiredExtensionsCount =
        m_interOpMode
            ? 0
            : static_cast<std::int32_t>(
                  ZORXmlParser::findChildren(requiredExtensions, "KDMRequiredExtensions", false).size());

    m_contentAuthenticator.clear();
    if (xmlNode* authenticator = ZORXmlParser::findChild(extensions, "ContentAuthenticator"))
        m_contentAuthenticator = ZORXmlParser::getNodeContent(authenticator, "default");

    xmlNode* keyIdList = ZORXmlParser::findChild(extensions, "KeyIdList");
    // Each TypedKeyId adds its KeyType and its KeyID, each only when present.
    if (keyIdList && !m_interOpMode) {
        for (xmlNode* typedKeyId : ZORXmlParser::findChildren(keyIdList, "TypedKeyId", false)) {
            if (xmlNode* keyType = ZORXmlParser::findChild(typedKeyId, "KeyType"))
                m_keyTypes.push_back(ZORXmlParser::getNodeContent(keyType, "default"));
            if (xmlNode* keyId = ZORXmlParser::findChild(typedKeyId, "KeyID"))
                m_keyIDs.push_back(afterLastColon(ZORXmlParser::getNodeContent(keyId, "default")));
        }
    } else if (keyIdList) {
        // InterOp reads only the first KeyId of its list, and no key type.
        if (xmlNode* keyId = ZORXmlParser::findChild(keyIdList, "KeyId"))
            m_keyIDs.push_back(afterLastColon(ZORXmlParser::getNodeContent(keyId, "default")));
    }

    // Reset first, so a list without known flags leaves none set; -1 means no channel.
    m_forensicMarkFlags = 0;
    m_forensicMarkAudioChannel = -1;
    xmlNode* flagList = m_interOpMode ? nullptr : ZORXmlParser::findChild(extensions, "ForensicMarkFlagList");
    for (xmlNode* flag : ZORXmlParser::findChildren(flagList, "ForensicMarkFlag", false)) {
        const std::string text = trimBlanks(ZORXmlParser::getNodeContent(flag));
        // The prefix is matched without case; the last two characters become the channel only when
        // both are digits, so "...channel-08" gives 8, while "...channel-8" ends in "-8" and
        // leaves -1.
        if (ZORString::startsWith(text, Format::s_flagAudioDisableAbove, false)) {
            m_forensicMarkFlags &= ~s_forensicAudioDisabled;
            m_forensicMarkFlags |= s_forensicAudioDisabledAboveChannel;
            const std::string digits = text.size() >= 2 ? text.substr(text.size() - 2) : text;
            if (!digits.empty() &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                m_forensicMarkAudioChannel = std::stoi(digits);
        } else if (ZORString::compareNoCase(text, Format::s_flagAudioDisable) == 0) {
            // The above-channel flag wins in either order: it clears the plain audio flag when it
            // comes later and blocks it when it came first.
            if (!(m_forensicMarkFlags & s_forensicAudioDisabledAboveChannel))
                m_forensicMarkFlags |= s_forensicAudioDisabled;
        } else if (ZORString::compareNoCase(text, Format::s_flagPictureDisable) == 0) {
            m_forensicMarkFlags |= s_forensicPictureDisabled;
        }
    }

    if (xmlNode* title = ZORXmlParser::findChild(extensions, "ContentTitleText"))
        m_contentTitleTextKDM = ZORXmlParser::getNodeContent(title, "default");

    m_scope.clear();
    // The scope comes from the first TypedKeyId's KeyType; if the attribute appears more than
    // once, the last one wins.
    if (!m_interOpMode && keyIdList) {
        xmlNode* typedKeyId = ZORXmlParser::findChild(keyIdList, "TypedKeyId");
        const std::vector<std::string> scopes =
            attributeValues(ZORXmlParser::findChild(typedKeyId, "KeyType"), "scope");
        if (!scopes.empty())
            m_scope = scopes.back();
    }

    m_compositionPlaylistId.clear();
    if (xmlNode* playlistId = ZORXmlParser::findChild(extensions, "CompositionPlaylistId"))
        m_compositionPlaylistId = ZORXmlParser::getNodeContent(playlistId, "");

    m_valNotValidBefore = ZORXmlParser::getNodeContent(
        ZORXmlParser::findChild(extensions, "ContentKeysNotValidBefore"), "default");
    m_valNotValidAfter = ZORXmlParser::getNodeContent(
        ZORXmlParser::findChild(extensions, "ContentKeysNotValidAfter"), "default");

    std::string annotation;
    if (xmlNode* annotationText = ZORXmlParser::findChild(authenticatedPublic, "AnnotationText"))
        annotation = ZORXmlParser::getNodeContent(annotationText, "");

    // The recipient, with the messages its own readers have always given.
    if (!requiredExtensions)
        Hux::throwError("\"RequiredExtensions\" node missing in KDM " + file + ".");
    if (!m_interOpMode && !extensions)
        Hux::throwError(
            "\"KDMRequiredExtensions\" node missing in KDM " + file +
            ".\nThis error occurs, when InterOp KDM are ingested. Please note that InterOp KDMs are "
            "not supported.");
    xmlNode* recipient = ZORXmlParser::findChild(extensions, "Recipient");
    if (!recipient)
        Hux::throwError("\"Recipient\" node missing in KDM " + file + ".");
    xmlNode* issuerSerial = ZORXmlParser::findChild(recipient, "X509IssuerSerial");
    if (!issuerSerial)
        Hux::throwError("\"X509IssuerSerial\" node missing in KDM " + file + ".");
    xmlNode* issuerName = ZORXmlParser::findChild(issuerSerial, "X509IssuerName");
    if (!issuerName)
        Hux::throwError("\"X509IssuerName\" node missing in KDM " + file + ".");
    xmlNode* serialNumber = ZORXmlParser::findChild(issuerSerial, "X509SerialNumber");
    if (!serialNumber)
        Hux::throwError("X509SerialNumber node missing in KDM " + file + ".");
    xmlNode* subjectName = ZORXmlParser::findChild(recipient, "X509SubjectName");
    if (!subjectName)
        Hux::throwError("X509SubjectName node missing in KDM " + file + ".");

    // The recipient's names and serial number are kept as text; nothing is parsed or compared
    // here.
    DCSETM::Recipient addressee;
    addressee.x509IssuerName = ZORXmlParser::getNodeContent(issuerName, "");
    addressee.x509SerialNumber = ZORXmlParser::getNodeContent(serialNumber, "");
    addressee.x509SubjectName = ZORXmlParser::getNodeContent(subjectName, "");

    setAnnotationText(annotation);
    setUuidString(uuid);
    setRecipient(addressee);
}

// Every EncryptedKey is decrypted, in document order, before the EncryptionMethod algorithms and
// KeyInfo texts are gathered for the conformity check.
void DCSKDM::parseNodeAuthenticatedPrivate(xmlNode* authenticatedPrivate, const DCSPrivateKey* privateKey) {
    const std::vector<xmlNode*> encryptedKeys =
        ZORXmlParser::findChildren(authenticatedPrivate, "EncryptedKey", false);
    if (encryptedKeys.empty())
        Hux::throwError("EncryptedKey node missing in AuthenticatedPrivate part of KDM " +
                        quoted(m_fileName) + ".");
    for (xmlNode* encryptedKey : encryptedKeys)
        parseNodeEncryptedKey(encryptedKey, privateKey);
    for (xmlNode* encryptedKey : encryptedKeys) {
        // Every Algorithm attribute of the first EncryptionMethod is kept; a missing element adds
        // nothing.
        for (const std::string& algorithm :
             attributeValues(ZORXmlParser::findChild(encryptedKey, "EncryptionMethod"), "Algorithm"))
            m_encryptionMethodAlgorithms.push_back(algorithm);
        if (xmlNode* keyInfo = ZORXmlParser::findChild(encryptedKey, "KeyInfo"))
            m_keyInfos.push_back(ZORXmlParser::getNodeContent(keyInfo, ""));
    }
}

// Decodes one cipher block and checks it against the blocks read before it. The plain block holds
// the structure id at 0, the thumbprint at 16, the composition id at 36, the key type at 52 (SMPTE
// only), then the key id, two 25-character times and the 16-byte key at the end.
void DCSKDM::parseNodeEncryptedKey(xmlNode* encryptedKey, const DCSPrivateKey* privateKey) {
    const std::string file = quoted(m_fileName);
    xmlNode* cipherData = ZORXmlParser::findChild(encryptedKey, "CipherData");
    if (!cipherData)
        Hux::throwError("CipherData node missing in AuthenticatedPrivate part of KDM " + file + ".");
    xmlNode* cipherValue = ZORXmlParser::findChild(cipherData, "CipherValue");
    if (!cipherValue)
        Hux::throwError("CipherValue node missing in AuthenticatedPrivate part of KDM " + file + ".");

    const std::string text = ZORXmlParser::getNodeContent(cipherValue, "");
    // Only SMPTE CipherValue text is held to the 76-character line limit.
    if (!m_interOpMode) {
        Hux::ZORRetVal report;
        if (getMaximumLineSize(text.c_str(), &report) > Format::s_base64LineLength)
            Hux::throwError(
                "The content of the node \"CipherValue\" must be represented in lines of no more than "
                "\t\t            76 characters each (SMPTE 430-3-2008, 8.1 XML Embedding; RFC 2045, "
                "6.8 Base64 Content-Transfer-Encoding)." +
                std::to_string(Format::s_base64LineLength) + " characters per line!\n" + report.getMessage());
    }

    // The lenient decode ignores breaks and blanks, so only the decoded length of 256 bytes is
    // judged.
    const std::vector<unsigned char> encrypted = decodeBase64Lenient(text);
    if (encrypted.size() != Format::s_encryptedBlockSize)
        Hux::throwError("Converting cipher block of KDM " + file +
                        " from base64 to binary data failed. The output data length should be 256.");

    const std::string wrongKey = "Decrypting cipher block of KDM " + file +
                                 " failed. Your private key cannot be used to read the KDM.";
    // A missing private key gets the same message as a wrong one.
    if (!privateKey)
        Hux::throwError(wrongKey);
    CleansedBuffer plain;
    // Any failure inside the decryption is reported as a wrong key, without its own detail.
    try {
        plain.bytes = DCSRSA::decrypt(encrypted, privateKey);
    } catch (const std::exception&) {
        Hux::throwError(wrongKey);
    }
    // 138 bytes for SMPTE, 134 for InterOp, following the form the message type set.
    const std::size_t expected = m_interOpMode ? Format::s_interOpBlockSize : Format::s_smpteBlockSize;
    if (plain.bytes.size() != expected)
        Hux::throwError("RSA decryption during cipher block parsing failed. Process did not decrypt " +
                        std::to_string(expected) + "bytes.");
    const unsigned char* block = plain.bytes.data();

    const auto& structureId = m_interOpMode ? Format::s_interOpStructureId : Format::s_smpteStructureId;
    // The structure id must agree with the form the message type set, so a document of one form
    // cannot carry blocks of the other.
    if (!std::equal(structureId.begin(), structureId.end(), block))
        Hux::throwError(
            m_interOpMode
                ? "KDM namespace indicates INTEROP, but a cipher block's structure ID indicates SMPTE."
                : "KDM namespace indicates SMPTE, but a cipher block's structure ID indicates INTEROP.");

    // Every block of one KDM must belong to one composition and one period: the KDMs written from
    // it carry a single composition id and period.
    const bool firstBlock = m_signerThumbprints.empty();
    // The composition id follows the 16-byte structure id and the 20-byte thumbprint: 16 + 20 =
    // 36.
    const std::string cplId = Hux::ZORUuid::uuidToString(block + 36, false);
    if (!firstBlock && !m_compositionUUIDList.empty() && m_compositionUUIDList.front() != cplId)
        Hux::throwError("The cipher blocks of KDM " + file + " name different compositions (\"" +
                        m_compositionUUIDList.front() + "\" and \"" + cplId + "\").");
    // The 20 thumbprint bytes are kept as 28 Base64 characters, one entry per block read.
    m_signerThumbprints.push_back(encodeBase64(block + 16, 20));
    // The list keeps a single id, since every later block either repeats it or is refused above.
    m_compositionUUIDList.clear();
    m_compositionUUIDList.push_back(cplId);

    // 36 + 16 composition id bytes = 52, where the key type (SMPTE) or the key id (InterOp)
    // starts.
    std::size_t offset = 52;
    std::string keyType;
    if (!m_interOpMode) {
        keyType.assign(reinterpret_cast<const char*>(block + offset), 4);
        if (!isPlainKeyType(keyType))
            Hux::throwError("A cipher block of KDM " + file + " has the key type " +
                            Hux::ZORHex::bytesToHex(block + offset, 4) +
                            " (hexadecimal), which is not four ASCII letters or digits.");
        m_encKeyTypes.push_back(keyType);
        offset += 4;
    }
    // The key id sits at 56 in SMPTE and 52 in InterOp; the two times follow at 72 and 97, or at
    // 68 and 93.
    const std::string keyId = Hux::ZORUuid::uuidToString(block + offset, false);
    m_encKeyIDs.push_back(keyId);
    offset += 16;

    const std::string notBefore(reinterpret_cast<const char*>(block + offset), Format::s_timeLength);
    const std::string notAfter(reinterpret_cast<const char*>(block + offset + Format::s_timeLength),
                               Format::s_timeLength);
    Hux::ZORMoment begin = 0;
    Hux::ZORMoment end = 0;
    const Hux::ZORRetVal beginParsed = Hux::ZORTime::parseIsoTime(notBefore, &begin);
    if (beginParsed.isError())
        Hux::throwError("NotValidBefore time value could not be parsed. " + beginParsed.getMessage());
    const Hux::ZORRetVal endParsed = Hux::ZORTime::parseIsoTime(notAfter, &end);
    if (endParsed.isError())
        Hux::throwError("NotValidAfter time value could not be parsed. " + endParsed.getMessage());
    // The period stored by setPeriod for the first block is the one every later block is measured
    // against.
    if (!firstBlock && (begin != getBegin() || end != getEnd()))
        Hux::throwError("The cipher blocks of KDM " + file + " name different validity periods (\"" +
                        ZORString::printableName(m_encNotValidBefore) + "\" to \"" +
                        ZORString::printableName(m_encNotValidAfter) + "\" and \"" +
                        ZORString::printableName(notBefore) + "\" to \"" +
                        ZORString::printableName(notAfter) + "\").");
    m_encNotValidBefore = notBefore;
    m_encNotValidAfter = notAfter;

    Hux::Tools::ZORContentKey key;
    key.setKeyId(keyId);
    key.setKeyType(keyType);
    key.setPeriod(begin, end);
    // The KDM's own period follows the blocks, replacing the 30-day default.
    setPeriod(begin, end);

    if (ZORXmlParser::findChild(encryptedKey, "ReferenceList"))
        m_hasReferenceList = true;

    // The key is the last 16 bytes: offset 122 in a SMPTE block, 118 in an InterOp one.
    key.setKey(block + expected - 16, 16);
    m_keyMap.addUnique(key, "KDM " + file);
}

// Records what the conformity check needs from SignedInfo; without SignedInfo every member keeps
// its earlier value.
void DCSKDM::parseNodeSignature(xmlNode* signature) {
    xmlNode* signedInfo = ZORXmlParser::findChild(signature, "SignedInfo");
    if (!signedInfo)
        return;
    // If several Algorithm attributes are present, the last one is kept.
    for (const std::string& algorithm :
         attributeValues(ZORXmlParser::findChild(signedInfo, "CanonicalizationMethod"), "Algorithm"))
        m_canonicalizationMethodAlgorithm = algorithm;

    const std::vector<xmlNode*> references = ZORXmlParser::findChildren(signedInfo, "Reference", false);
    for (xmlNode* reference : references) {
        xmlNode* digestMethod = ZORXmlParser::findChild(reference, "DigestMethod");
        if (!digestMethod)
            continue;
        for (const std::string& algorithm : attributeValues(digestMethod, "Algorithm"))
            m_digestMethodAlgorithms.push_back(algorithm);
        // A Transforms attribute on any DigestMethod sets the flag for the conformity check.
        if (hasAttribute(digestMethod, "Transforms"))
            m_hasTransforms = true;
    }

    if (xmlNode* signatureMethod = ZORXmlParser::findChild(signedInfo, "SignatureMethod")) {
        const std::vector<std::string> algorithms = attributeValues(signatureMethod, "Algorithm");
        if (!algorithms.empty())
            m_signatureMethodURI = algorithms.back();
    }

    // With no Reference element, m_referenceCount keeps its earlier value.
    if (references.empty())
        return;
    m_referenceCount = static_cast<std::int32_t>(references.size());
    // URIs are compared without case; one reference with two URI attributes can set both flags.
    for (xmlNode* reference : references) {
        for (const std::string& uri : attributeValues(reference, "URI")) {
            if (ZORString::compareNoCase(uri, Format::s_publicReference) == 0)
                m_hasPublicReference = true;
            if (ZORString::compareNoCase(uri, Format::s_privateReference) == 0)
                m_hasPrivateReference = true;
        }
    }
}

// Refuses a document whose parts could be read from outside what its signature covers. Each of
// AuthenticatedPublic, AuthenticatedPrivate and Signature may occur at most once anywhere, and
// then only as a direct child of the root. Each authenticated part must carry exactly one
// non-empty Id, held by no other element and named by a SignedInfo Reference URI of "#" plus that
// Id.
Hux::ZORRetVal DCSKDM::checkSignedShape(xmlNode* root) {
    if (!root)
        return Hux::ZORRetVal(-1, "The KDM has no root element.");
    for (const char* part : {"AuthenticatedPublic", "AuthenticatedPrivate", "Signature"}) {
        std::vector<xmlNode*> found;
        // Searches the whole tree, so a second copy nested inside another element is caught, not
        // only siblings of the first.
        collectElements(root, part, found);
        if (found.size() > 1)
            return Hux::ZORRetVal(-1, "It holds " + std::to_string(found.size()) + " \"" + part +
                                          "\" elements; a KDM is read only with a single one, a direct "
                                          "child of its root element.");
        if (found.size() == 1 && found.front()->parent != root)
            return Hux::ZORRetVal(-1, std::string("Its \"") + part +
                                          "\" element is not a direct child of its root element.");
    }

    xmlNode* authenticatedPublic = ZORXmlParser::findChild(root, "AuthenticatedPublic");
    xmlNode* authenticatedPrivate = ZORXmlParser::findChild(root, "AuthenticatedPrivate");
    xmlNode* signature = ZORXmlParser::findChild(root, "Signature");
    // A missing part is reported where that part is read.
    if (!authenticatedPublic || !authenticatedPrivate || !signature)
        return Hux::ZORRetVal(0, "");

    std::map<std::string, int> idCounts;
    countIds(root, idCounts);
    std::set<std::string> referenced;
    for (xmlNode* reference :
         ZORXmlParser::findChildren(ZORXmlParser::findChild(signature, "SignedInfo"), "Reference", false)) {
        for (const std::string& uri : attributeValues(reference, "URI"))
            referenced.insert(uri);
    }
    // Example: Id "ID_AuthenticatedPublic" needs a Reference whose URI is exactly
    // "#ID_AuthenticatedPublic"; this match keeps case.
    for (const auto& [node, part] : {std::pair{authenticatedPublic, "AuthenticatedPublic"},
                                     std::pair{authenticatedPrivate, "AuthenticatedPrivate"}}) {
        const std::vector<std::string> ids = attributeValues(node, "Id");
        if (ids.size() != 1 || ids.front().empty())
            return Hux::ZORRetVal(-1, std::string("Its \"") + part +
                                          "\" element does not carry exactly one Id, so the signature "
                                          "cannot be shown to cover it.");
        const std::string& id = ids.front();
        // Ids are counted over the whole document, so an element elsewhere that carries the same
        // Id also refuses it.
        if (idCounts[id] > 1)
            return Hux::ZORRetVal(-1, "The Id \"" + ZORString::printableName(id) + "\" of its \"" + part +
                                          "\" element is carried by more than one element.");
        if (!referenced.count("#" + id))
            return Hux::ZORRetVal(-1, std::string("Its signature has no reference to its \"") + part +
                                          "\" element (Id \"" + ZORString::printableName(id) + "\").");
    }
    return Hux::ZORRetVal(0, "");
}

} // namespace ZAzuvUdi
