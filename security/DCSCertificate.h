#pragma once

#include "foundation/ZORRetVal.h"
#include "foundation/ZORValidityPeriod.h"
#include "security/DCSCertTypes.h"
#include "security/DCSCertificateInfo.h"
#include "security/DCSLibManager.h"
#include "security/DCSOpenSSLHandles.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZAzuvUdi {

class DCSPrivateKey;

// One X.509 certificate with the facts the rest of the system asks about it kept as plain fields.
// Its validity period is notBefore to notAfter.
class DCSCertificate : public Hux::Tools::ZORValidityPeriod {
public:
    // A new, empty v3 certificate with a random serial number, valid 3650 days from now.
    DCSCertificate();
    explicit DCSCertificate(const std::string& fileName);
    DCSCertificate(const unsigned char* data, std::size_t length);
    // Adopts the certificate.
    explicit DCSCertificate(DCSX509Ptr x509);
    ~DCSCertificate() override;
    DCSCertificate(const DCSCertificate&) = delete;
    DCSCertificate& operator=(const DCSCertificate&) = delete;

    // Loads PEM, "TRUSTED CERTIFICATE" PEM, DER or a bare Base64 body.
    void load(const std::string& fileName);
    void load(const unsigned char* data, std::size_t length);
    void load(DCSX509Ptr x509);

    X509* getX509() const { return m_x509.get(); }
    DCSCertType getType() const { return m_type; }
    void setType(DCSCertType type) { m_type = type; }
    bool isRoot() const { return m_type == DCSCertType::Root; }
    bool isIntermediate() const { return m_type == DCSCertType::Intermediate; }
    bool isLeaf() const { return m_type == DCSCertType::Leaf; }
    const DCSCertificateInfo& getIssuer() const { return m_issuer; }
    const DCSCertificateInfo& getSubject() const { return m_subject; }
    void setIssuer(const DCSCertificateInfo& issuer) { m_issuer = issuer; }
    void setSubject(const DCSCertificateInfo& subject) { m_subject = subject; }
    const std::string& getSerialNumber() const { return m_serialNumber; }
    const std::string& getSignatureAlgorithm() const { return m_signatureAlgorithm; }
    const std::string& getSignatureAlgorithmInCertificate() const {
        return m_signatureAlgorithmInCertificate;
    }
    const std::string& getPublicKeyAlgorithm() const { return m_publicKeyAlgorithm; }
    const std::string& getOriginalFileName() const { return m_originalFileName; }
    // Extension long name to its critical flag: 255 when marked critical, -1 otherwise.
    std::map<std::string, int> getExtensions() const { return m_extensions; }
    int getVersion() const { return m_version; }
    int getKeySize() const { return m_keySize; }
    long getExponent() const { return m_exponent; }

    // True for an Interop-era certificate (not signed with sha256WithRSAEncryption).
    bool isInterOp() const;
    // This certificate's issuer dnQualifier is the other's subject dnQualifier.
    bool wasIssuedBy(const DCSCertificate* issuer) const;
    static Hux::ZORRetVal verifySignature(const DCSCertificate* dc1, const DCSCertificate* dc2);
    bool checkPrivateKey(const DCSPrivateKey* key) const;
    // The cA flag: 0 "True.", -1 "False.", 1 when there are no Basic Constraints.
    Hux::ZORRetVal getContentAuthorityValue() const;
    // -1 without Basic Constraints, 0 when they carry no path length.
    int getPathLen() const;
    std::vector<std::string> getKeyUsage() const;
    DCSCertType findOutCertType() const;

    // Base64 SHA-1 of the certificate's signed part as it was encoded.
    std::string calculateThumbprint() const;
    // Base64 SHA-1 of the public key (PKCS #1 RSAPublicKey); empty for no certificate.
    static std::string calculateDnQualifier(X509* x509);
    // Also stores the value as the subject's dnQualifier.
    std::string calculateDnQualifier();

    long save(FILE* stream, DCSCertFormat format) const;
    // The PEM text, or for PEMBody only its Base64 lines; returns the byte count.
    long save(std::vector<unsigned char>& buffer, DCSCertFormat format) const;
    // Writes the file whole or not at all; returns the byte count.
    long save(const std::string& fileName, DCSCertFormat format) const;
    std::string toBase64() const;
    static std::string addTags(const std::string& text);
    // xmlsec's key for an embedded certificate text; null when it cannot be read.
    static DCSXmlSecKeyPtr stringToKey(const std::string& text);

    // Checks the certificate against the digital-cinema profile; see DCSCertificateVerify.cpp.
    Hux::ZORRetVal verify(DCSCertType type, bool lenient, std::vector<Hux::ZORRetVal>* findings) const;

    // Completes the certificate as a root, intermediate or leaf and signs it with the issuer's key.
    // A root passes itself and its own key as issuer.
    void sign(const DCSPrivateKey* subjectKey, const DCSCertificate* issuer, const DCSPrivateKey* issuerKey,
              DCSCertType type);
    void setSerialNumber(unsigned int serial);

    // Seconds since 1970 of an ASN.1 UTCTime or GeneralizedTime text; nothing when it is not one.
    static std::optional<long long> asn1TimeToSeconds(const std::string& text);
    // The same as a moment; all bits set when there is no time or it lies outside what a moment holds.
    static Hux::ZORMoment asn1TimeToMoment(const std::string& text);

protected:
    void init();
    void setX509(DCSX509Ptr x509);
    static std::string setSerialNumber(X509* x509, unsigned int serial);
    static void setNotValidBefore_x509(X509* x509, Hux::ZORMoment time);
    static void setNotValidAfter_x509(X509* x509, Hux::ZORMoment time);

private:
    void setRandomSerialNumber();
    std::optional<DCSBasicConstraintsPtr> basicConstraints() const;

    DCSLibManager::Scope m_libraries;
    DCSX509Ptr m_x509;
    DCSCertType m_type = DCSCertType::NotDetermined;
    DCSCertificateInfo m_issuer;
    DCSCertificateInfo m_subject;
    std::string m_serialNumber;
    std::string m_signatureAlgorithm;
    std::string m_signatureAlgorithmInCertificate;
    std::string m_publicKeyAlgorithm;
    std::string m_originalFileName;
    std::map<std::string, int> m_extensions;
    int m_version = -1;
    int m_keySize = 0;
    long m_exponent = 0;
};

} // namespace ZAzuvUdi
