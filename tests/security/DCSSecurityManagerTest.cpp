#include "security/DCSSecurityManager.h"

#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateSetLock.h"
#include "security/DCSIPasswordPrompt.h"
#include "security/DCSIPasswordVerifier.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSUserPassword.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/security/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAzuvUdi;
namespace F = KeyPairSetFixture;

namespace {

class DCSSecurityManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dataHome.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    std::unique_ptr<DCSSecurityManager> makeManager(bool withPasswordFile) {
        F::copyInto(m_dir.path(), withPasswordFile);
        auto manager = std::make_unique<DCSSecurityManager>(F::s_prefix, nullptr, nullptr);
        manager->setPrivateKeyDir(m_dir.path());
        manager->setCertificatesDir(m_dir.path());
        manager->setPasswordPrompt(m_prompt);
        manager->init();
        return manager;
    }

    std::string passwordFile() const { return F::path(m_dir.path(), ".privkey.passwd"); }

    TestSupport::TempDir m_dataHome;
    TestSupport::TempDir m_dir;
    QByteArray m_oldDataHome;
    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
};

} // namespace

TEST_F(DCSSecurityManagerTest, WithoutASet) {
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    EXPECT_EQ(manager.getPrivateKeyDir(),
              m_dataHome.path() + "/Wendelmark ZOR/Kelvora KDM Vozururar+/Certificates");
    EXPECT_EQ(manager.getServerId(), "");
    manager.setPrivateKeyDir(m_dir.path());
    manager.setPasswordPrompt(m_prompt);
    manager.init();
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_FALSE(manager.getCertificateSetExists());
    EXPECT_EQ(manager.getServerSerialNumber(), "S/N not available");
    // The empty id of the empty set.
    EXPECT_EQ(manager.getServerId(), "");
    EXPECT_EQ(manager.getCertificateLeaf(), nullptr);
    EXPECT_EQ(manager.getPrivateKey(), nullptr);
    EXPECT_FALSE(manager.verifyUserPassword());

    // Loading happens once: a set that appears later is not picked up by a second init.
    F::copyInto(m_dir.path());
    manager.init();
    EXPECT_FALSE(manager.getCertificateSetExists());
}

TEST_F(DCSSecurityManagerTest, StoredPasswordNeedsNoQuestion) {
    auto manager = makeManager(true);
    EXPECT_TRUE(manager->getCertificateSetExists());
    EXPECT_EQ(manager->getServerId(), F::made().id);
    ASSERT_NE(manager->getCertificateLeaf(), nullptr);
    EXPECT_EQ(manager->getServerSerialNumber(), manager->getCertificateLeaf()->getSerialNumber());

    EXPECT_EQ(manager->queryUserPassword().getCode(), 0);
    EXPECT_EQ(m_prompt->queries, 0);
    EXPECT_TRUE(manager->verifyUserPassword());
    EXPECT_NE(manager->getPrivateKey(), nullptr);
}

TEST_F(DCSSecurityManagerTest, KeyOpensOnlyOnceThePasswordIsKnown) {
    auto manager = makeManager(false);
    EXPECT_FALSE(manager->verifyUserPassword());
    EXPECT_EQ(manager->getPrivateKey(), nullptr);
    EXPECT_EQ(m_prompt->queries, 0);

    struct Case {
        bool accept;
        std::string answer;
        int code;
        std::string message;
    } cases[] = {
        {false, F::s_password, 3, "Canceled."},
        {true, "", -1, "No password has been entered!"},
        {true, "wrong123", -1,
         "Private key password file cannot be decrypted because the user password is incorrect."},
        {true, F::s_password, 0, "True."},
    };
    for (const auto& c : cases) {
        m_prompt->accept = c.accept;
        m_prompt->answer = c.answer;
        const Hux::ZORRetVal result = manager->queryUserPassword();
        EXPECT_EQ(result.getCode(), c.code) << c.answer;
        EXPECT_EQ(result.getMessage(), c.message);
    }
    EXPECT_EQ(m_prompt->queries, 4);
    EXPECT_TRUE(m_prompt->answerVerified);
    EXPECT_EQ(m_prompt->lastLabel.rfind("Please enter the password for decrypting your private key.", 0), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(passwordFile())));
    EXPECT_NE(manager->getPrivateKey(), nullptr);
}

TEST_F(DCSSecurityManagerTest, NewPasswordIsCheckedBeforeItReplacesTheRememberedOne) {
    auto manager = makeManager(false);
    EXPECT_EQ(manager->setUserPassword(F::s_password, true).getCode(), 0);
    const std::string stored = TestSupport::readFile(passwordFile());
    struct stat info {};
    ASSERT_EQ(stat(passwordFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(manager->setUserPassword("wrong123", true).getCode(), -1);
    EXPECT_EQ(TestSupport::readFile(passwordFile()), stored);
    EXPECT_TRUE(manager->verifyUserPassword());
    EXPECT_NE(manager->getPrivateKey(), nullptr);
}

TEST_F(DCSSecurityManagerTest, PasswordFileFollowsThePerInstallationSalt) {
    F::copyInto(m_dir.path(), false);
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPrivateKeyDir(m_dir.path());
    auto* encrypter = new DCSUserPassword;
    encrypter->setSalt2(DCSUserPassword::getSystemDependentText());
    manager.setUserPasswordEncrypter(encrypter, true);
    manager.init();
    // The key was written under the built-in second salt, so this installation cannot open it.
    EXPECT_EQ(manager.setUserPassword(F::s_password, false).getCode(), -1);
}

TEST_F(DCSSecurityManagerTest, InvalidSetFailsInit) {
    F::copyInto(m_dir.path());
    TestSupport::writeFile(F::path(m_dir.path(), ".chain.sha256.pem"),
                           TestSupport::readFile(F::path(m_dir.path(), ".cert.sha256.crt")));
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPrivateKeyDir(m_dir.path());
    EXPECT_THROW(manager.init(), Hux::ZORException);
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getCertificateLeaf(), nullptr);
    EXPECT_EQ(manager.getServerId(), "");

    DCSSecurityManager filtered(F::s_prefix, nullptr, nullptr);
    filtered.setPrivateKeyDir(m_dir.path());
    filtered.setFilterForLeafsIssuerCommonName("*.ELSEWHERE");
    try {
        filtered.init();
        FAIL() << "no exception";
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()), "Certificate is not certified for this host application.");
    }
}

// A part of a set whose maker keeps the lock past the wait: the start fails saying that the lock is held,
// by whom, and that the wait ran out.
TEST_F(DCSSecurityManagerTest, IncompleteSetWhoseLockIsHeldPastTheWait) {
    F::copyInto(m_dir.path(), false);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(F::path(m_dir.path(), ".chain.sha256.pem"))));
    const std::string lockPath = m_dir.file("Certificates.lock");
    QLockFile holder(QString::fromStdString(lockPath));
    ASSERT_TRUE(holder.tryLock(0));
    DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds(2000));
    const struct Reset {
        ~Reset() { DCSCertificateSetLock::setWaitLimit(DCSCertificateSetLock::s_waitLimit); }
    } reset;
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPrivateKeyDir(m_dir.path());
    manager.setCertificatesDir(m_dir.path());
    manager.setCertificateSetLock(lockPath);
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const std::string message = TestSupport::messageOf([&] { manager.init(); });
    std::cerr.rdbuf(standardError);
    EXPECT_EQ(message, "The certificate set is incomplete, and its lock is held: the lock file \"" +
                           lockPath + "\" names process " + std::to_string(::getpid()) + " (\"" +
                           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                           "\") of this computer, and the wait for it ran out after 2 seconds.");
    EXPECT_FALSE(manager.isInitialized());
}

TEST_F(DCSSecurityManagerTest, NewPasswordThroughThePrompt) {
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPasswordPrompt(m_prompt);
    std::string password = "before";
    bool save = false;
    m_prompt->answer = "chosen12";
    m_prompt->save = true;
    EXPECT_EQ(manager.createUserPassword(&password, &save).getCode(), 0);
    EXPECT_EQ(password, "chosen12");
    EXPECT_TRUE(save);
    EXPECT_EQ(m_prompt->lastLabel, manager.getEnterPasswordDialogMessage());

    m_prompt->accept = false;
    m_prompt->answer = "other123";
    save = false;
    EXPECT_EQ(manager.createUserPassword(&password, &save).getMessage(), "Canceled.");
    EXPECT_EQ(password, "chosen12");
    EXPECT_FALSE(save);

    // A manager made before the program installs its prompt still asks through it.
    DCSSecurityManager early(F::s_prefix, nullptr, nullptr);
    DCSIPasswordPrompt::setDefault(m_prompt);
    m_prompt->accept = true;
    EXPECT_EQ(early.createUserPassword(&password, &save).getCode(), 0);
    EXPECT_EQ(password, "other123");
    DCSIPasswordPrompt::setDefault(nullptr);

    // Without any prompt a question counts as cancelled.
    DCSSecurityManager silent(F::s_prefix, nullptr, nullptr);
    silent.setPasswordPrompt(nullptr);
    EXPECT_EQ(silent.createUserPassword(&password, &save).getCode(), 3);
}
