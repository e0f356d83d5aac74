// The digital-cinema certificate profile check.
#include "security/DCSCertificate.h"

#include "foundation/ZORString.h"

#include <strings.h>

namespace ZAzuvUdi {

namespace {

const char* const s_sha256WithRSA = "sha256WithRSAEncryption";
const char* const s_maxSerial = "18446744073709551615";
// Split at ';' by hasLeafRole.
const char* const s_leafRoles = "TMS;SM;SPB;MDI;MDA;MDS;PR;LE;LD;FMI;FMA;CS";
// The role of this tool's own leaf certificates, which the standard list lacks.
const char* const s_ownLeafRole = "VAVIV";

// Case-insensitive comparison through POSIX strcasecmp.
bool equalsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Every separator yields a piece, empty ones included: "a;;b" gives "a", "", "b", and an empty
// text gives one empty piece.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + 1;
    }
}

// The roles are the space-separated words before the first '.', matched case-sensitively against
// the standard list plus the tool's own role. Example: "SM PR.unit" gives "SM" and "PR" and
// passes. A name without a '.', or one that starts with '.', has no role.
bool hasLeafRole(const std::string& commonName) {
    const auto point = commonName.find('.');
    if (point == std::string::npos || point == 0)
        return false;
    std::vector<std::string> roles = splitAt(s_leafRoles, ';');
    roles.push_back(s_ownLeafRole);
    for (const std::string& word : splitAt(commonName.substr(0, point), ' '))
        for (const std::string& role : roles)
            if (word == role)
                return true;
    return false;
}

// Each finding is kept both as a list entry (code -1 for an error, 1 for a warning) and appended
// to one running text per kind.
class Findings {
public:
    Findings(bool lenient) : m_lenient(lenient) {}

    void error(const std::string& message) {
        m_list.emplace_back(-1, message, "");
        m_errors += message;
    }
    void warning(const std::string& message) {
        m_list.emplace_back(1, message, "");
        m_warnings += message;
    }
    // Lenient checks only warn about what strict checks refuse.
    void lenientWarning(const std::string& warningText, const std::string& errorText) {
        if (m_lenient)
            warning(warningText);
        else
            error(errorText);
    }

    // Errors come first with any warnings appended, under code -1. Warnings alone give code 1, and
    // no finding at all gives 0 with "ok.".
    Hux::ZORRetVal result() const {
        if (!m_errors.empty())
            return Hux::ZORRetVal(-1, m_errors + m_warnings, "");
        if (!m_warnings.empty())
            return Hux::ZORRetVal(1, m_warnings, "");
        return Hux::ZORRetVal(0, "ok.\n", "");
    }
    // Returned by reference so that verify can move the list out.
    std::vector<Hux::ZORRetVal>& list() { return m_list; }

private:
    bool m_lenient;
    std::string m_errors;
    std::string m_warnings;
    std::vector<Hux::ZORRetVal> m_list;
};

} // namespace

// Checks the certificate against the digital-cinema profile, collecting every finding rather than
// stopping at the first. Lenient mode turns some errors into warnings and skips the
// signature-algorithm checks.
Hux::ZORRetVal DCSCertificate::verify(DCSCertType type, bool lenient,
                                      std::vector<Hux::ZORRetVal>* findingsOut) const {
    // The findings always describe this check alone, also when it ends early.
    if (findingsOut)
        findingsOut->clear();
    Findings findings(lenient);
    X509* x = m_x509.get();

    // Every type but Leaf, Root included, is checked as a signer.
    if (type == DCSCertType::NotDetermined)
        type = findOutCertType();
    const bool leaf = type == DCSCertType::Leaf;
    const bool signer = !leaf;

    if (m_version != 3)
        findings.error("Error: The version of the X.509 certificate must be 3.\n");
    if (m_issuer.getOneLine().empty())
        findings.error("Error: The certificate must have an Issuer.\n");
    if (m_subject.getOneLine().empty())
        findings.error("Error: The certificate must have a Subject.\n");
    // Lenient mode skips both algorithm checks altogether, not even warning.
    if (!lenient) {
        if (!equalsNoCase(m_signatureAlgorithmInCertificate, s_sha256WithRSA))
            findings.error(
                "Error: The signature algorithm in the certificate must be \"sha256WithRSAEncryption\".\n");
        if (!equalsNoCase(m_signatureAlgorithm, s_sha256WithRSA))
            findings.error(
                "Error: The signature algorithm of the signature must be \"sha256WithRSAEncryption\".\n");
    }
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, x);
    if (!signature || ASN1_STRING_length(signature) <= 0)
        findings.error("Error: The signature value field is empty.\n");

    BIGNUM* parsed = nullptr;
    // A serial that cannot be parsed ends the check at once; findingsOut then stays empty, since
    // it was cleared above.
    if (BN_dec2bn(&parsed, m_serialNumber.c_str()) == 0 || !parsed)
        return Hux::ZORRetVal(-1, "Could not allocate bignum serial number.", "");
    DCSBignumPtr serial(parsed);
    if (BN_is_negative(serial.get()))
        findings.error("Error: The serial number in the certificate is negative.\n");
    parsed = nullptr;
    if (BN_dec2bn(&parsed, s_maxSerial) == 0 || !parsed)
        return Hux::ZORRetVal(-1, "Could not allocate bignum max serial number.", "");
    DCSBignumPtr maxSerial(parsed);
    // The maximum is 2^64-1, so anything longer than 64 bits is refused.
    if (BN_cmp(serial.get(), maxSerial.get()) > 0)
        findings.error("Error: The serial number in the certificate is longer than 64 Bits.\n");

    if (!equalsNoCase(m_publicKeyAlgorithm, "rsaEncryption"))
        findings.error("The \"Public Key Algorithm\" must be \"rsaEncryption\".\n");
    // The exponent and key size must match exactly; no other value is accepted even when lenient.
    if (m_exponent != 65537)
        findings.error("The \"Exponent\" must be \"65537\".\n");
    if (m_keySize != 2048)
        findings.error("The \"Modulus\" must be \"2048\".\n");

    // Only an error from isValid counts; its message is taken as one finding.
    const Hux::ZORRetVal valid = isValid();
    if (valid.isError())
        findings.error(valid.getMessage());

    bool haveAuthorityKeyIdentifier = false;
    bool haveKeyUsage = false;
    bool haveBasicConstraints = false;
    bool basicConstraintsCritical = false;
    // A critical value of 255 counts as critical. Each other extension marked so adds its own
    // finding, so the same finding can repeat.
    for (const auto& [name, critical] : m_extensions) {
        const bool basicConstraints = equalsNoCase(name, "X509v3 Basic Constraints");
        const bool keyUsage = equalsNoCase(name, "X509v3 Key Usage");
        const bool authorityKeyIdentifier = equalsNoCase(name, "X509v3 Authority Key Identifier");
        if (!basicConstraints && !keyUsage && !authorityKeyIdentifier && critical == 255)
            findings.lenientWarning(
                "Warning: Only the extensions \"Basic Constraints\", \"Key Usage\" and \"Authority "
                "Key Identifier\" should to be marked critical! \n",
                "Only the extensions \"Basic Constraints\", \"Key Usage\" and \"Authority Key "
                "Identifier\" allowed to be marked critical! \n");
        haveAuthorityKeyIdentifier = haveAuthorityKeyIdentifier || authorityKeyIdentifier;
        haveKeyUsage = haveKeyUsage || keyUsage;
        if (basicConstraints) {
            haveBasicConstraints = true;
            // If Basic Constraints appears more than once, the last entry decides criticality.
            basicConstraintsCritical = critical == 255;
        }
    }
    // A missing Basic Constraints also triggers this finding, in addition to the missing-field
    // finding below.
    if (signer && !basicConstraintsCritical)
        findings.lenientWarning(
            "Warning: In a signer certificate, the extension \"Basic Constraints\" must be marked critical! "
            "\n",
            "In a signer certificate, the extension \"Basic Constraints\" must be marked critical! \n");
    if (!haveAuthorityKeyIdentifier)
        findings.lenientWarning("Warning: The field \"Authority Key Identifier\" is missing.\n",
                                "The field \"Authority Key Identifier\" is missing.\n");
    if (!haveKeyUsage)
        findings.lenientWarning("Warning: The field \"Key Usage\" is missing.\n",
                                "The field \"Key Usage\" is missing.\n");
    if (!haveBasicConstraints)
        findings.lenientWarning("Warning: The field \"Basic Constraint\" is missing.\n",
                                "The field \"Basic Constraint\" is missing.\n");

    // hasUsage matches names case-sensitively, while the loops below compare them without regard
    // to case.
    const std::vector<std::string> keyUsage = getKeyUsage();
    const auto hasUsage = [&keyUsage](const char* usage) {
        for (const auto& name : keyUsage)
            if (name == usage)
                return true;
        return false;
    };
    // A leaf passes only when this code is -1 and a signer only when it is 0; both checks are
    // errors even when lenient.
    const Hux::ZORRetVal ca = getContentAuthorityValue();
    if (leaf) {
        if (!hasUsage("Digital Signature"))
            findings.lenientWarning("Warning: Key usage does not contain \"Digital Signature\".\n",
                                    "Leaf certificate is invalid, because the key usage does not contain "
                                    "\"Digital Signature\".\n");
        if (!hasUsage("Key Encipherment"))
            findings.lenientWarning("Warning: Key usage does not contain \"Key Encipherment\".\n",
                                    "Leaf certificate is invalid, because the key usage does not contain "
                                    "\"Key Encipherment\".\n");
        // At most one finding, however many forbidden usages are present.
        for (const auto& name : keyUsage) {
            if (equalsNoCase(name, "Certificate Sign") || equalsNoCase(name, "CRL Sign")) {
                findings.lenientWarning(
                    "Warning: Key usage does contain \"Certificate Sign\" and/or \"CRL Sign\".\n",
                    "Leaf certificate is invalid, because the key usage does contain "
                    "\"Certificate Sign\" and/or \"CRL Sign\".\n");
                break;
            }
        }
        if (ca.getCode() != -1)
            findings.error(
                "Leaf certificate is invalid, because the certificate authority value in the basic "
                "constraint field is \"true\".\n");
        // The path length is checked only when Basic Constraints is present.
        if (haveBasicConstraints && getPathLen() != 0)
            findings.error("Leaf certificate is invalid, because the path length exists and is not 0. \n");
    } else {
        if (!hasUsage("Certificate Sign"))
            findings.lenientWarning("Warning: Key usage does not contain \"Certificate Sign\".\n",
                                    "Signer certificate is invalid, because the key usage does not contain "
                                    "\"Certificate Sign\".\n");
        // Any usage besides those two gives a single finding, e.g. Certificate Sign together with
        // Digital Signature.
        for (const auto& name : keyUsage) {
            if (!equalsNoCase(name, "Certificate Sign") && !equalsNoCase(name, "CRL Sign")) {
                findings.lenientWarning(
                    "Warning: Key usage does contain more flags than \"Certificate Sign\" and \"CRL "
                    "Sign\".\n",
                    "Signer certificate is invalid, because the key usage does contain more flags than "
                    "\"Certificate Sign\" and \"CRL Sign\".\n");
                break;
            }
        }
        // A missing Basic Constraints gives the same message as a negative path length.
        if (!haveBasicConstraints || getPathLen() < 0)
            findings.error(
                "Signer certificate is invalid, because the path length in the basic constraint field is "
                "negative.\n");
        if (ca.getCode() != 0)
            findings.error(
                "Signer certificate is invalid, because the certificate authority value in the basic "
                "constraint field is not \"true\".\n");
    }

    // Recomputed as sign computed it when it wrote the subject's entry.
    const std::string dnQualifier = calculateDnQualifier(x);
    if (dnQualifier != m_subject.getDnQualifier()) {
        const std::string message = "The certificate is invalid, because the calculated DnQualifier (\"" +
                                    dnQualifier + "\") is not equal to the subject name's DnQualifiers (\"" +
                                    Hux::ZORString::printableName(m_subject.getDnQualifier()) + "\").\n";
        if (lenient)
            findings.warning(message);
        else
            findings.error(message);
    }

    const bool sameDnQualifier = m_issuer.getDnQualifier() == m_subject.getDnQualifier();
    if (type == DCSCertType::Root) {
        // Strict mode takes a matching dnQualifier as self-signed, while lenient mode requires the
        // whole one-line texts to be equal. A non-root with matching dnQualifiers is an error in
        // both modes.
        const bool selfSigned = lenient ? m_issuer.getOneLine() == m_subject.getOneLine() : sameDnQualifier;
        if (!selfSigned)
            findings.error("The root certificate is invalid, because the subject name's and issuer name's "
                           "DnQualifiers are not identical. A root certificate must be self-signed.\n");
    } else if (sameDnQualifier) {
        findings.error(
            "The certificate is invalid, because the subject name's and issuer name's DnQualifiers are "
            "identical. A non-root certificate must not be self-signed.\n");
    }

    // The name fields are required in both modes.
    if (m_issuer.getCommonName().empty())
        findings.error(
            "The certificate is invalid, because the common name in the Issuer field is missing! \n");
    if (m_issuer.getOrganizationName().empty())
        findings.error(
            "The certificate is invalid, because the organization name in the Issuer field is missing! \n");
    if (m_issuer.getOrganizationalUnitName().empty())
        findings.error("The certificate is invalid, because the organization unit name in the Issuer field "
                       "is missing! \n");
    if (m_subject.getCommonName().empty())
        findings.error(
            "The certificate is invalid, because the common name in the Subject field is missing! \n");
    if (m_subject.getOrganizationName().empty())
        findings.error(
            "The certificate is invalid, because the organization name in the Subject field is missing! \n");
    if (m_subject.getOrganizationalUnitName().empty())
        findings.error("The certificate is invalid, because the organization unit name in the Subject field "
                       "is missing! \n");
    // Compared exactly, including case.
    if (m_issuer.getOrganizationName() != m_subject.getOrganizationName())
        findings.error("The organization names in the issuer and subject fields are not identical! \n");

    // Both texts are the same, so lenient mode changes only the severity.
    if (leaf && !hasLeafRole(m_subject.getCommonName()))
        findings.lenientWarning(
            "At least one role must be specified in the CommonName of a leaf certificate.\n",
            "At least one role must be specified in the CommonName of a leaf certificate.\n");

    // findingsOut is filled only here, at the end. Moving the list out leaves the running texts
    // that result reads untouched.
    if (findingsOut)
        *findingsOut = std::move(findings.list());
    return findings.result();
}

} // namespace ZAzuvUdi
