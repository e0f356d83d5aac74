// The tool's own set as it lies on disk: a stored password file that is no file, and a key of
// another set beside the certificates.
#include "security/DCSSecurityManager.h"

#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/security/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ZAzuvUdi;
namespace F = KeyPairSetFixture;

namespace {

const std::string s_otherId = "f0e1d2c3-b4a5-4968-8776-655443322110";

QStringList filesIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
}

// The fixture's certificates (and password file) under `id`, with a new key of the same password:
// a set whose key does not fit its leaf certificate.
void writeForeignKeySet(const std::string& folder, const std::string& id, bool withPasswordFile) {
    const QDir source(QString::fromStdString(F::made().dir.path()));
    QDir().mkpath(QString::fromStdString(folder));
    for (QString name : source.entryList(QDir::Files)) {
        if (name.endsWith(".privkey.pem") || (!withPasswordFile && name.endsWith(".passwd")))
            continue;
        const QString from = source.filePath(name);
        name.replace(QString::fromStdString(F::made().id), QString::fromStdString(id));
        QFile::copy(from, QDir(QString::fromStdString(folder)).filePath(name));
    }
    DCSUserPassword password;
    password.setUserPassword(F::s_password);
    const DCSPrivateKey other;
    other.save(folder + "/" + F::s_prefix + "_" + id + ".privkey.pem", password.getCryptedPassword());
}

class DCSOwnSetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.file("data")));
        m_keyDir = m_dir.file("Certificates");
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    std::unique_ptr<DCSSecurityManager> makeManager() {
        auto manager = std::make_unique<DCSSecurityManager>(F::s_prefix, nullptr, nullptr);
        manager->setPrivateKeyDir(m_keyDir);
        manager->setCertificatesDir(m_keyDir);
        manager->setPasswordPrompt(m_prompt);
        return manager;
    }

    TestSupport::TempDir m_dir;
    QByteArray m_oldDataHome;
    std::string m_keyDir;
    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
};

} // namespace

TEST_F(DCSOwnSetFilesTest, PasswordFileThatIsNoFileIsRefusedAtOnceNamingIt) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        const std::string file = m_dir.file(fifo ? "fifo.privkey.passwd" : "zero.privkey.passwd");
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", file);
        DCSUserPassword password;
        password.setUserPassword("before");
        const std::string before = password.getCryptedPassword();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(TestSupport::messageOf([&] { password.load(file); }),
                  "File \"" + file + " cannot be opened. It is a " + (fifo ? "FIFO" : "device") +
                      ", not a regular file.");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(password.getCryptedPassword(), before);
    }
}

TEST_F(DCSOwnSetFilesTest, SettingsFileThatIsNoFileLeavesTheBuiltInLayerKeys) {
    const std::string settings = DCSUserPassword::getSettingsFilePath();
    QDir().mkpath(QString::fromStdString(std::filesystem::path(settings).parent_path().string()));
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    DCSUserPassword password;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    std::filesystem::remove(settings);
    DCSUserPassword builtIn;
    EXPECT_EQ(password.setUserPassword(F::s_password)->getCryptedPassword(),
              builtIn.setUserPassword(F::s_password)->getCryptedPassword());
}

TEST_F(DCSOwnSetFilesTest, StoredSetWithAForeignKeyIsRefusedWhenItsKeyIsOpened) {
    // With the password file the key opens at start, and the set is refused there.
    writeForeignKeySet(m_keyDir, F::made().id, true);
    const std::string keyFile = F::path(m_keyDir, ".privkey.pem");
    const std::string leafFile = F::path(m_keyDir, ".cert.sha256.crt");
    const std::string mismatch =
        "The private key \"" + keyFile + "\" does not fit the certificate \"" + leafFile + "\".";
    EXPECT_EQ(TestSupport::messageOf([&] { makeManager()->init(); }), mismatch);

    // Without it, the password opens the key but the key is not taken, and it is not called wrong.
    std::filesystem::remove(F::path(m_keyDir, ".privkey.passwd"));
    auto manager = makeManager();
    manager->init();
    EXPECT_TRUE(manager->getCertificateSetExists());
    const Hux::ZORRetVal set = manager->setUserPassword(F::s_password, true);
    EXPECT_EQ(set.getCode(), -1);
    EXPECT_EQ(set.getMessage(), mismatch);
    EXPECT_FALSE(std::filesystem::exists(F::path(m_keyDir, ".privkey.passwd")));
    EXPECT_EQ(TestSupport::messageOf([&] { manager->getPrivateKey(); }), mismatch);
    EXPECT_EQ(TestSupport::messageOf([&] { manager->verifyUserPassword(); }), mismatch);

    m_prompt->answer = F::s_password;
    const Hux::ZORRetVal asked = manager->queryUserPassword();
    EXPECT_EQ(asked.getCode(), -1);
    EXPECT_EQ(asked.getMessage(), mismatch);
    EXPECT_EQ(m_prompt->queries, 0) << "no password is asked for a key that cannot be used";
}

TEST_F(DCSOwnSetFilesTest, ImportOfASetWhoseKeyDoesNotFitKeepsTheWorkingSet) {
    F::copyInto(m_keyDir, true);
    auto manager = makeManager();
    manager->init();
    ASSERT_EQ(manager->getServerId(), F::made().id);
    const QStringList before = filesIn(m_keyDir);

    // The password typed at the prompt, and the one the set's own password file holds.
    for (const bool withPasswordFile : {false, true}) {
        SCOPED_TRACE(withPasswordFile ? "password file" : "typed password");
        const std::string source = m_dir.file(withPasswordFile ? "incoming with password" : "incoming");
        writeForeignKeySet(source, s_otherId, withPasswordFile);
        m_prompt->answer = F::s_password;
        const Hux::ZORRetVal imported = manager->importServerCertificates(source, nullptr, true);
        EXPECT_EQ(imported.getCode(), -1);
        const std::string named = source + "/" + F::s_prefix + "_" + s_otherId;
        EXPECT_EQ(imported.getMessage(), "The private key \"" + named +
                                             ".privkey.pem\" does not fit the certificate \"" + named +
                                             ".cert.sha256.crt\".");
        EXPECT_EQ(filesIn(m_keyDir), before);
        EXPECT_EQ(manager->getServerId(), F::made().id);
    }
    EXPECT_TRUE(manager->verifyUserPassword());
    ASSERT_NE(manager->getPrivateKey(), nullptr);
    EXPECT_TRUE(manager->getCertificateLeaf()->checkPrivateKey(manager->getPrivateKey()));
}
