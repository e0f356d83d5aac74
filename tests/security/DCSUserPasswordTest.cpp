/*
 * Tests DCSUserPassword's two stored forms: a save form, made by encrypting the padded user
 * password with a first layer key, and a crypted form, made by encrypting the padded save form
 * with a second key or salt. The tests check both forms against vectors made outside this code,
 * round-trip them through each setter, and read and write the password file. They also cover the
 * layer keys read from a settings.ini and the system-dependent text. The fixture points
 * XDG_DATA_HOME at a fresh temp folder for each test, so the settings path DCSUserPassword
 * computes falls inside that folder.
 */
#include "security/DCSUserPassword.h"

#include "foundation/ZORException.h"
#include "security/DCSCipher.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextSettingSpellings.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ZAzuvUdi::DCSUserPassword;

namespace {

// Made once with the OpenSSL command line, independent of this code (pad() as in DCSCipherTest.cpp):
//   K1=5e0c7a19d2b84f63a01e9c7d44b2f8e6310a5dc97b28e4f6c05d3a1b96e7f204
//   K2=e93d1f0b7a624c58b1d07e3f92ac6d4105b8e27fc3946a0d18f5b7c2e4a09d36
//   S=$(pad '7d20e4b91fa3c58secret123fb0952de7a4c16' | openssl enc -aes-256-ecb -nopad -K $K1 | od -An -v
//   -tx1 | tr -d ' \n') pad "a8c61f5e03d9b72${S}d41e7c08b6f2a95" | openssl enc -aes-256-ecb -nopad -K $K2 |
//   od -An -v -tx1 | tr -d ' \n'
const std::string s_userPassword = "secret12";
// 96 hex characters long, the save-form length that FormsRoundTrip expects for passwords of up to
// fifteen characters.
const std::string s_saveForm = "22b1ff1619cfe417dc8b172c49140991f8f46aeee417f5b7d749cbe6e7f2fe7d"
                               "60534b4911d62d72477c6394476bb177";
const std::string s_cryptedForm =
    "9650cc5b752fb5edd33ad183257577578b899b64260c3a3ef9aa1f7fc039a166fb34282fb22b3fa3985ee9270facbb22"
    "91cd7b9f080a0a4e01b437757f3f122c0df7bfca187c0f869382386f8e54f88be0f1f7df9be51f1a9eae2c333b082cc0"
    "5b05e96259e0167c8e253587a415576718149d6f23c8867e069580573c1bba2fd1b617d8fe305c40af36003bd44afab0";

// Every test gets its own per-user data folder, so no real settings leak in.
class DCSUserPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept so TearDown can put it back for tests that run later.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dataHome.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    TestSupport::TempDir m_dataHome;
    TestSupport::TempDir m_dir;
    QByteArray m_oldDataHome;
};

} // namespace

// A fresh object with no salt set must produce both vectors exactly.
TEST_F(DCSUserPasswordTest, StoredFormsMatchIndependentVectors) {
    DCSUserPassword password;
    password.setUserPassword(s_userPassword);
    EXPECT_EQ(password.getSavePassword(), s_saveForm);
    EXPECT_EQ(password.getCryptedPassword(), s_cryptedForm);

    // A file written by an earlier build opens to the same password.
    DCSUserPassword fromFile;
    TestSupport::writeFile(m_dir.file("k.privkey.passwd"), s_saveForm);
    // Loading the save form from a file alone must rebuild both the crypted form and the user
    // password.
    fromFile.load(m_dir.file("k.privkey.passwd"));
    EXPECT_EQ(fromFile.getCryptedPassword(), s_cryptedForm);
    EXPECT_EQ(fromFile.getUserPassword(), s_userPassword);
}

TEST_F(DCSUserPasswordTest, FormsRoundTrip) {
    // The second member is the expected save-form length in hex characters: 96 for 0 to 15
    // characters and 128 at 16, so the length steps up between "fifteen-chars15" and
    // "sixteen-chars-16".
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 96}, {"abc123", 96}, {"abcdef123456", 96}, {"fifteen-chars15", 96}, {"sixteen-chars-16", 128}};
    for (const auto& [user, saveLength] : cases) {
        DCSUserPassword password;
        password.setUserPassword(user);
        EXPECT_EQ(password.getUserPassword(), user);
        const std::string save = password.getSavePassword();
        EXPECT_EQ(save.size(), saveLength) << user;

        DCSUserPassword other;
        // Given only the save form, setSavePassword must reproduce both the same save form and the
        // identical crypted form.
        other.setSavePassword(save);
        EXPECT_EQ(other.getSavePassword(), save);
        EXPECT_EQ(other.getCryptedPassword(), password.getCryptedPassword());
    }
    DCSUserPassword fresh;
    // A fresh object gives empty strings for both forms, not the padded forms of an empty
    // password.
    EXPECT_EQ(fresh.getUserPassword(), "");
    EXPECT_EQ(fresh.getSavePassword(), "");
}

TEST_F(DCSUserPasswordTest, SaveAndLoadPasswordFile) {
    const std::string file = m_dir.file("a.privkey.passwd");
    DCSUserPassword password;
    password.setUserPassword("abcdef123456");
    // save returns 96, the length of this password's save form, and the file holds exactly that
    // form.
    EXPECT_EQ(password.save(file), 96);
    EXPECT_EQ(TestSupport::readFile(file), password.getSavePassword());

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read and write the password file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    DCSUserPassword loaded;
    loaded.load(file);
    EXPECT_EQ(loaded.getCryptedPassword(), password.getCryptedPassword());

    // Only the first word counts.
    for (const std::string& tail : {std::string(" extra"), std::string("\nsecond line")}) {
        // A space or a newline ends the first word, so what follows it is ignored.
        TestSupport::writeFile(file, s_saveForm + tail);
        DCSUserPassword words;
        words.load(file);
        EXPECT_EQ(words.getUserPassword(), s_userPassword);
    }

    TestSupport::writeFile(file, "");
    DCSUserPassword empty;
    empty.load(file);
    EXPECT_EQ(empty.getUserPassword(), "");
    // An empty file loads as an empty user password, yet the crypted form still comes out 96
    // characters long.
    EXPECT_EQ(empty.getCryptedPassword().size(), 96u);

    // A file cannot be written below a plain file.
    EXPECT_EQ(password.save(file + "/x.passwd"), 0);
}

TEST_F(DCSUserPasswordTest, MissingFileThrowsAndKeepsPassword) {
    DCSUserPassword password;
    password.setUserPassword(s_userPassword);
    const std::string missing = m_dir.file("none.passwd");
    try {
        // The load must throw before touching the held password, which the crypted-form check
        // after the catch confirms.
        password.load(missing);
        FAIL() << "no exception";
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + missing + " cannot be opened. The file does not exist.");
    }
    EXPECT_EQ(password.getCryptedPassword(), s_cryptedForm);
}

TEST_F(DCSUserPasswordTest, SecondSaltChangesOnlyTheCryptedForm) {
    DCSUserPassword password;
    // The second salt is set before the password, and it changes only the outer layer: the save
    // form still matches the vector.
    password.setSalt2(DCSUserPassword::getSystemDependentText());
    password.setUserPassword(s_userPassword);
    EXPECT_NE(password.getCryptedPassword(), s_cryptedForm);
    EXPECT_EQ(password.getSavePassword(), s_saveForm);

    // A short salt is lengthened the way the cipher lengthens keys.
    DCSUserPassword shortSalt;
    // Traced through the expected key: the 10-character salt is followed by its reverse and
    // repeated, 0123456789 then 9876543210 three times over, then cut at 64 characters, ending in
    // "0123".
    shortSalt.setSalt2("0123456789");
    shortSalt.setUserPassword(s_userPassword);
    EXPECT_EQ(shortSalt.getCryptedPassword(),
              ZAzuvUdi::DCSCipher::aesEncrypt(
                  "a8c61f5e03d9b72" + s_saveForm + "d41e7c08b6f2a95",
                  "0123456789987654321001234567899876543210012345678998765432100123", false));
    EXPECT_EQ(shortSalt.getUserPassword(), s_userPassword);
}

TEST_F(DCSUserPasswordTest, LayerKeysComeFromSettings) {
    const std::string settingsFile = DCSUserPassword::getSettingsFilePath();
    // rfind with a start position of 0 tests for a prefix: the path must begin at the test's data
    // home.
    EXPECT_EQ(settingsFile.rfind(m_dataHome.path(), 0), 0u) << settingsFile;
    EXPECT_TRUE(QString::fromStdString(settingsFile).endsWith("/settings.ini"));

    // The fresh data home has no folder for settings.ini yet, so the folder is created before the
    // file is written.
    QDir().mkpath(QFileInfo(QString::fromStdString(settingsFile)).absolutePath());
    const std::string otherKey(64, '7');
    // A FirstLayerKey in the settings replaces the built-in first key, so the save form becomes
    // the padded password encrypted with this key.
    TestSupport::writeFile(settingsFile, "[StoredPassword]\nFirstLayerKey=" + otherKey + "\n");
    DCSUserPassword password;
    password.setUserPassword(s_userPassword);
    EXPECT_NE(password.getSavePassword(), s_saveForm);
    EXPECT_EQ(password.getSavePassword(),
              ZAzuvUdi::DCSCipher::aesEncrypt("7d20e4b91fa3c58" + s_userPassword + "3fb0952de7a4c16",
                                              otherKey, true));
    EXPECT_EQ(password.getUserPassword(), s_userPassword);
}

TEST_F(DCSUserPasswordTest, LayerKeysAreUsedAsWrittenAndRefusedWhenTheirSpellingIsUnknown) {
    const std::string settingsFile = DCSUserPassword::getSettingsFilePath();
    QDir().mkpath(QFileInfo(QString::fromStdString(settingsFile)).absolutePath());
    const auto firsts = TestSupport::textSpellings("first ");
    const auto seconds = TestSupport::textSpellings("second ");
    // The i-th entries of both lists are used together, so each pass writes one spelling for each
    // of the two keys.
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        const TestSupport::TextSpelling& first = firsts[i];
        const TestSupport::TextSpelling& second = seconds[i];
        SCOPED_TRACE(first.name);
        const std::string written =
            "[StoredPassword]\nFirstLayerKey=" + first.written + "\nSecondLayerKey=" + second.written + "\n";
        TestSupport::writeFile(settingsFile, written);
        // A password stored with exactly these keys opens.
        const std::string saveForm = ZAzuvUdi::DCSCipher::aesEncrypt(
            "7d20e4b91fa3c58" + s_userPassword + "3fb0952de7a4c16", first.meant, true);
        DCSUserPassword password;
        password.setCryptedPassword(ZAzuvUdi::DCSCipher::aesEncrypt(
            "a8c61f5e03d9b72" + saveForm + "d41e7c08b6f2a95", second.meant, true));
        EXPECT_EQ(password.getSavePassword(), saveForm);
        EXPECT_EQ(password.getUserPassword(), s_userPassword);
        // Reading the keys must leave the settings file exactly as written.
        EXPECT_EQ(TestSupport::readFile(settingsFile), written);
    }

    const std::string written =
        "[StoredPassword]\nSecondLayerKey=" + TestSupport::s_unknowableSpelling + "\n";
    TestSupport::writeFile(settingsFile, written);
    // An unknowable spelling makes the constructor itself fail, with the refusal naming the key
    // and the file, and the file is left unchanged.
    EXPECT_EQ(TestSupport::messageOf([] { DCSUserPassword password; }),
              TestSupport::unknowableSpellingRefusal("StoredPassword/SecondLayerKey", settingsFile));
    EXPECT_EQ(TestSupport::readFile(settingsFile), written);
}

TEST_F(DCSUserPasswordTest, SystemDependentTextIsStableHex) {
    const std::string text = DCSUserPassword::getSystemDependentText();
    // 64 characters, all lowercase hex digits, and the same text on a second call.
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(DCSUserPassword::getSystemDependentText(), text);
}
