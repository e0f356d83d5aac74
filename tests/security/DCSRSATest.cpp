#include "security/DCSRSA.h"

#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ZAzuvUdi;

namespace {

using TestSupport::messageOf;

std::vector<unsigned char> bytes(std::size_t count) {
    std::vector<unsigned char> data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 1);
    return data;
}

class DCSRSATest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_key = new DCSPrivateKey();
        s_publicKey = new DCSPublicKey(s_key);
    }
    static void TearDownTestSuite() {
        delete s_publicKey;
        delete s_key;
    }
    static DCSPrivateKey* s_key;
    static DCSPublicKey* s_publicKey;
};
DCSPrivateKey* DCSRSATest::s_key = nullptr;
DCSPublicKey* DCSRSATest::s_publicKey = nullptr;

} // namespace

TEST_F(DCSRSATest, GeneratesA2048BitKeyWithExponent65537) {
    ASSERT_NE(s_key->getKey(), nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(s_key->getKey()), 2048);
    BIGNUM* e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(s_key->getKey(), "e", &e), 1);
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);
}

TEST_F(DCSRSATest, OaepLengthLimitsFor2048BitKeys) {
    struct Case {
        std::size_t length;
        std::string expectedFailurePrefix; // empty: encrypts
    };
    const Case cases[] = {
        {1, ""},
        {214, ""},
        // Passes the length test, but OAEP with SHA-1 cannot carry it.
        {215, "RSA public key encryption failed.\n"},
        {216, "Source data is too long for "},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> plain = bytes(c.length);
        if (c.expectedFailurePrefix.empty()) {
            const std::vector<unsigned char> cipher = DCSRSA::encrypt(plain, s_publicKey);
            EXPECT_EQ(cipher.size(), 256u) << c.length;
            EXPECT_EQ(DCSRSA::decrypt(cipher, s_key), plain) << c.length;
        } else {
            const std::string message = messageOf([&] { DCSRSA::encrypt(plain, s_publicKey); });
            EXPECT_EQ(message.rfind(c.expectedFailurePrefix, 0), 0u) << c.length << ": " << message;
        }
    }
    EXPECT_TRUE(DCSRSA::encrypt(std::vector<unsigned char>{}, s_publicKey).empty());
}

TEST_F(DCSRSATest, RefusesMissingArgumentsAndForeignCipherText) {
    const std::vector<unsigned char> plain = bytes(16);
    EXPECT_EQ(messageOf([&] { DCSRSA::encrypt(plain, static_cast<const DCSPublicKey*>(nullptr)); }),
              "Invalid argument");
    EXPECT_EQ(messageOf([&] { DCSRSA::encrypt(nullptr, 16, s_publicKey); }), "Invalid argument");
    EXPECT_EQ(messageOf([&] { DCSRSA::decrypt(plain, nullptr); }), "Invalid argument.");

    // A block for another key must fail, never yield some plain text.
    DCSPrivateKey other;
    const std::vector<unsigned char> cipher = DCSRSA::encrypt(plain, s_publicKey);
    EXPECT_EQ(messageOf([&] {
                  DCSRSA::decrypt(cipher, &other);
              }).rfind("Decrypting data with RSA algorithm failed.\n", 0),
              0u);
}

TEST_F(DCSRSATest, EncryptsToACertificateSoThatOpensslDecrypts) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TestSupport::TempDir dir;
    TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
    const TestSupport::ChainFiles files =
        TestSupport::CertificateFactory::writeChain(chain, dir.path(), "chain-pass");

    const std::vector<unsigned char> plain = bytes(138); // the size of a KDM key block
    const std::vector<unsigned char> cipher = DCSRSA::encrypt(plain, chain.leaf.get());
    ASSERT_EQ(cipher.size(), 256u);
    EXPECT_EQ(DCSRSA::decrypt(cipher, chain.leafKey.get()), plain);

    const auto result = TestSupport::runCommand(
        "openssl",
        {"pkeyutl", "-decrypt", "-inkey", QString::fromStdString(files.leafKey), "-passin", "pass:chain-pass",
         "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha1"},
        std::string(cipher.begin(), cipher.end()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(plain.begin(), plain.end()));

    // And the other way: what openssl encrypts to the certificate, the leaf key opens.
    const auto encrypted =
        TestSupport::runCommand("openssl",
                                {"pkeyutl", "-encrypt", "-certin", "-inkey",
                                 QString::fromStdString(files.leaf), "-pkeyopt", "rsa_padding_mode:oaep"},
                                "content key 0123");
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
    const std::vector<unsigned char> block(encrypted.out.begin(), encrypted.out.end());
    const std::vector<unsigned char> opened = DCSRSA::decrypt(block, chain.leafKey.get());
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "content key 0123");
}

TEST_F(DCSRSATest, CipherTextTakesTheSizeOfASmallerRecipientKey) {
    TestSupport::CertSpec spec;
    spec.keyBits = 1024;
    const auto certificate = TestSupport::CertificateFactory::makeCertificate(spec);
    const std::vector<unsigned char> cipher = DCSRSA::encrypt(bytes(40), certificate.get());
    EXPECT_EQ(cipher.size(), 128u);
    const std::string message = messageOf([&] { DCSRSA::encrypt(bytes(128 - 40), certificate.get()); });
    EXPECT_EQ(message,
              "Extracting public RSA key from public Certificate failed because src data is too long.");
}
