/*
 * Keeps a certificate request's fields behind setters that check each value, and turns them into a
 * flat XML document. encrypt enciphers that document for support: a random AES message key
 * encrypts the XML, RSA encrypts that key to the public key, and the hex of the RSA block followed
 * by the AES body becomes the encrypted message. getEmailLink and sendRequestByEmail wrap that
 * message into a percent-encoded "mailto:" link. decrypt reverses the steps with the private key
 * and feeds the XML to fromXml, which sets the fields again through the same setters. Key
 * ownership is tracked by flags so that the release functions and the destructor delete only keys
 * the model created.
 */
#include "security/DCSRequestCertificatesModel.h"

#include "foundation/ZORHex.h"
#include "foundation/ZORProgramStart.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlParser.h"
#include "security/DCSCipher.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"
#include "security/DCSRSA.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <array>
#include <exception>
#include <memory>
#include <openssl/evp.h>
#include <utility>

namespace ZAzuvUdi {

namespace {

// Message carried by every success result (code 0).
const std::string s_strTrue = "True.";
// Prefix of the refusals from validate and encrypt, followed by a hint naming the missing piece.
const std::string s_strNotEncrypted = "Certificate request message cannot be encrypted. ";
const std::string s_strParsingFailed = "Parsing certificate request failed. ";
const std::string s_strExampleDomain = "screening.example.com";
// CR LF already in percent-encoded form; it is placed into the link as is, because passing it
// through encoded() would escape its percent signs again.
const QString s_strLineBreak = QStringLiteral("%0D%0A");

// The document's elements, in the order they are written.
enum Element {
    // The order here drives both s_elementNames and the values array in toXml, so a new element
    // must be added at the same position in both; Count sizes the arrays.
    Type,
    Licensee,
    Url,
    Password,
    Roles,
    App,
    Prefix,
    Hash,
    AppName,
    AppVersion,
    Pid,
    Vid,
    Count
};
// Indexed by Element; fromXml matches these names case-insensitively.
const std::array<const char*, Count> s_elementNames = {"type",
                                                       "licenseename",
                                                       "url",
                                                       "userpassword",
                                                       "commonnameroles",
                                                       "commonnameapp",
                                                       "certnameprefix",
                                                       "systemhash",
                                                       "appname",
                                                       "appversion",
                                                       "pid",
                                                       "vid"};

// Code -1 marks a refusal; callers test it with isError.
Hux::ZORRetVal refused(const std::string& message) {
    return Hux::ZORRetVal(-1, message);
}

// A piece of the link as its bytes, every reserved character escaped.
QString encoded(const std::string& text, const QByteArray& keep = {}) {
    // Escapes every character except unreserved ones and those in keep. For example "a&b?c"
    // becomes "a%26b%3Fc", so user text cannot end the body or start another link field.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text), keep));
}

} // namespace

DCSRequestCertificatesModel::DCSRequestCertificatesModel() = default;

// Only keys the model created are deleted; borrowed keys are only forgotten.
DCSRequestCertificatesModel::~DCSRequestCertificatesModel() {
    releasePublicKey();
    releasePrivateKey();
}

Hux::ZORRetVal DCSRequestCertificatesModel::setLicenseeName(const std::string& name) {
    // Lengths here are bytes of the std::string, so a 64-letter name with accented letters can
    // exceed the 64-byte limit.
    if (name.empty())
        return refused("Licensee name is empty");
    if (name.size() > static_cast<std::size_t>(MaxSizeLicenseeName))
        return refused("Licensee name is too long.");
    m_licenseeName = name;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setUserPassword(const std::string& password) {
    if (password.empty())
        return refused("User password is empty");
    // At most 12 bytes; a 13-byte password is refused and the old one kept.
    if (password.size() > static_cast<std::size_t>(MaxSizeUserPassword))
        return refused("User password is too long.");
    m_userPassword = password;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setUrl(const std::string& url) {
    if (url.empty())
        return refused("URL is empty");
    QString text = QString::fromStdString(url);
    // Tolerant parsing accepts most plain host names, such as "cinema.example.com"; only text that
    // QUrl cannot read at all is refused.
    if (!QUrl(text, QUrl::TolerantMode).isValid())
        return refused("URL is not valid. It should be formed like \"" + s_strExampleDomain + "\"");
    if (text.startsWith(QStringLiteral("www."), Qt::CaseSensitive))
        text.remove(0, 4);
    if (text.size() > MaxSizeURL)
        return refused("URL is too long.");
    m_url = text.toUpper().toStdString();
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setCertificateUsage(DCSCertUsage usage) {
    if (usage == DCSCertUsageNone)
        return refused("Certificate usage is invalid");
    m_usage = usage;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setEmail(const std::string& email) {
    // Only emptiness is checked; the address is percent-encoded later, when the link is built.
    if (email.empty())
        return refused("e-mail is empty");
    m_email = email;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setFilePrefix(const std::string& prefix) {
    if (prefix.empty())
        return refused("certificate file prefix is empty");
    m_filePrefix = prefix;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setCertificateCommonName(const std::string& roles,
                                                                     const std::string& application) {
    if (roles.empty())
        return refused("Common name roles are not specified");
    if (application.empty())
        return refused("Common name application name not specified");
    // The two parts are limited together: roles of 20 bytes and an application of 6 bytes make 26,
    // over the limit of 25.
    if (roles.size() + application.size() > static_cast<std::size_t>(MaxSizeCommonName))
        return refused("Common name is too long.");
    m_commonNameRoles = roles;
    m_commonNameApp = application;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setApplicationInfo(const std::string& name,
                                                               const std::string& version, int programId,
                                                               int programVersionId) {
    // The ids are stored unchecked; validate later refuses any negative id, including the default
    // -1.
    if (version.empty())
        return refused("Application version not specified");
    if (name.empty())
        return refused("Application name not specified");
    m_applicationName = name;
    m_applicationVersion = version;
    m_programId = programId;
    m_programVersionId = programVersionId;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setSystemDependentPassword(const std::string& systemHash) {
    // An empty hash is accepted here, but validate refuses it.
    if (systemHash.size() > static_cast<std::size_t>(MaxSizeSystemHash))
        return refused("System hash is too long.");
    m_systemHash = systemHash;
    return Hux::ZORRetVal(0, s_strTrue);
}

void DCSRequestCertificatesModel::releasePublicKey() {
    // A borrowed key is left alone, and the flag is reset so that the next key starts as borrowed.
    if (m_ownsPublicKey)
        delete m_publicKey;
    m_publicKey = nullptr;
    m_ownsPublicKey = false;
}

void DCSRequestCertificatesModel::releasePrivateKey() {
    if (m_ownsPrivateKey)
        delete m_privateKey;
    m_privateKey = nullptr;
    m_ownsPrivateKey = false;
}

Hux::ZORRetVal DCSRequestCertificatesModel::setPublicKey(const std::string& pem) {
    // The old key is released before parsing, so a parse that throws leaves the model with no
    // public key.
    releasePublicKey();
    m_publicKey = DCSPublicKey::createFromString(pem).release();
    m_ownsPublicKey = true;
    return Hux::ZORRetVal(0, s_strTrue);
}

// releasePublicKey already cleared the ownership flag, so this key stays the caller's.
Hux::ZORRetVal DCSRequestCertificatesModel::setPublicKey(const DCSPublicKey* key) {
    releasePublicKey();
    m_publicKey = key;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setPrivateKey(const std::string& pem,
                                                          const std::string& passPhrase) {
    releasePrivateKey();
    // The key starts empty and is filled by fromString; if that throws, the unique_ptr deletes it
    // and the old key is already gone.
    auto key = std::make_unique<DCSPrivateKey>(std::string());
    key->fromString(pem, passPhrase);
    m_privateKey = key.release();
    m_ownsPrivateKey = true;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::setPrivateKey(const DCSPrivateKey* key) {
    releasePrivateKey();
    m_privateKey = key;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::validate() const {
    // Checked in this order, and only the first missing field is reported.
    const std::pair<bool, const char*> checks[] = {
        {m_url.empty(), "Set URL first."},
        {m_userPassword.empty(), "Set user password first."},
        {m_systemHash.empty(), "Set system hash first."},
        {m_licenseeName.empty(), "Set licensee name first."},
        {m_applicationName.empty(), "Set application name first."},
        {m_applicationVersion.empty(), "Set application version first."},
        {m_commonNameApp.empty(), "Set common name application name first."},
        {m_commonNameRoles.empty(), "Set common name roles first."},
        {m_filePrefix.empty(), "Set certificate file name prefix first."},
        {m_usage == DCSCertUsageNone, "Set certificate type first."},
        {m_programVersionId < 0, "Set program version id first."},
        {m_programId < 0, "Set program id first."},
    };
    for (const auto& [missing, hint] : checks) {
        if (missing)
            return refused(s_strNotEncrypted + hint);
    }
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::toXml(std::string* xml) const {
    // One value per Element in the same order; the usage goes out as its string form and the ids
    // as decimal text.
    const std::array<std::string, Count> values = {
        getCertUsageString(m_usage),
        m_licenseeName,
        m_url,
        m_userPassword,
        m_commonNameRoles,
        m_commonNameApp,
        m_filePrefix,
        m_systemHash,
        m_applicationName,
        m_applicationVersion,
        QString::number(m_programId).toStdString(),
        QString::number(m_programVersionId).toStdString(),
    };
    // Every element is a direct child of the "CertificateRequest" root.
    Hux::Tools::ZORXmlDoc document("CertificateRequest", "1.0");
    for (int element = 0; element < Count; ++element) {
        if (!document.addChild(s_elementNames[element], values[element], document.getRootNode()))
            return refused("failed to create new xml node\n");
    }
    // A null pointer only checks that the document can be built.
    if (xml)
        *xml = document.toString("UTF-8");
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::fromXml(const std::string& xml) {
    Hux::Tools::ZORXmlParser parser;
    // A failed parse shows up as a missing document or root node, reported with the parser's error
    // text.
    parser.parse(xml);
    if (!parser.getDocument() || !parser.getRootNode())
        return refused(s_strParsingFailed + parser.getError());

    std::array<std::string, Count> texts;
    std::int64_t programId = -1;
    std::int64_t programVersionId = -1;
    // Only direct children of the root are read; text, comments and nested elements are skipped.
    for (xmlNode* child = parser.getRootNode()->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !child->name)
            continue;
        const std::string name = reinterpret_cast<const char*>(child->name);
        // Unknown element names are ignored; when a name appears twice, the later one wins.
        for (int element = 0; element < Count; ++element) {
            if (Hux::ZORString::compareNoCase(name, s_elementNames[element]) != 0)
                continue;
            if (element == Pid)
                programId = Hux::Tools::ZORXmlParser::getNodeContentInt64(child, 0);
            else if (element == Vid)
                programVersionId = Hux::Tools::ZORXmlParser::getNodeContentInt64(child, 0);
            else
                texts[element] = Hux::Tools::ZORXmlParser::getNodeContent(child);
            break;
        }
    }
    // Errors raised while reading node contents are checked here, before any field changes.
    if (!parser.getError().empty())
        return refused(s_strParsingFailed + parser.getError());

    // The values pass through the same setters as user input, in this order; the first refusal is
    // returned, and the setters before it have already changed their fields. An int64 id beyond
    // int range is narrowed by the cast.
    Hux::ZORRetVal result = setApplicationInfo(texts[AppName], texts[AppVersion], static_cast<int>(programId),
                                               static_cast<int>(programVersionId));
    if (result.isOk())
        result = setCertificateCommonName(texts[Roles], texts[App]);
    if (result.isOk())
        result = setCertificateUsage(getCertUsageFromString(texts[Type]));
    if (result.isOk())
        result = setFilePrefix(texts[Prefix]);
    if (result.isOk())
        result = setLicenseeName(texts[Licensee]);
    if (result.isOk())
        result = setSystemDependentPassword(texts[Hash]);
    // setUrl upper-cases again, so a URL read back matches what encrypt wrote.
    if (result.isOk())
        result = setUrl(texts[Url]);
    if (result.isOk())
        result = setUserPassword(texts[Password]);
    if (result.isError())
        return result;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::encrypt() {
    // The fields are checked before the key, so a model that is missing both reports the missing
    // field.
    if (const Hux::ZORRetVal valid = validate(); valid.isError())
        return valid;
    if (!m_publicKey)
        return refused(s_strNotEncrypted + "Set public key first.");
    std::string xml;
    if (const Hux::ZORRetVal written = toXml(&xml); written.isError())
        return written;

    // The key text (64 hex digits of 32 random bytes) is both the AES key and the RSA plain text.
    const std::string messageKey = DCSCipher::generateKey(32);
    const std::string body = DCSCipher::aesEncrypt(xml, messageKey, false);
    // The block is as long as support's key, whatever its size.
    const std::vector<unsigned char> keyBlock = DCSRSA::encrypt(
        reinterpret_cast<const unsigned char*>(messageKey.data()), messageKey.size(), m_publicKey);
    // On failure m_encryptedMessage keeps its previous value.
    if (keyBlock.empty() || body.empty())
        return refused("Encrypting certificate request message failed.");
    // Two hex digits per RSA byte: a 2048-bit key gives a 256-byte block and 512 leading digits,
    // followed by the AES body.
    m_encryptedMessage = Hux::ZORHex::bytesToHex(keyBlock) + body;
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSRequestCertificatesModel::decrypt() {
    // Decryption needs a private key that holds key material.
    if (!m_privateKey || m_privateKey->isEmpty())
        return refused("Certificate request message cannot be decrypted. Set private key first.");
    try {
        // The key size in bytes fixes where the key block ends; for a 2048-bit key, 256 bytes mean
        // the first 512 digits.
        const int keySize = EVP_PKEY_get_size(m_privateKey->getKey());
        const std::size_t keyBlockDigits = 2 * static_cast<std::size_t>(keySize > 0 ? keySize : 0);
        // The message must be all hex and longer than the key block, so some AES body always
        // follows it.
        if (keyBlockDigits == 0 || m_encryptedMessage.size() <= keyBlockDigits ||
            !Hux::ZORHex::isStrictHex(m_encryptedMessage))
            return refused("Certificate request message cannot be decrypted. It is too short or not "
                           "hexadecimal text.");
        const std::vector<unsigned char> keyBlock =
            Hux::ZORHex::hexToBytes(m_encryptedMessage.substr(0, keyBlockDigits));
        const std::vector<unsigned char> plain = DCSRSA::decrypt(keyBlock, m_privateKey);
        // The message key is the text up to its first zero byte.
        std::string messageKey(plain.begin(), plain.end());
        // Without a zero byte, find returns npos and substr keeps the whole text.
        messageKey = messageKey.substr(0, messageKey.find('\0'));
        const std::string xml =
            DCSCipher::aesDecrypt(m_encryptedMessage.substr(keyBlockDigits), messageKey, false);
        // A successful decryption overwrites the fields through fromXml's setters.
        return fromXml(xml);
    } catch (const std::exception& e) {
        // Exceptions from key handling, RSA, AES or hex conversion become ordinary refusals.
        return refused(e.what());
    }
}

std::string DCSRequestCertificatesModel::getEmailLink() const {
    // Encoded once and used in both the subject and the body.
    const QString usage = encoded(getCertUsageString(m_usage));
    const QString link =
        QStringLiteral("mailto:") + encoded(m_email, "@") + QStringLiteral("?subject=") +
        QStringLiteral("Customer request for ") + usage + QStringLiteral(" certificates for ") +
        encoded(m_applicationName) + QStringLiteral(" ") + encoded(m_applicationVersion) +
        QStringLiteral("&body=") + QStringLiteral("Dear Wendelmark team,") + s_strLineBreak + s_strLineBreak +
        QStringLiteral("I would like to request my unique ") + usage + QStringLiteral(" certificates.") +
        s_strLineBreak +
        QStringLiteral("Here is my encrypted URL, password, system hash and program information:") +
        s_strLineBreak + s_strLineBreak + encoded(m_encryptedMessage) + s_strLineBreak + s_strLineBreak +
        QStringLiteral("Best regards,") + s_strLineBreak + encoded(m_licenseeName);
    return link.toStdString();
}

Hux::ZORRetVal DCSRequestCertificatesModel::sendRequestByEmail() const {
    // The address is checked before the fields, so its absence is reported first.
    if (m_email.empty())
        return refused(s_strNotEncrypted + "Set email first.");
    if (const Hux::ZORRetVal valid = validate(); valid.isError())
        return valid;
    // Tolerant mode accepts the literal spaces of the fixed text.
    const QUrl link(QString::fromStdString(getEmailLink()), QUrl::TolerantMode);
    // The ZORProgramStart object lives only for the duration of the openUrl call; openUrl returns
    // false when the desktop cannot open the link.
    if (const Hux::Tools::ZORProgramStart start; !QDesktopServices::openUrl(link))
        return refused("Sending email to " + m_email +
                       " failed, probably because no email client is configured. Please copy & paste the "
                       "encrytped request into an email and send it manually.");
    return Hux::ZORRetVal(0, s_strTrue);
}

} // namespace ZAzuvUdi
