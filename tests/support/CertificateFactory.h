#pragma once

#include "security/DCSCertificate.h"
#include "security/DCSOpenSSLHandles.h"
#include "security/DCSPrivateKey.h"

#include <memory>
#include <optional>
#include <string>

namespace TestSupport {

// Names of a chain made by the system's own certificate creation. The defaults give a chain whose
// leaf passes the strict profile check.
struct ChainNames {
    std::string organization = "kdm-test.example";
    std::string organizationalUnit = "units.kdm-test.example";
    std::string rootCommonName = ".root.kdm-test.example";
    std::string intermediateCommonName = ".ca.kdm-test.example";
    std::string leafCommonName = "SM.leaf.kdm-test.example";
};

// A root, an intermediate and a leaf made and signed by DCSCertificate::sign, with their keys.
struct TestChain {
    std::unique_ptr<ZAzuvUdi::DCSPrivateKey> rootKey;
    std::unique_ptr<ZAzuvUdi::DCSPrivateKey> intermediateKey;
    std::unique_ptr<ZAzuvUdi::DCSPrivateKey> leafKey;
    std::unique_ptr<ZAzuvUdi::DCSCertificate> root;
    std::unique_ptr<ZAzuvUdi::DCSCertificate> intermediate;
    std::unique_ptr<ZAzuvUdi::DCSCertificate> leaf;
};

// Where writeChain put the files.
struct ChainFiles {
    std::string root;         // root.pem
    std::string intermediate; // intermediate.pem
    std::string leaf;         // leaf.pem
    std::string chain;        // chain.pem: leaf, intermediate, root
    std::string leafKey;      // leaf.key.pem, enciphered under the given password
};

// Everything a hand-made certificate may get wrong (an empty name field is left out). The defaults
// give a conforming leaf issued by a fixed test authority (role Leaf), a conforming intermediate
// (role Intermediate) or a conforming self-signed root (role Root).
struct CertSpec {
    ZAzuvUdi::DCSCertType role = ZAzuvUdi::DCSCertType::Leaf;
    std::string commonName = "SM.device.kdm-test.example";
    std::string organization = "kdm-test.example";
    std::string organizationalUnit = "units.kdm-test.example";
    // Issuer name fields of a non-root; the issuer's dnQualifier is its own key's.
    std::string issuerCommonName = ".ca.kdm-test.example";
    std::string issuerOrganization = "kdm-test.example";
    std::string issuerOrganizationalUnit = "units.kdm-test.example";
    bool utf8Names = false;
    enum class DnQualifier { Computed, Wrong, Missing } dnQualifier = DnQualifier::Computed;
    std::string serial = "4660"; // decimal; may be negative or beyond 64 bits
    int version = 3;
    std::string digest = "SHA256";
    int keyBits = 2048;
    unsigned long exponent = 65537;
    long notBeforeFromNow = -86400; // seconds
    long notAfterFromNow = 3650L * 86400;
    // Configuration values as openssl writes them; empty: the extension is left out; unset: the
    // role's usual value.
    std::optional<std::string> basicConstraints;
    std::optional<std::string> keyUsage;
    bool authorityKeyIdentifier = true;
    bool criticalSubjectKeyIdentifier = false;
};

class CertificateFactory {
public:
    static TestChain makeChain(const ChainNames& names = {});
    // One chain of the default names for the whole binary, made on first use; key generation dominates
    // the tests that only read it.
    static const TestChain& sharedChain();
    // Writes the three certificates, the chain file and the leaf key; the key needs a password.
    static ChainFiles writeChain(const TestChain& chain, const std::string& folder,
                                 const std::string& keyPassword);
    // One certificate as DER, or as the Base64 body of its PEM form without the armour lines.
    static void writeDer(const ZAzuvUdi::DCSCertificate& certificate, const std::string& file);
    static void writeBase64(const ZAzuvUdi::DCSCertificate& certificate, const std::string& file);

    // A certificate built directly with OpenSSL, independent of the system's own creation.
    static ZAzuvUdi::DCSX509Ptr makeX509(const CertSpec& spec);
    static std::unique_ptr<ZAzuvUdi::DCSCertificate> makeCertificate(const CertSpec& spec);
    static std::string makePEM(const CertSpec& spec);

    // Keys are cached per size and exponent, so a table of certificates costs one key each.
    static EVP_PKEY* subjectKey(int bits = 2048, unsigned long exponent = 65537);
    static EVP_PKEY* issuerKey();
};

} // namespace TestSupport
