// Making and signing new certificates.
#include "security/DCSCertificate.h"

#include "foundation/ZORTime.h"
#include "security/DCSPrivateKey.h"

#include <openssl/rand.h>

namespace ZAzuvUdi {

namespace {

// Largest serial setSerialNumber accepts: it fits a signed long even where long has 32 bits, as
// ASN1_INTEGER_set needs, and stays far below the random serials, which are at least 2^63.
constexpr unsigned int s_maxExplicitSerial = 2147483647u;
// Lets a non-root certificate end one day before its issuer does.
constexpr int s_secondsPerDay = 24 * 60 * 60;

// Builds the extension from OpenSSL configuration text in the given context and appends it after
// all existing extensions; a failure at either step throws with its own message.
void addExtension(X509* x509, X509V3_CTX* context, int nid, const std::string& value, const char* makeFailed,
                  const char* addFailed) {
    DCSX509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str()));
    if (!extension)
        dcsThrowOpenSSLError(makeFailed);
    if (X509_add_ext(x509, extension.get(), -1) != 1)
        dcsThrowOpenSSLError(addFailed);
}

// The value is stored as raw bytes tagged PrintableString; set 0 puts the entry in an RDN of its
// own at the end. A failed create and a failed add throw the same message.
void addNameEntry(X509_NAME* name, int nid, const std::string& value, const char* failed) {
    DCSX509NameEntryPtr entry(X509_NAME_ENTRY_create_by_NID(
        nullptr, nid, V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char*>(value.data()),
        static_cast<int>(value.size())));
    if (!entry || X509_NAME_add_entry(name, entry.get(), -1, 0) != 1)
        dcsThrowOpenSSLError(failed);
}

DCSAsn1TimePtr asn1Time(Hux::ZORMoment time) {
    // UTCTime until 2049, GeneralizedTime after, as certificates must encode them.
    DCSAsn1TimePtr value(ASN1_TIME_set(nullptr, static_cast<time_t>(time)));
    // The error names the date that could not be converted.
    if (!value)
        dcsThrowOpenSSLError("DateTime conversion of date \"" + Hux::ZORTime::timeToString(time) +
                             "\" failed.");
    return value;
}

} // namespace

// Resets the object to a fresh X.509 v3 certificate with a random serial and the begin and end
// that setPeriodFromNow gives, written into the X509. With m_version at -1, verify reports the
// version error until something sets it to 3.
void DCSCertificate::init() {
    m_type = DCSCertType::NotDetermined;
    m_x509.reset(X509_new());
    if (!m_x509)
        dcsThrowOpenSSLError("Creating x509 certificate failed.");
    if (X509_set_version(m_x509.get(), X509_VERSION_3) != 1)
        dcsThrowOpenSSLError("Setting version to x509v3 failed.");
    setRandomSerialNumber();
    setPeriodFromNow(3650);
    setNotValidBefore_x509(m_x509.get(), getBegin());
    setNotValidAfter_x509(m_x509.get(), getEnd());
    m_version = -1;
}

void DCSCertificate::setRandomSerialNumber() {
    // 64 random bits with the top one set: always positive, always 64 bits long, and never equal to
    // the small serial numbers that certificate sets give explicitly.
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        dcsThrowOpenSSLError("Generating random number failed");
    // Example: a first byte 0x12 becomes 0x92, so the serial lies between 2^63 and 2^64-1 and
    // passes verify's 64-bit maximum.
    bytes[0] |= 0x80;
    DCSBignumPtr serial(BN_bin2bn(bytes, sizeof(bytes), nullptr));
    // If BN_bin2bn fails, value stays null and the same error is thrown.
    DCSAsn1IntegerPtr value(serial ? BN_to_ASN1_INTEGER(serial.get(), nullptr) : nullptr);
    if (!value)
        dcsThrowOpenSSLError("Setting x509 serial number (asn1) failed.");
    if (X509_set_serialNumber(m_x509.get(), value.get()) != 1)
        dcsThrowOpenSSLError("Setting x509 serial number failed.");
    // The decimal text is what verify later parses back with BN_dec2bn.
    DCSOpenSSLCharsPtr decimal(BN_bn2dec(serial.get()));
    if (!decimal)
        dcsThrowOpenSSLError("Setting x509 serial number (asn1) failed.");
    m_serialNumber = decimal.get();
}

void DCSCertificate::setSerialNumber(unsigned int serial) {
    m_serialNumber = setSerialNumber(m_x509.get(), serial);
}

// Works on any X509 and returns the decimal text, e.g. 42 gives "42".
std::string DCSCertificate::setSerialNumber(X509* x509, unsigned int serial) {
    // Checked before anything is written, so a refused serial leaves the certificate unchanged.
    if (serial > s_maxExplicitSerial)
        Hux::throwError("Serial number must not be larger than 2147483647.");
    DCSAsn1IntegerPtr value(ASN1_INTEGER_new());
    if (!value || ASN1_INTEGER_set(value.get(), static_cast<long>(serial)) != 1)
        dcsThrowOpenSSLError("Setting x509 serial number (asn1) failed.");
    if (X509_set_serialNumber(x509, value.get()) != 1)
        dcsThrowOpenSSLError("Setting x509 serial number failed.");
    return std::to_string(serial);
}

void DCSCertificate::setNotValidBefore_x509(X509* x509, Hux::ZORMoment time) {
    DCSAsn1TimePtr value = asn1Time(time);
    if (X509_set1_notBefore(x509, value.get()) != 1)
        dcsThrowOpenSSLError("Setting begin of certificate's validity period failed.");
}

void DCSCertificate::setNotValidAfter_x509(X509* x509, Hux::ZORMoment time) {
    DCSAsn1TimePtr value = asn1Time(time);
    if (X509_set1_notAfter(x509, value.get()) != 1)
        dcsThrowOpenSSLError("Setting end of certificate's validity period failed.");
}

// Fills in this certificate from the subject names and key and signs it with the issuer's key. The
// steps are: checks, public key, dnQualifier, subject name, constraints and usage, issuer name,
// key identifiers, end date, signature, and finally reloading both names.
void DCSCertificate::sign(const DCSPrivateKey* subjectKey, const DCSCertificate* issuer,
                          const DCSPrivateKey* issuerKey, DCSCertType type) {
    // All checks come before the first change to the X509, so a refused call leaves it as it was.
    if (m_subject.getOrganizationName().empty())
        Hux::throwError("Set organization name first");
    if (m_subject.getOrganizationalUnitName().empty())
        Hux::throwError("Set organization unit name first");
    if (m_subject.getCommonName().empty())
        Hux::throwError("Set entity name first");
    if (!subjectKey || !subjectKey->getKey() || !issuer || !issuer->getX509() || !issuerKey ||
        !issuerKey->getKey())
        Hux::throwError("Invalid argument");
    // Every other type, NotDetermined included, is made an Intermediate.
    if (type != DCSCertType::Root && type != DCSCertType::Leaf)
        type = DCSCertType::Intermediate;

    // An issuer without room below it would give a negative path length, a certificate no
    // verifier accepts; refuse before anything changes.
    const int issuerPathLength = issuer->getPathLen();
    // Example: an issuer with path length 0 is refused here, while one with path length 1 yields
    // an intermediate with CA:false and pathlen:0.
    if (type == DCSCertType::Intermediate && issuerPathLength < 1)
        Hux::throwError("The issuer certificate cannot issue a certificate authority: its path length is " +
                        std::to_string(issuerPathLength) + ".");

    DCSLibManager::Scope libraries;
    X509* x = m_x509.get();

    if (X509_set_pubkey(x, subjectKey->getKey()) <= 0)
        dcsThrowOpenSSLError("Setting pubkey failed.");

    // Computed from the certificate once its public key is set; verify recomputes it the same way
    // and compares it with this subject entry.
    m_subject.setDnQualifier(calculateDnQualifier(x));
    DCSX509NamePtr subjectName(X509_NAME_new());
    if (!subjectName)
        dcsThrowOpenSSLError("Adding subject name to x509 failed.");
    // The entries are written in this order: dnQualifier, common name, organizational unit,
    // organization.
    addNameEntry(subjectName.get(), NID_dnQualifier, m_subject.getDnQualifier(),
                 "Adding dnQualifier entry to issuer name failed.");
    addNameEntry(subjectName.get(), NID_commonName, m_subject.getCommonName(),
                 "Adding common name entry to issuer name failed.");
    addNameEntry(subjectName.get(), NID_organizationalUnitName, m_subject.getOrganizationalUnitName(),
                 "Adding organizational unit name entry to issuer name failed.");
    addNameEntry(subjectName.get(), NID_organizationName, m_subject.getOrganizationName(),
                 "Adding organization name entry to issuer name failed.");
    if (X509_set_subject_name(x, subjectName.get()) != 1)
        dcsThrowOpenSSLError("Adding subject name to x509 failed.");

    X509V3_CTX context;
    // For a root, the context's issuer certificate is the certificate itself, so the extensions
    // built from the context refer to its own data.
    X509V3_set_ctx(&context, type == DCSCertType::Root ? x : issuer->getX509(), x, nullptr, nullptr, 0);

    std::string constraints;
    // A root allows five levels below it, and an intermediate allows one fewer than its issuer.
    // Example: issuer path length 5 gives "critical,CA:true,pathlen:4"; issuer path length 1 gives
    // "critical,CA:false,pathlen:0".
    if (type == DCSCertType::Root)
        constraints = "critical,CA:true,pathlen:5";
    else if (type == DCSCertType::Leaf)
        constraints = "critical,CA:false,pathlen:0";
    else
        constraints = std::string("critical,CA:") + (issuerPathLength == 1 ? "false" : "true") +
                      ",pathlen:" + std::to_string(issuerPathLength - 1);
    addExtension(x, &context, NID_basic_constraints, constraints,
                 "Setting x509v3 extensions basic constraints failed.",
                 "Adding extensions basic constraints to x509 failed.");
    // These usages match what verify demands: a leaf needs Digital Signature and Key Encipherment,
    // and a signer needs Certificate Sign.
    addExtension(x, &context, NID_key_usage,
                 type == DCSCertType::Leaf ? "digitalSignature,keyEncipherment,dataEncipherment"
                                           : "keyCertSign",
                 "Setting x509v3 key usage extension failed.", "Adding key usage extension to x509 failed.");

    // A root names itself as issuer; any other certificate takes its issuer's subject name.
    X509_NAME* issuerName =
        type == DCSCertType::Root ? subjectName.get() : X509_get_subject_name(issuer->getX509());
    if (!issuerName)
        dcsThrowOpenSSLError("Reading subject name ou of x509 failed.");
    if (X509_set_issuer_name(x, issuerName) != 1)
        dcsThrowOpenSSLError("Setting issuer name to x509 failed.");

    // Added after the issuer name is set, since for a root this certificate is also the context's
    // issuer.
    addExtension(x, &context, NID_subject_key_identifier, "hash",
                 "Setting x509v3 subject key identifier failed.",
                 "Adding extensions subject key identifier to x509 failed.");
    addExtension(x, &context, NID_authority_key_identifier, "issuer:always,keyid:always",
                 "Setting x509v3 authority key identifier failed.",
                 "Adding extensions authority key identifier to x509 failed.");

    if (type != DCSCertType::Root) {
        // Example: an issuer ending at T gives T minus 86400 seconds. A root keeps the end that
        // init set.
        setEnd(issuer->getEnd() - s_secondsPerDay);
        setNotValidAfter_x509(x, getEnd());
    }

    // SHA-256 with the issuer's key; verify's strict check expects "sha256WithRSAEncryption".
    if (X509_sign(x, issuerKey->getKey(), EVP_sha256()) <= 0)
        dcsThrowOpenSSLError("Signing x509 failed.");
    // A throw from here back to the public key step leaves the X509 changed while m_issuer, the
    // loaded subject and m_type stay as they were.
    if (X509_verify(x, issuerKey->getKey()) != 1)
        dcsThrowOpenSSLError("Verifying x509 failed.");

    // Both names are read back from what was written, so their one-line texts match the certificate.
    m_issuer.load(X509_get_issuer_name(x), true);
    m_subject.load(X509_get_subject_name(x), true);
    // The type is recorded only once signing and verification have succeeded.
    m_type = type;
}

} // namespace ZAzuvUdi
