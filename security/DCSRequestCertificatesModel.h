#pragma once

#include "foundation/ZORRetVal.h"
#include "security/DCSCertUsage.h"

#include <string>

namespace ZAzuvUdi {

class DCSPrivateKey;
class DCSPublicKey;

// A request for a certificate set from support: its fields, checked as they are set, written as a
// "CertificateRequest" document, enciphered so that only support can read it (a random AES-256 message
// key for the document, that key RSA-OAEP-encrypted to support's public key, all as one line of hex) and
// handed to the desktop's e-mail program as a "mailto:" link.
class DCSRequestCertificatesModel {
public:
    static constexpr int MaxSizeLicenseeName = 64;
    static constexpr int MaxSizeUserPassword = 12;
    static constexpr int MaxSizeURL = 26;
    static constexpr int MaxSizeSystemHash = 64;
    // For callers; no setter checks it.
    static constexpr int MaxSizePrefix = 16;
    // Roles and application part together.
    static constexpr int MaxSizeCommonName = 25;

    DCSRequestCertificatesModel();
    ~DCSRequestCertificatesModel();
    DCSRequestCertificatesModel(const DCSRequestCertificatesModel&) = delete;
    DCSRequestCertificatesModel& operator=(const DCSRequestCertificatesModel&) = delete;

    // Each setter refuses with code -1 and leaves the field as it was.
    Hux::ZORRetVal setLicenseeName(const std::string& name);
    Hux::ZORRetVal setUserPassword(const std::string& password);
    // Stored in upper case, without one leading "www.".
    Hux::ZORRetVal setUrl(const std::string& url);
    Hux::ZORRetVal setCertificateUsage(DCSCertUsage usage);
    Hux::ZORRetVal setEmail(const std::string& email);
    Hux::ZORRetVal setFilePrefix(const std::string& prefix);
    Hux::ZORRetVal setCertificateCommonName(const std::string& roles, const std::string& application);
    Hux::ZORRetVal setApplicationInfo(const std::string& name, const std::string& version, int programId,
                                      int programVersionId);
    Hux::ZORRetVal setSystemDependentPassword(const std::string& systemHash);
    // From PEM text the model owns the key; by pointer the key stays the caller's. A key that does not
    // parse throws, after the old owned key was released.
    Hux::ZORRetVal setPublicKey(const std::string& pem);
    Hux::ZORRetVal setPublicKey(const DCSPublicKey* key);
    Hux::ZORRetVal setPrivateKey(const std::string& pem, const std::string& passPhrase);
    Hux::ZORRetVal setPrivateKey(const DCSPrivateKey* key);
    void setEncryptedMessage(const std::string& message) { m_encryptedMessage = message; }

    const std::string& getLicenseeName() const { return m_licenseeName; }
    const std::string& getUserPassword() const { return m_userPassword; }
    const std::string& getUrl() const { return m_url; }
    DCSCertUsage getCertificateUsage() const { return m_usage; }
    const std::string& getEmail() const { return m_email; }
    const std::string& getFilePrefix() const { return m_filePrefix; }
    const std::string& getCertificateCommonNameRoles() const { return m_commonNameRoles; }
    const std::string& getCertificateCommonNameApp() const { return m_commonNameApp; }
    const std::string& getApplicationName() const { return m_applicationName; }
    const std::string& getApplicationVersion() const { return m_applicationVersion; }
    int getProgramId() const { return m_programId; }
    int getProgramVersionId() const { return m_programVersionId; }
    const std::string& getSystemDependentPassword() const { return m_systemHash; }
    const std::string& getEncryptedMessage() const { return m_encryptedMessage; }

    // Whether every field the request needs is set; the first missing one is named.
    Hux::ZORRetVal validate() const;
    Hux::ZORRetVal toXml(std::string* xml) const;
    Hux::ZORRetVal fromXml(const std::string& xml);
    // Enciphers the request to the public key; a failure keeps the previous encrypted message.
    Hux::ZORRetVal encrypt();
    // Support's direction: reads the encrypted message back with the private key.
    Hux::ZORRetVal decrypt();

    // The "mailto:" link with the encrypted request as its body. Every variable piece is
    // percent-encoded, so no user text can add header fields to the link.
    std::string getEmailLink() const;
    Hux::ZORRetVal sendRequestByEmail() const;

private:
    void releasePublicKey();
    void releasePrivateKey();

    std::string m_encryptedMessage;
    std::string m_userPassword;
    std::string m_systemHash;
    std::string m_url;
    std::string m_email;
    std::string m_licenseeName;
    std::string m_commonNameRoles;
    std::string m_commonNameApp;
    std::string m_filePrefix;
    DCSCertUsage m_usage = DCSCertUsageNone;
    std::string m_applicationVersion;
    std::string m_applicationName;
    int m_programId = -1;
    int m_programVersionId = -1;
    const DCSPublicKey* m_publicKey = nullptr;
    const DCSPrivateKey* m_privateKey = nullptr;
    bool m_ownsPublicKey = false;
    bool m_ownsPrivateKey = false;
};

} // namespace ZAzuvUdi
