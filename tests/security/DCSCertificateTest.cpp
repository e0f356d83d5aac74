/*
 * Tests how DCSCertificate loads certificates, the facts it reports, its time parsing, how it
 * compares one-line names, how it saves, and how it refuses bad input. Fixture tests share one
 * chain, built in SetUpTestSuite and deleted in TearDownTestSuite. Several tests check results
 * against the openssl command-line tool and skip when it is not installed. Tests on sample files
 * go through REQUIRE_SHARED, and small helpers load from memory, run openssl, trim output and
 * compare every fact of two certificates.
 */
#include "security/DCSCertificate.h"

#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ZAzuvUdi;
using TestSupport::CertificateFactory;

namespace {

using TestSupport::messageOf;

// Passes the string's raw bytes and length to the buffer constructor, so DER, PEM, trusted PEM or
// bare base64 held in memory can be loaded without a file.
std::unique_ptr<DCSCertificate> fromText(const std::string& text) {
    return std::make_unique<DCSCertificate>(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A nonzero exit is recorded as a non-fatal failure showing the command and its stderr, and stdout
// is still returned, so the calling test carries on.
std::string openssl(const QStringList& arguments, const std::string& input = {}) {
    const auto result = TestSupport::runCommand("openssl", arguments, input);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(' ').toStdString() << ": " << result.err;
    return result.out;
}

// Strips only trailing CR and LF, e.g. "subject=CN=x\r\n" becomes "subject=CN=x"; leading or inner
// whitespace is kept.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Two certificates count as alike only if names, dnQualifier, serial, validity, algorithm,
// extensions, type and thumbprint all match.
void expectSameFacts(const DCSCertificate& a, const DCSCertificate& b) {
    EXPECT_EQ(a.getSubject().getOneLine(), b.getSubject().getOneLine());
    EXPECT_EQ(a.getIssuer().getOneLine(), b.getIssuer().getOneLine());
    EXPECT_EQ(a.getSubject().getDnQualifier(), b.getSubject().getDnQualifier());
    EXPECT_EQ(a.getSerialNumber(), b.getSerialNumber());
    EXPECT_EQ(a.getBegin(), b.getBegin());
    EXPECT_EQ(a.getEnd(), b.getEnd());
    EXPECT_EQ(a.getSignatureAlgorithm(), b.getSignatureAlgorithm());
    EXPECT_EQ(a.getExtensions(), b.getExtensions());
    EXPECT_EQ(a.getType(), b.getType());
    EXPECT_EQ(a.calculateThumbprint(), b.calculateThumbprint());
}

class DCSCertificateTest : public ::testing::Test {
protected:
    // The chain is built once for the whole suite and freed after its last test.
    static void SetUpTestSuite() { s_chain = new TestSupport::TestChain(CertificateFactory::makeChain()); }
    static void TearDownTestSuite() { delete s_chain; }
    static TestSupport::TestChain* s_chain;
};
TestSupport::TestChain* DCSCertificateTest::s_chain = nullptr;

} // namespace

TEST_F(DCSCertificateTest, LoadsPemDerTrustedPemAndBareBase64Alike) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TestSupport::TempDir dir;
    const auto files = CertificateFactory::writeChain(*s_chain, dir.path(), "pw");
    const DCSCertificate pem(files.leaf);
    EXPECT_EQ(pem.getOriginalFileName(), files.leaf);

    // Re-encodes the same leaf with openssl as DER and as a trusted certificate, so all forms
    // carry identical content.
    const std::string der = openssl({"x509", "-in", QString::fromStdString(files.leaf), "-outform", "DER"});
    const std::string trusted = openssl({"x509", "-in", QString::fromStdString(files.leaf), "-trustout"});
    // Guards that the trusted form really uses a different PEM header, otherwise the loop below
    // would test plain PEM twice.
    ASSERT_NE(trusted.find("BEGIN TRUSTED CERTIFICATE"), std::string::npos);
    const std::string body = pem.toBase64();

    for (const std::string* text : {&der, &trusted, &body}) {
        // The first 40 characters identify which of the three forms failed.
        SCOPED_TRACE(text->substr(0, 40));
        expectSameFacts(*fromText(*text), pem);
    }
}

TEST_F(DCSCertificateTest, FactsAgreeWithTheOpensslTool) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TestSupport::TempDir dir;
    const auto files = CertificateFactory::writeChain(*s_chain, dir.path(), "pw");
    const QString leaf = QString::fromStdString(files.leaf);
    const DCSCertificate& certificate = *s_chain->leaf;

    // RFC2253 makes openssl print the comma-separated form that getOneLine is expected to produce,
    // after a "subject=" or "issuer=" prefix.
    EXPECT_EQ("subject=" + certificate.getSubject().getOneLine(),
              trimmed(openssl({"x509", "-in", leaf, "-noout", "-subject", "-nameopt", "RFC2253"})));
    EXPECT_EQ("issuer=" + certificate.getIssuer().getOneLine(),
              trimmed(openssl({"x509", "-in", leaf, "-noout", "-issuer", "-nameopt", "RFC2253"})));

    // openssl prints "serial=" and hex digits; substr(7) drops that seven-character prefix.
    const std::string serialHex = trimmed(openssl({"x509", "-in", leaf, "-noout", "-serial"})).substr(7);
    BIGNUM* serial = nullptr;
    // BN_hex2bn returns the count of hex digits read, so a positive value means the serial parsed;
    // it is then turned to decimal, e.g. hex "1F" becomes "31", which getSerialNumber must equal.
    ASSERT_GT(BN_hex2bn(&serial, serialHex.c_str()), 0);
    char* decimal = BN_bn2dec(serial);
    EXPECT_EQ(certificate.getSerialNumber(), decimal);
    OPENSSL_free(decimal);
    BN_free(serial);

    // dnQualifier: SHA-1 of the PKCS #1 public key.
    const std::string publicKey = openssl({"x509", "-in", leaf, "-noout", "-pubkey"});
    // Converts the SubjectPublicKeyInfo to a PKCS #1 RSAPublicKey in DER, so the digest covers
    // only that structure.
    const std::string pkcs1 = openssl({"rsa", "-pubin", "-RSAPublicKey_out", "-outform", "DER"}, publicKey);
    const std::string keyDigest = openssl({"dgst", "-sha1", "-binary"}, pkcs1);
    // base64 -A keeps the output on one line, matching the single-line dnQualifier.
    EXPECT_EQ(certificate.getSubject().getDnQualifier(), trimmed(openssl({"base64", "-A"}, keyDigest)));

    // Thumbprint: SHA-1 of the signed part, the first element inside the certificate.
    const std::string structure = openssl({"asn1parse", "-in", leaf});
    // The first asn1parse line describes the outer certificate SEQUENCE; the second line describes
    // its first element, the signed part.
    const auto second = structure.find("\n") + 1;
    const auto headerAt = structure.find("hl=", second);
    // The search starts after "hl=" because that text itself contains "l=".
    const auto lengthAt = structure.find("l=", headerAt + 3);
    const int header = std::stoi(structure.substr(headerAt + 3));
    const int length = std::stoi(structure.substr(lengthAt + 2));
    const QString tbsFile = QString::fromStdString(dir.file("tbs.der"));
    // Offset 4 skips the outer tag and its two-byte long-form length, the header size for contents
    // of 256 to 65535 bytes; header plus length covers the whole signed part, e.g. hl=4 and l=1000
    // give 1004 bytes.
    openssl({"asn1parse", "-in", leaf, "-offset", "4", "-length", QString::number(header + length), "-noout",
             "-out", tbsFile});
    const std::string tbsDigest = openssl({"dgst", "-sha1", "-binary", tbsFile});
    EXPECT_EQ(certificate.calculateThumbprint(), trimmed(openssl({"base64", "-A"}, tbsDigest)));
}

TEST(DCSCertificate, ThumbprintsAndDnQualifiersOfSampleCertificates) {
    REQUIRE_SHARED(chainFile, "samples/libdcp/certificate_chain");
    REQUIRE_SHARED(leafFile, "samples/libdcp/ref-crypt/leaf.signed.pem");
    // Expected thumbprints and dnQualifiers are fixed values for these sample files.
    const DCSCertificate root(chainFile); // the file's first certificate
    EXPECT_EQ(root.calculateThumbprint(), "ZkuGaFohDNYzXVVoLfKxOaa0ceg=");
    EXPECT_TRUE(root.isRoot());

    DCSCertificate leaf(leafFile);
    EXPECT_EQ(leaf.calculateThumbprint(), "ooMT95mSkhHzxx14ujbMSyQxFf8=");
    EXPECT_EQ(leaf.getSubject().getDnQualifier(), "1u9TlD4x32jl1c+kSIKukb7ZZqA=");
    // The dnQualifier stored in the subject must equal the one computed from the public key.
    EXPECT_EQ(leaf.calculateDnQualifier(), "1u9TlD4x32jl1c+kSIKukb7ZZqA=");
    EXPECT_TRUE(leaf.isLeaf());
    EXPECT_EQ(leaf.getKeySize(), 2048);
    EXPECT_EQ(leaf.getExponent(), 65537);
    EXPECT_EQ(leaf.getPublicKeyAlgorithm(), "rsaEncryption");
    EXPECT_EQ(leaf.getVersion(), 3);
}

TEST(DCSCertificate, SampleDerAndPemFilesAndInteropDetection) {
    REQUIRE_SHARED(
        der, "samples/digital_cinema_tools/kdm/vincentb/dolby-601704/cert_Dolby256-CAT862-511733.der.crt");
    REQUIRE_SHARED(
        pem, "samples/digital_cinema_tools/kdm/vincentb/dolby-601704/cert_Dolby256-CAT862-511733.pem.crt");
    REQUIRE_SHARED(sha1,
                   "samples/digital_cinema_tools/kdm/vincentb/doremi208711/dcp2000-208711.cert.sha1.pem");
    REQUIRE_SHARED(sha256,
                   "samples/digital_cinema_tools/kdm/vincentb/doremi208711/dcp2000-208711.cert.sha256.pem");
    // A DER file and a PEM file of one certificate must report identical facts.
    expectSameFacts(DCSCertificate(der), DCSCertificate(pem));
    // isInterOp is expected true for the sample named as SHA-1 and false for the one named as
    // SHA-256.
    EXPECT_TRUE(DCSCertificate(sha1).isInterOp());
    EXPECT_FALSE(DCSCertificate(sha256).isInterOp());
}

TEST(DCSCertificate, ReadsUtcAndGeneralizedTimes) {
    struct Case {
        const char* text;
        std::optional<long long> seconds;
    };
    const Case cases[] = {
        {"491231235959Z", 2524607999LL},   // UTCTime before 50: 2049
        {"500101000000Z", -631152000LL},   // 50 and above: 1950
        {"20300615120030Z", 1907755230LL}, // GeneralizedTime with seconds
        {"7001010000Z", 0LL},              // no seconds
        {"700101000", std::nullopt},       // too short
        {"701301000000Z", std::nullopt},   // month 13
        {"70010100x0Z", std::nullopt},     // not a digit
    };
    // Malformed text yields nullopt rather than a time; "7001010000Z" has no seconds field and
    // still reads as 0, the epoch.
    for (const Case& c : cases)
        EXPECT_EQ(DCSCertificate::asn1TimeToSeconds(c.text), c.seconds) << c.text;
    // 2106-02-07 06:28:16 UTC is 4294967296 seconds, one past the unsigned 32-bit maximum, so both
    // it and unparseable text give 0xFFFFFFFF.
    EXPECT_EQ(DCSCertificate::asn1TimeToMoment("21060207062816Z"), 0xFFFFFFFFu);
    EXPECT_EQ(DCSCertificate::asn1TimeToMoment("bad"), 0xFFFFFFFFu);
}

TEST(DCSCertificate, ComparesOneLineNamesInAnyOrder) {
    DCSCertificateInfo info;
    info.setOneLine("CN=a,O=b");
    // Components may come in any order, but values compare case-sensitively and every component
    // must be present.
    EXPECT_TRUE(info.equals("O=b,CN=a", false));
    EXPECT_FALSE(info.equals("O=b,CN=A", false));
    EXPECT_FALSE(info.equals("O=b", false));
    // The stored value holds an escaped comma; it matches the unescaped "CN=a,b" only when the
    // second argument is true.
    info.setOneLine("CN=a\\,b");
    EXPECT_TRUE(info.equals("CN=a,b", true));
    EXPECT_FALSE(info.equals("CN=a,b", false));
}

TEST(DCSCertificate, WithoutBasicConstraintsIsNoAuthority) {
    TestSupport::CertSpec spec;
    spec.basicConstraints = "";
    // An empty basicConstraints spec yields a certificate without that extension, so it reports
    // path length -1, content authority code 1 and no determinable type.
    const auto certificate = CertificateFactory::makeCertificate(spec);
    EXPECT_EQ(certificate->getPathLen(), -1);
    EXPECT_EQ(certificate->getContentAuthorityValue().getCode(), 1);
    EXPECT_EQ(certificate->getContentAuthorityValue().getMessage(), "Content Authority value not defined.");
    EXPECT_EQ(certificate->findOutCertType(), DCSCertType::NotDetermined);
}

TEST_F(DCSCertificateTest, SavesPemAndBareBody) {
    TestSupport::TempDir dir;
    const DCSCertificate& leaf = *s_chain->leaf;
    const std::string body = leaf.toBase64();
    EXPECT_EQ(body.find("-----"), std::string::npos);
    EXPECT_NE(body.front(), '\n');
    EXPECT_NE(body.back(), '\n');
    // The bare body has no PEM tags and no outer newlines, and its lines break every 64
    // characters, so the first newline sits at index 64.
    EXPECT_EQ(body.find("\n"), 64u);

    const std::string path = dir.file("sub/leaf.pem");
    // save returns the byte count written and creates the missing "sub" folder.
    const long size = leaf.save(path, DCSCertFormat::PEM);
    EXPECT_EQ(size, static_cast<long>(TestSupport::readFile(path).size()));
    // The saved PEM is the tagged body followed by one extra newline.
    EXPECT_EQ(TestSupport::readFile(path), DCSCertificate::addTags(body + "\n") + "\n");
    expectSameFacts(DCSCertificate(path), leaf);

    const std::string other = dir.file("other/leaf.txt");
    // An unsupported format still creates the target folder but writes no file.
    EXPECT_EQ(messageOf([&] { leaf.save(other, DCSCertFormat::PEMBody); }), "Format not yet supported.");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("other")));
    EXPECT_FALSE(std::filesystem::exists(other));

    EXPECT_NE(DCSCertificate::stringToKey(body), nullptr);
}

TEST(DCSCertificate, RefusesWhatIsNoCertificate) {
    TestSupport::TempDir dir;
    EXPECT_EQ(messageOf([] { DCSCertificate c(nullptr, 0); }), "Invalid argument");
    // rfind with position 0 checks only that the message starts with this prefix.
    EXPECT_EQ(messageOf([] { fromText("not a certificate"); }).rfind("Loading certificate failed.\n", 0), 0u);

    const std::string huge = dir.file("huge.pem");
    // 2 MiB of text exceeds the loader's size limit; only the "larger than" wording is checked.
    TestSupport::writeFile(huge, std::string(2 * 1024 * 1024, 'A'));
    EXPECT_NE(messageOf([&] { DCSCertificate c(huge); }).find("larger than"), std::string::npos);
    EXPECT_EQ(messageOf([&] { DCSCertificate c(dir.file("missing.pem")); }),
              "Opening file \"" + dir.file("missing.pem") + "\" failed. The file does not exist.");
    // Neither a folder nor a FIFO without a writer is read, and the FIFO is not waited on.
    const std::string fifo = dir.file("fifo.pem");
    // A FIFO with no writer would block any reader that opened it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [notAFile, kind] : {std::pair{dir.path(), "folder"}, std::pair{fifo, "FIFO"}})
        EXPECT_EQ(messageOf([&] { DCSCertificate c(notAFile); }),
                  "Opening file \"" + notAFile + "\" failed. It is a " + kind + ", not a regular file.");
}
