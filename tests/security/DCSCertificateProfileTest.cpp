/*
 * Checks the certificate profile rules that verify applies, mainly through a table of deviant
 * certificates. Each row changes one field of a CertSpec, which CertificateFactory turns into a
 * certificate. The test then calls verify with the row's certificate type and lenient flag, and
 * compares the result code and the ordered findings with the row's expected ones. The remaining
 * tests cover a wrong DnQualifier, the validity period, a chain made by the factory, and two
 * sample PEM files, all of which must pass the strict check with an empty findings list.
 */
#include "security/DCSCertificate.h"

#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ZAzuvUdi;
using TestSupport::CertificateFactory;
using TestSupport::CertSpec;

namespace {

// The strict error text for a leaf whose CommonName yields no known role. Strict rows expect it
// with code -1; the lenient row expects the same text with code 1.
const std::string kRole = "At least one role must be specified in the CommonName of a leaf certificate.\n";
// The strict wording only. The lenient finding for the same deviation has a "Warning: " prefix and
// different wording, so that row spells out its own text.
const std::string kNotCritical = "Only the extensions \"Basic Constraints\", \"Key Usage\" and \"Authority "
                                 "Key Identifier\" allowed to be marked "
                                 "critical! \n";

// One row of the profile table. With an empty deviation, a default CertSpec passes as a leaf with
// code 0 and no findings, so each row's expectations come from its deviation alone.
struct ProfileCase {
    const char* name;
    // Mutates the default CertSpec before the factory builds the certificate. It may also change
    // the role the factory builds for.
    std::function<void(CertSpec&)> deviate;
    // The type passed to verify. NotDetermined makes verify work out the role itself, for example
    // from Basic Constraints.
    DCSCertType checkAs;
    // Not every error becomes a warning when lenient. The lenient basic-constraints row keeps a -1
    // finding beside its warning.
    bool lenient;
    // The code the table expects from verify. In every row it is -1 when any finding is -1, 1 when
    // all findings are 1, and 0 when there are none.
    int expectedCode;
    // Compared in order, so these pairs also fix the order in which verify reports findings.
    std::vector<std::pair<int, std::string>> expectedFindings;
};

std::vector<ProfileCase> profileCases() {
    using T = DCSCertType;
    // Returns its argument unchanged. It only marks rows whose certificate keeps the default leaf
    // role.
    const auto leafWith = [](std::function<void(CertSpec&)> f) { return f; };
    return {
        {"clean leaf", leafWith([](CertSpec&) {}), T::Leaf, false, 0, {}},
        {"leaf name without point, strict",
         leafWith([](CertSpec& s) { s.commonName = "SM device"; }),
         T::Leaf,
         false,
         -1,
         {{-1, kRole}}},
        {"leaf name without point, lenient",
         leafWith([](CertSpec& s) { s.commonName = "SM device"; }),
         T::Leaf,
         true,
         1,
         {{1, kRole}}},
        {"roles among other words",
         leafWith([](CertSpec& s) { s.commonName = "SM SPB.device.example"; }),
         T::Leaf,
         false,
         0,
         {}},
        {"unknown role",
         leafWith([](CertSpec& s) { s.commonName = "XX.device"; }),
         T::Leaf,
         false,
         -1,
         {{-1, kRole}}},
        {"point first",
         leafWith([](CertSpec& s) { s.commonName = ".SM device"; }),
         T::Leaf,
         false,
         -1,
         {{-1, kRole}}},
        {"own tool's role",
         leafWith([](CertSpec& s) { s.commonName = "VAVIV.app.id.example"; }),
         T::Leaf,
         false,
         0,
         {}},
        {"SHA-1 strict",
         leafWith([](CertSpec& s) { s.digest = "SHA1"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Error: The signature algorithm in the certificate must be \"sha256WithRSAEncryption\".\n"},
          {-1, "Error: The signature algorithm of the signature must be \"sha256WithRSAEncryption\".\n"}}},
        {"SHA-1 lenient", leafWith([](CertSpec& s) { s.digest = "SHA1"; }), T::Leaf, true, 0, {}},
        {"largest 64-bit serial",
         leafWith([](CertSpec& s) { s.serial = "18446744073709551615"; }),
         T::Leaf,
         false,
         0,
         {}},
        {"65-bit serial",
         leafWith([](CertSpec& s) { s.serial = "18446744073709551616"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Error: The serial number in the certificate is longer than 64 Bits.\n"}}},
        {"negative serial",
         leafWith([](CertSpec& s) { s.serial = "-5"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Error: The serial number in the certificate is negative.\n"}}},
        {"version 1",
         leafWith([](CertSpec& s) { s.version = 1; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Error: The version of the X.509 certificate must be 3.\n"}}},
        {"1024-bit key",
         leafWith([](CertSpec& s) { s.keyBits = 1024; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The \"Modulus\" must be \"2048\".\n"}}},
        {"exponent 3",
         leafWith([](CertSpec& s) { s.exponent = 3; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The \"Exponent\" must be \"65537\".\n"}}},
        {"critical subject key identifier, strict",
         leafWith([](CertSpec& s) { s.criticalSubjectKeyIdentifier = true; }),
         T::Leaf,
         false,
         -1,
         {{-1, kNotCritical}}},
        {"critical subject key identifier, lenient",
         leafWith([](CertSpec& s) { s.criticalSubjectKeyIdentifier = true; }),
         T::Leaf,
         true,
         1,
         {{1, "Warning: Only the extensions \"Basic Constraints\", \"Key Usage\" and \"Authority Key "
              "Identifier\" "
              "should to be marked critical! \n"}}},
        {"no authority key identifier",
         leafWith([](CertSpec& s) { s.authorityKeyIdentifier = false; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The field \"Authority Key Identifier\" is missing.\n"}}},
        {"leaf without key usage",
         leafWith([](CertSpec& s) { s.keyUsage = ""; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The field \"Key Usage\" is missing.\n"},
          {-1,
           "Leaf certificate is invalid, because the key usage does not contain \"Digital Signature\".\n"},
          {-1,
           "Leaf certificate is invalid, because the key usage does not contain \"Key Encipherment\".\n"}}},
        {"leaf without basic constraints, strict",
         leafWith([](CertSpec& s) { s.basicConstraints = ""; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The field \"Basic Constraint\" is missing.\n"},
          {-1, "Leaf certificate is invalid, because the certificate authority value in the basic constraint "
               "field "
               "is \"true\".\n"}}},
        {"leaf without basic constraints, lenient",
         leafWith([](CertSpec& s) { s.basicConstraints = ""; }),
         T::Leaf,
         true,
         -1,
         {{1, "Warning: The field \"Basic Constraint\" is missing.\n"},
          {-1, "Leaf certificate is invalid, because the certificate authority value in the basic constraint "
               "field "
               "is \"true\".\n"}}},
        {"leaf that may sign certificates and lists",
         leafWith([](CertSpec& s) { s.keyUsage = "digitalSignature,keyEncipherment,keyCertSign,cRLSign"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Leaf certificate is invalid, because the key usage does contain \"Certificate Sign\" and/or "
               "\"CRL "
               "Sign\".\n"}}},
        {"leaf that is an authority",
         leafWith([](CertSpec& s) { s.basicConstraints = "critical,CA:true,pathlen:2"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "Leaf certificate is invalid, because the certificate authority value in the basic constraint "
               "field "
               "is \"true\".\n"},
          {-1, "Leaf certificate is invalid, because the path length exists and is not 0. \n"}}},
        {"signer with more usages",
         [](CertSpec& s) {
             // Makes the factory build a signer certificate, so the signer key-usage rules apply
             // when it is checked as Intermediate.
             s.role = DCSCertType::Intermediate;
             s.keyUsage = "keyCertSign,cRLSign,digitalSignature";
         },
         T::Intermediate,
         false,
         -1,
         {{-1,
           "Signer certificate is invalid, because the key usage does contain more flags than \"Certificate "
           "Sign\" and \"CRL Sign\".\n"}}},
        {"signer with uncritical basic constraints",
         [](CertSpec& s) {
             // Keeps CA:true but drops "critical". The only expected finding is the criticality
             // rule for signer certificates.
             s.role = DCSCertType::Intermediate;
             s.basicConstraints = "CA:true,pathlen:2";
         },
         T::Intermediate,
         false,
         -1,
         {{-1, "In a signer certificate, the extension \"Basic Constraints\" must be marked critical! \n"}}},
        {"signer that is no authority",
         [](CertSpec& s) {
             // Critical but not an authority, so only the CA-value rule for signers fails.
             s.role = DCSCertType::Intermediate;
             s.basicConstraints = "critical,CA:false";
         },
         T::Intermediate,
         false,
         -1,
         {{-1, "Signer certificate is invalid, because the certificate authority value in the basic "
               "constraint field "
               "is not \"true\".\n"}}},
        // Without Basic Constraints the role cannot be found out, so the signer rules apply.
        {"undetermined role checked as signer",
         leafWith([](CertSpec& s) { s.basicConstraints = ""; }),
         T::NotDetermined,
         false,
         -1,
         {{-1, "In a signer certificate, the extension \"Basic Constraints\" must be marked critical! \n"},
          {-1, "The field \"Basic Constraint\" is missing.\n"},
          {-1,
           "Signer certificate is invalid, because the key usage does not contain \"Certificate Sign\".\n"},
          {-1,
           "Signer certificate is invalid, because the key usage does contain more flags than \"Certificate "
           "Sign\" and \"CRL Sign\".\n"},
          {-1, "Signer certificate is invalid, because the path length in the basic constraint field is "
               "negative.\n"},
          {-1, "Signer certificate is invalid, because the certificate authority value in the basic "
               "constraint field "
               "is not \"true\".\n"}}},
        {"clean root found out",
         [](CertSpec& s) { s.role = DCSCertType::Root; },
         T::NotDetermined,
         false,
         0,
         {}},
        {"missing subject unit",
         leafWith([](CertSpec& s) { s.organizationalUnit = ""; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The certificate is invalid, because the organization unit name in the Subject field is "
               "missing! \n"}}},
        {"missing issuer name",
         leafWith([](CertSpec& s) { s.issuerCommonName = ""; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The certificate is invalid, because the common name in the Issuer field is missing! \n"}}},
        {"organization differs from issuer's",
         leafWith([](CertSpec& s) { s.organization = "other.example"; }),
         T::Leaf,
         false,
         -1,
         {{-1, "The organization names in the issuer and subject fields are not identical! \n"}}},
        // The string type of the names is no rule of the profile.
        {"UTF8String names", leafWith([](CertSpec& s) { s.utf8Names = true; }), T::Leaf, false, 0, {}},
    };
}

// Joins each finding as "code message" into one string. It serves as failure output, so a mismatch
// shows the full findings list.
std::string describe(const std::vector<Hux::ZORRetVal>& findings) {
    std::string text;
    for (const auto& f : findings)
        text += std::to_string(f.getCode()) + " " + f.getMessage();
    return text;
}

} // namespace

// Runs every table row in one test. SCOPED_TRACE names the row in any failure.
TEST(DCSCertificateProfile, ReportsEveryFindingOfDeviantCertificates) {
    for (const ProfileCase& c : profileCases()) {
        SCOPED_TRACE(c.name);
        CertSpec spec;
        c.deviate(spec);
        const auto certificate = CertificateFactory::makeCertificate(spec);

        // Pre-filled with a stale -7 entry that no row expects. Every row therefore passes only if
        // verify replaces the list's contents instead of appending to them.
        std::vector<Hux::ZORRetVal> findings{Hux::ZORRetVal(-7, "left over")};
        const Hux::ZORRetVal result = certificate->verify(c.checkAs, c.lenient, &findings);

        std::vector<std::pair<int, std::string>> actual;
        std::string errors;
        std::string warnings;
        // Splits the findings by sign: codes below zero go to errors, all other codes to warnings.
        // This rebuilds the message verify is expected to return.
        for (const auto& f : findings) {
            actual.emplace_back(f.getCode(), f.getMessage());
            // Neither the findings nor the result may carry detail text.
            EXPECT_TRUE(f.getDetail().empty());
            (f.getCode() < 0 ? errors : warnings) += f.getMessage();
        }
        EXPECT_EQ(actual, c.expectedFindings) << describe(findings);
        EXPECT_EQ(result.getCode(), c.expectedCode);
        // The result message is all error texts, then all warning texts, each group in findings
        // order, or "ok.\n" when there are none. Example: the lenient basic-constraints row
        // reports the warning first, yet its message starts with the error text.
        EXPECT_EQ(result.getMessage(), actual.empty() ? "ok.\n" : errors + warnings);
        EXPECT_TRUE(result.getDetail().empty());
    }
}

// The message must quote both the calculated value and the one in the subject name.
TEST(DCSCertificateProfile, ReportsAWrongDnQualifierWithBothValues) {
    CertSpec spec;
    spec.dnQualifier = CertSpec::DnQualifier::Wrong;
    const auto certificate = CertificateFactory::makeCertificate(spec);
    // Computed with the same static function verify relies on, so the expected text matches
    // whatever the factory produced.
    const std::string computed = DCSCertificate::calculateDnQualifier(certificate->getX509());
    const std::string expected = "The certificate is invalid, because the calculated DnQualifier (\"" +
                                 computed + "\") is not equal to the subject name's DnQualifiers (\"" +
                                 certificate->getSubject().getDnQualifier() + "\").\n";
    // Guards the premise: a Wrong qualifier must differ from the calculated one, or the message
    // check would prove nothing.
    ASSERT_NE(computed, certificate->getSubject().getDnQualifier());

    std::vector<Hux::ZORRetVal> findings;
    // Strict: the mismatch is the only finding, with code -1.
    EXPECT_EQ(certificate->verify(DCSCertType::Leaf, false, &findings).getCode(), -1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].getMessage(), expected);
    // The same vector is reused and still holds one entry afterwards, which again shows that
    // verify replaces the contents. When lenient, the mismatch becomes code 1.
    EXPECT_EQ(certificate->verify(DCSCertType::Leaf, true, &findings).getCode(), 1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].getCode(), 1);
}

TEST(DCSCertificateProfile, ReportsCertificatesOutsideTheirPeriod) {
    CertSpec spec;
    // Offsets are in seconds, 86400 being one day: valid from ten days ago until yesterday, so
    // already expired.
    spec.notBeforeFromNow = -10 * 86400;
    spec.notAfterFromNow = -86400;
    std::vector<Hux::ZORRetVal> findings;
    const auto expired = CertificateFactory::makeCertificate(spec);
    EXPECT_EQ(expired->verify(DCSCertType::Leaf, false, &findings).getCode(), -1);
    ASSERT_EQ(findings.size(), 1u);
    // rfind with position 0 is a starts-with test. The date follows the prefix, so only the prefix
    // is compared.
    EXPECT_EQ(findings[0].getMessage().rfind("Validity expired on ", 0), 0u) << findings[0].getMessage();

    // Valid from tomorrow for nine days, so not yet valid. The findings vector is reused and must
    // again hold one entry.
    spec.notBeforeFromNow = 86400;
    spec.notAfterFromNow = 10 * 86400;
    const auto early = CertificateFactory::makeCertificate(spec);
    EXPECT_EQ(early->verify(DCSCertType::Leaf, false, &findings).getCode(), -1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].getMessage().rfind("Validity period only begins on ", 0), 0u)
        << findings[0].getMessage();
}

// Every certificate of a chain built by the factory must pass the strict check with no findings,
// its role worked out by verify.
TEST(DCSCertificateProfile, PassesAChainMadeByTheSystemStrictly) {
    const TestSupport::TestChain chain = CertificateFactory::makeChain();
    for (const DCSCertificate* certificate : {chain.root.get(), chain.intermediate.get(), chain.leaf.get()}) {
        std::vector<Hux::ZORRetVal> findings;
        // NotDetermined, so each certificate is judged by the role verify finds, not by the slot
        // it holds in the chain.
        const Hux::ZORRetVal result = certificate->verify(DCSCertType::NotDetermined, false, &findings);
        EXPECT_EQ(result.getCode(), 0) << certificate->getSubject().getOneLine() << "\n"
                                       << result.getMessage();
        EXPECT_EQ(result.getMessage(), "ok.\n");
        EXPECT_TRUE(findings.empty());
    }
}

// Both samples must pass; per the comment below, they differ in the string type of their names,
// which the profile does not judge.
TEST(DCSCertificateProfile, JudgesSampleCertificatesByTheirRulesNotTheirStringTypes) {
    // The same kind of root, once with PrintableString names and once with UTF8String names.
    REQUIRE_SHARED(good, "samples/libdcp/good_cert.pem");
    REQUIRE_SHARED(bad, "samples/libdcp/bad_cert.pem");
    for (const std::string& file : {good, bad}) {
        SCOPED_TRACE(file);
        const DCSCertificate certificate(file);
        // GTEST_SKIP returns from the test, so an invalid first file also skips the second one.
        if (certificate.isValid().isError())
            GTEST_SKIP() << "the sample certificates have expired";
        // A stale entry again: a passing verify must leave the list empty, not just add nothing.
        std::vector<Hux::ZORRetVal> findings{Hux::ZORRetVal(-7, "left over")};
        // The sample roots are checked strictly, with their role worked out by verify.
        const Hux::ZORRetVal result = certificate.verify(DCSCertType::NotDetermined, false, &findings);
        EXPECT_EQ(result.getCode(), 0) << result.getMessage();
        EXPECT_EQ(result.getMessage(), "ok.\n");
        EXPECT_TRUE(findings.empty()) << describe(findings);
    }
}
