#include "security/DCSPrivateKey.h"

#include "security/DCSPublicKey.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ZAzuvUdi;

namespace {

using TestSupport::messageOf;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

std::string modulusWithOpenssl(const QStringList& arguments) {
    const auto result = TestSupport::runCommand("openssl", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

} // namespace

TEST(DCSPrivateKey, SavesOwnerOnlyInTraditionalAesFormAndLoadsBack) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("keys/new/private.pem");
    DCSPrivateKey key;
    const long size = key.save(path, "s3cret pass");

    const std::string text = TestSupport::readFile(path);
    EXPECT_EQ(size, static_cast<long>(text.size()));
    EXPECT_TRUE(
        startsWith(text, "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,"))
        << text.substr(0, 120);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.file("keys/new")), 0700u);
    EXPECT_EQ(modeOf(dir.file("keys")), 0700u);

    DCSPrivateKey loaded(path, "s3cret pass");
    EXPECT_EQ(EVP_PKEY_eq(loaded.getKey(), key.getKey()), 1);
    EXPECT_EQ(loaded.getFileName(), path);

    if (TestSupport::haveProgram("openssl")) {
        const auto check =
            TestSupport::runCommand("openssl", {"rsa", "-in", QString::fromStdString(path), "-passin",
                                                "pass:s3cret pass", "-check", "-noout"});
        EXPECT_EQ(check.exitCode, 0) << check.err;
    }
}

TEST(DCSPrivateKey, WrongEmptyOrMissingPassPhraseFailsWithoutPrompting) {
    TestSupport::TempDir dir;
    const std::string path = dir.file("private.pem");
    DCSPrivateKey key;
    key.save(path, "right");

    for (const std::string& wrong : {std::string("wrong"), std::string()}) {
        DCSPrivateKey probe(path);
        EXPECT_TRUE(startsWith(messageOf([&] { probe.load(wrong); }), "Reading BIO failed.\n")) << wrong;
        EXPECT_TRUE(probe.isEmpty());
    }

    DCSPrivateKey kept(path, "right");
    EXPECT_FALSE(kept.verifyPassword("wrong"));
    EXPECT_FALSE(kept.verifyPassword(""));
    EXPECT_TRUE(kept.verifyPassword("right"));
    EXPECT_EQ(EVP_PKEY_eq(kept.getKey(), key.getKey()), 1);

    EXPECT_EQ(messageOf([&] { key.toString(""); }), "Writing private key file to BIO failed.");
    EXPECT_EQ(messageOf([&] { key.save(dir.file("empty.pem"), ""); }),
              "Writing private key file to BIO failed.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.pem")));

    // An enciphered key never counts as loadable without a pass phrase, and xmlsec must not ask.
    EXPECT_FALSE(DCSPrivateKey::checkPEM(path));
}

TEST(DCSPrivateKey, FileErrorsNameTheFile) {
    TestSupport::TempDir dir;
    const std::string missing = dir.file("missing.pem");
    EXPECT_EQ(messageOf([&] { DCSPrivateKey key(missing, "x"); }),
              "Opening file \"" + missing + "\" failed. The file does not exist.");
    EXPECT_EQ(messageOf([&] { DCSPrivateKey key(std::string(), "x"); }), "Private key file name is empty.");
    DCSPrivateKey key;
    EXPECT_EQ(messageOf([&] { key.save(std::string(), "x"); }),
              "Target path for saving private key file is empty.");

    const std::string huge = dir.file("huge.pem");
    TestSupport::writeFile(huge, std::string(2 * 1024 * 1024, 'A'));
    EXPECT_NE(messageOf([&] { DCSPrivateKey big(huge, "x"); }).find("larger than"), std::string::npos);
}

TEST(DCSPrivateKey, ReadsUnencipheredKeysOfOtherTools) {
    if (!TestSupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TestSupport::TempDir dir;
    const std::string path = dir.file("plain.pem");
    const auto made =
        TestSupport::runCommand("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt",
                                            "rsa_keygen_bits:2048", "-out", QString::fromStdString(path)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    DCSPrivateKey key(path, "");
    EXPECT_FALSE(key.isEmpty());
    EXPECT_TRUE(DCSPrivateKey::checkPEM(path));
}

TEST(DCSPublicKey, WritesPkcs1PublicKeyWithTheModulusOfThePrivateKey) {
    TestSupport::TempDir dir;
    DCSPrivateKey privateKey;
    DCSPublicKey publicKey(&privateKey);
    const std::string text = publicKey.toString();
    EXPECT_TRUE(startsWith(text, "-----BEGIN RSA PUBLIC KEY-----\n")) << text;
    EXPECT_EQ(text.find("PRIVATE"), std::string::npos);

    const std::string publicPath = dir.file("public.pem");
    EXPECT_EQ(publicKey.save(publicPath), static_cast<long>(text.size()));
    DCSPublicKey loaded(publicPath);
    EXPECT_EQ(EVP_PKEY_eq(loaded.getKey(), privateKey.getKey()), 1);

    if (TestSupport::haveProgram("openssl")) {
        const std::string privatePath = dir.file("private.pem");
        privateKey.save(privatePath, "pw");
        EXPECT_EQ(modulusWithOpenssl({"rsa", "-RSAPublicKey_in", "-in", QString::fromStdString(publicPath),
                                      "-noout", "-modulus"}),
                  modulusWithOpenssl({"rsa", "-in", QString::fromStdString(privatePath), "-passin", "pass:pw",
                                      "-noout", "-modulus"}));
    }
    EXPECT_TRUE(startsWith(messageOf([&] { DCSPublicKey wrong(dir.file("nothing.pem")); }),
                           "Error reading Public key file."));
}
