/*
 * Tests how DCSCertificate::sign creates certificates: roles, path lengths, key usage, signature
 * algorithm, validity spans, subject names, serial numbers and the signature links between levels.
 * A fixture builds one chain with CertificateFactory::makeChain before its tests, shares it
 * read-only and deletes it afterwards. Other tests make their own certificates, signing every
 * level with one key. Results are checked in memory, after a PEM round trip, and, where installed,
 * with the openssl verify command.
 */
#include "security/DCSCertificate.h"

#include "security/DCSPrivateKey.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace ZAzuvUdi;
using TestSupport::CertificateFactory;

namespace {

// One day in seconds; each level's end time lies exactly this far before its issuer's.
constexpr Hux::ZORMoment kDay = 24 * 60 * 60;

using TestSupport::messageOf;

// Builds a subject with CN, OU and O set. An empty argument leaves that entry empty, so a test can
// omit one.
DCSCertificateInfo names(const std::string& commonName, const std::string& unit = "units.example",
                         const std::string& organization = "example") {
    DCSCertificateInfo info;
    info.setCommonName(commonName);
    info.setOrganizationalUnitName(unit);
    info.setOrganizationName(organization);
    return info;
}

// Round trip through PEM, so checks see the decoded certificate rather than the object that was
// signed.
std::unique_ptr<DCSCertificate> reloaded(const DCSCertificate& certificate) {
    std::vector<unsigned char> pem;
    certificate.save(pem, DCSCertFormat::PEM);
    return std::make_unique<DCSCertificate>(pem.data(), pem.size());
}

class DCSCertificateCreationTest : public ::testing::Test {
protected:
    // The chain is created in SetUpTestSuite and freed in TearDownTestSuite, so every test of the
    // fixture shares it and must not change it.
    static void SetUpTestSuite() { s_chain = new TestSupport::TestChain(CertificateFactory::makeChain()); }
    static void TearDownTestSuite() { delete s_chain; }
    static TestSupport::TestChain* s_chain;
};
TestSupport::TestChain* DCSCertificateCreationTest::s_chain = nullptr;

} // namespace

TEST_F(DCSCertificateCreationTest, MakesARootIntermediateAndLeafThatFindTheirRoles) {
    const DCSCertificate& root = *s_chain->root;
    const DCSCertificate& intermediate = *s_chain->intermediate;
    const DCSCertificate& leaf = *s_chain->leaf;

    EXPECT_EQ(root.getType(), DCSCertType::Root);
    EXPECT_EQ(intermediate.getType(), DCSCertType::Intermediate);
    EXPECT_EQ(leaf.getType(), DCSCertType::Leaf);
    // The path length drops by one per level, from 5 at the root to 4 at the intermediate, and the
    // leaf gets 0.
    EXPECT_EQ(root.getPathLen(), 5);
    EXPECT_EQ(intermediate.getPathLen(), 4);
    EXPECT_EQ(leaf.getPathLen(), 0);
    // The leaf gets code -1 here, as does the final authority in the path-length test.
    EXPECT_EQ(leaf.getContentAuthorityValue().getCode(), -1);
    EXPECT_EQ(root.getKeyUsage(), std::vector<std::string>{"Certificate Sign"});
    EXPECT_EQ(leaf.getKeyUsage(),
              (std::vector<std::string>{"Digital Signature", "Key Encipherment", "Data Encipherment"}));
    // getExtensions maps each extension's printed name to a number; these are the values this leaf
    // yields.
    EXPECT_EQ(leaf.getExtensions().at("X509v3 Basic Constraints"), 255);
    EXPECT_EQ(leaf.getExtensions().at("X509v3 Key Usage"), -1);
    EXPECT_EQ(leaf.getSignatureAlgorithm(), "sha256WithRSAEncryption");
    EXPECT_EQ(leaf.getVersion(), 3);

    // A correct issuer gives 0, a self-signed root verifies against itself, the reversed pair
    // gives -2, and an issuer two levels up gives "No valid signature".
    EXPECT_EQ(DCSCertificate::verifySignature(&leaf, &intermediate).getCode(), 0);
    EXPECT_EQ(DCSCertificate::verifySignature(&intermediate, &root).getMessage(), "dc1 is signed by dc2.\n");
    EXPECT_EQ(DCSCertificate::verifySignature(&root, &root).getCode(), 0);
    EXPECT_EQ(DCSCertificate::verifySignature(&intermediate, &leaf).getCode(), -2);
    EXPECT_EQ(DCSCertificate::verifySignature(&leaf, &root).getMessage(), "No valid signature");
    EXPECT_TRUE(leaf.wasIssuedBy(&intermediate));
    EXPECT_FALSE(leaf.wasIssuedBy(&root));
    // checkPrivateKey accepts only the key that matches the certificate's public key.
    EXPECT_TRUE(leaf.checkPrivateKey(s_chain->leafKey.get()));
    EXPECT_FALSE(leaf.checkPrivateKey(s_chain->rootKey.get()));

    // Ten years of calendar days in local time: across a daylight-saving change not 3650 x 86400 s.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(root.getBegin()).addDays(3650).toSecsSinceEpoch(),
              static_cast<qint64>(root.getEnd()));
    // Each level ends one day before its issuer, so a child never outlives its signer.
    EXPECT_EQ(intermediate.getEnd(), root.getEnd() - kDay);
    EXPECT_EQ(leaf.getEnd(), intermediate.getEnd() - kDay);
    // Entries in the order dnQualifier, CN, OU, O; RFC 2253 prints them last first and escapes
    // the "+" that a Base64 dnQualifier may hold.
    std::string escapedQualifier;
    for (const char c : leaf.getSubject().getDnQualifier()) {
        if (c == '+')
            escapedQualifier += '\\';
        escapedQualifier += c;
    }
    EXPECT_EQ(leaf.getSubject().getOneLine(),
              "O=kdm-test.example,OU=units.kdm-test.example,CN=SM.leaf.kdm-test.example,"
              "dnQualifier=" +
                  escapedQualifier);
}

TEST_F(DCSCertificateCreationTest, DrawsPositive64BitSerialNumbers) {
    std::set<std::string> serials;
    for (const DCSCertificate* certificate :
         {s_chain->root.get(), s_chain->intermediate.get(), s_chain->leaf.get()}) {
        BIGNUM* serial = nullptr;
        // BN_dec2bn returns the number of digits parsed, so a positive result means the serial
        // text was a valid decimal number.
        ASSERT_GT(BN_dec2bn(&serial, certificate->getSerialNumber().c_str()), 0);
        EXPECT_FALSE(BN_is_negative(serial));
        // 64 bits means the top bit of a 64-bit value is set, so every serial has full length.
        EXPECT_EQ(BN_num_bits(serial), 64) << certificate->getSerialNumber();
        BN_free(serial);
        serials.insert(certificate->getSerialNumber());
    }
    // Three distinct serials: no two levels got the same number.
    EXPECT_EQ(serials.size(), 3u);
}

TEST_F(DCSCertificateCreationTest, OpensslVerifiesTheChain) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TestSupport::TempDir dir;
    // writeChain stores the chain as files under dir, with "pw" as the key password, and returns
    // the path of each level.
    const auto files = CertificateFactory::writeChain(*s_chain, dir.path(), "pw");
    // The root is trusted through -CAfile, the intermediate is offered as untrusted, and the leaf
    // is checked. On success openssl prints the file followed by ": OK".
    const auto result = TestSupport::runCommand(
        "openssl", {"verify", "-CAfile", QString::fromStdString(files.root), "-untrusted",
                    QString::fromStdString(files.intermediate), QString::fromStdString(files.leaf)});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(": OK"), std::string::npos) << result.out;
}

TEST(DCSCertificateCreation, PathLengthsShrinkDownTheChainAndEndAtZero) {
    // One key serves every level: only the constraints are looked at here.
    DCSPrivateKey key;
    std::vector<std::unique_ptr<DCSCertificate>> levels;
    levels.push_back(std::make_unique<DCSCertificate>());
    levels.back()->setSubject(names(".root"));
    // A root is its own issuer, so the certificate passes itself as the issuer.
    levels.back()->sign(&key, levels.back().get(), &key, DCSCertType::Root);
    // Each intermediate takes its issuer's path length minus one, so five levels under the root
    // run from 4 to 0.
    for (int expected : {4, 3, 2, 1, 0}) {
        auto next = std::make_unique<DCSCertificate>();
        next->setSubject(names(".ca" + std::to_string(expected)));
        next->sign(&key, levels.back().get(), &key, DCSCertType::Intermediate);
        EXPECT_EQ(next->getPathLen(), expected);
        levels.push_back(std::move(next));
    }
    // Under an issuer with path length 1 the new certificate may issue nothing any more.
    EXPECT_EQ(levels.back()->getContentAuthorityValue().getCode(), -1);

    // A leaf still fits below the last authority; another authority does not.
    DCSCertificate leaf;
    leaf.setSubject(names("SM.leaf"));
    // levels[4] is the intermediate with path length 1, and a leaf below it gets path length 0.
    leaf.sign(&key, levels[4].get(), &key, DCSCertType::Leaf);
    EXPECT_EQ(leaf.getPathLen(), 0);

    DCSCertificate tooDeep;
    tooDeep.setSubject(names(".ca-1"));
    // levels.back() has path length 0, so signing an authority under it throws.
    EXPECT_EQ(messageOf([&] { tooDeep.sign(&key, levels.back().get(), &key, DCSCertType::Intermediate); }),
              "The issuer certificate cannot issue a certificate authority: its path length is 0.");
}

TEST(DCSCertificateCreation, RefusesIncompleteNamesAndOversizedSerials) {
    DCSPrivateKey key;
    struct Case {
        DCSCertificateInfo subject;
        std::string message;
    };
    const Case cases[] = {
        {names("SM.x", "unit", ""), "Set organization name first"},
        {names("SM.x", "", "org"), "Set organization unit name first"},
        {names("", "unit", "org"), "Set entity name first"},
    };
    for (const Case& c : cases) {
        DCSCertificate certificate;
        // The serial is recorded before the refused sign, to show that the refusal changes neither
        // the subject nor the serial.
        const std::string serial = certificate.getSerialNumber();
        certificate.setSubject(c.subject);
        EXPECT_EQ(messageOf([&] { certificate.sign(&key, &certificate, &key, DCSCertType::Root); }),
                  c.message);
        EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.getX509())), 0);
        EXPECT_EQ(certificate.getSerialNumber(), serial);
    }

    DCSCertificate certificate;
    // 2147483648 is 2^31, one above the largest value accepted.
    EXPECT_EQ(messageOf([&] { certificate.setSerialNumber(2147483648u); }),
              "Serial number must not be larger than 2147483647.");
    // 0 is accepted and reads back as "0".
    certificate.setSerialNumber(0);
    EXPECT_EQ(certificate.getSerialNumber(), "0");
    certificate.setSerialNumber(2147483647u);
    certificate.setSubject(names(".root"));
    certificate.sign(&key, &certificate, &key, DCSCertType::Root);
    // The largest accepted serial survives signing and a PEM round trip unchanged.
    EXPECT_EQ(reloaded(certificate)->getSerialNumber(), "2147483647");
}
