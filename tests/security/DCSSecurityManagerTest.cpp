/*
 * Tests DCSSecurityManager against a key pair set that KeyPairSetFixture copies into a temporary
 * directory. Each test points the manager's private key and certificate directories there and
 * installs a ScriptedPrompt before calling init(). init() loads the set once and either opens the
 * private key from a remembered password file or leaves it closed until a password is given. The
 * tests cover prompting and remembering passwords, sets that are invalid or filtered out, and
 * waits on the set's lock file. The lock tests route standard error into a string to read the wait
 * messages.
 */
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace ZAzuvUdi;
namespace F = KeyPairSetFixture;

namespace {

class DCSSecurityManagerTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME is pointed at a temporary directory so that the default private key directory
    // lands there. The old value is restored in TearDown.
    void SetUp() override {
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dataHome.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_oldDataHome); }

    // The set is copied before the manager exists. The directories and the prompt are given before
    // init(), because init() loads only once.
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

    // A manager of the set in m_dir that takes the set's lock at lockPath, not loaded yet.
    std::unique_ptr<DCSSecurityManager> managerWithLock(const std::string& lockPath) const {
        auto manager = std::make_unique<DCSSecurityManager>(F::s_prefix, nullptr, nullptr);
        manager->setPrivateKeyDir(m_dir.path());
        manager->setCertificatesDir(m_dir.path());
        manager->setCertificateSetLock(lockPath);
        return manager;
    }

    // How a message names the lock file at lockPath while this test holds it.
    static std::string heldByThisTest(const std::string& lockPath) {
        // The expected text names this test process by its pid and executable file name, since
        // this process holds the lock.
        return "the lock file \"" + lockPath + "\" names process " + std::to_string(::getpid()) + " (\"" +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
               "\") of this computer";
    }

    TestSupport::TempDir m_dataHome;
    TestSupport::TempDir m_dir;
    QByteArray m_oldDataHome;
    // The prompt is shared with the managers. Tests script whether it accepts and what it answers,
    // then read how often it was asked.
    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
};

} // namespace

TEST_F(DCSSecurityManagerTest, WithoutASet) {
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    // With no directory set, the default is built under XDG_DATA_HOME.
    EXPECT_EQ(manager.getPrivateKeyDir(),
              m_dataHome.path() + "/Wendelmark ZOR/Kelvora KDM Vozururar+/Certificates");
    EXPECT_EQ(manager.getServerId(), "");
    manager.setPrivateKeyDir(m_dir.path());
    manager.setPasswordPrompt(m_prompt);
    manager.init();
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_FALSE(manager.getCertificateSetExists());
    // Without a set there is a placeholder serial number, no leaf certificate, no private key, and
    // password verification fails.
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

// With the remembered password file present, the key opens without asking, so the prompt is never
// queried.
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

// Without the password file, the key stays closed and nothing is asked until queryUserPassword
// runs.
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
    // The cases run on one manager in turn. A cancel returns 3, an empty or wrong answer returns
    // -1, and only the right password returns 0 and opens the key.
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
    // Answering correctly in these cases writes no password file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(passwordFile())));
    EXPECT_NE(manager->getPrivateKey(), nullptr);
}

// setUserPassword(..., true) writes the password file readable and writable only by its owner,
// with mode 0600.
TEST_F(DCSSecurityManagerTest, NewPasswordIsCheckedBeforeItReplacesTheRememberedOne) {
    auto manager = makeManager(false);
    EXPECT_EQ(manager->setUserPassword(F::s_password, true).getCode(), 0);
    const std::string stored = TestSupport::readFile(passwordFile());
    struct stat info {};
    ASSERT_EQ(stat(passwordFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A wrong password is refused before anything is written, so the file and the opened key stay
    // as they were.
    EXPECT_EQ(manager->setUserPassword("wrong123", true).getCode(), -1);
    EXPECT_EQ(TestSupport::readFile(passwordFile()), stored);
    EXPECT_TRUE(manager->verifyUserPassword());
    EXPECT_NE(manager->getPrivateKey(), nullptr);
}

TEST_F(DCSSecurityManagerTest, PasswordFileFollowsThePerInstallationSalt) {
    F::copyInto(m_dir.path(), false);
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPrivateKeyDir(m_dir.path());
    // This encrypter takes the system-dependent text as its second salt instead of the built-in
    // one.
    auto* encrypter = new DCSUserPassword;
    encrypter->setSalt2(DCSUserPassword::getSystemDependentText());
    manager.setUserPasswordEncrypter(encrypter, true);
    manager.init();
    // The key was written under the built-in second salt, so this installation cannot open it.
    EXPECT_EQ(manager.setUserPassword(F::s_password, false).getCode(), -1);
}

TEST_F(DCSSecurityManagerTest, InvalidSetFailsInit) {
    // Overwriting the chain file with the leaf certificate makes the set invalid.
    F::copyInto(m_dir.path());
    TestSupport::writeFile(F::path(m_dir.path(), ".chain.sha256.pem"),
                           TestSupport::readFile(F::path(m_dir.path(), ".cert.sha256.crt")));
    DCSSecurityManager manager(F::s_prefix, nullptr, nullptr);
    manager.setPrivateKeyDir(m_dir.path());
    // init() throws, stays uninitialized, and keeps no leaf certificate and no id.
    EXPECT_THROW(manager.init(), Hux::ZORException);
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getCertificateLeaf(), nullptr);
    EXPECT_EQ(manager.getServerId(), "");

    DCSSecurityManager filtered(F::s_prefix, nullptr, nullptr);
    filtered.setPrivateKeyDir(m_dir.path());
    // A leaf issuer filter that does not match the set's issuer makes init() throw this specific
    // message.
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
    // Removing the chain leaves the set incomplete, which makes init() wait for the lock.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(F::path(m_dir.path(), ".chain.sha256.pem"))));
    const std::string lockPath = m_dir.file("Certificates.lock");
    QLockFile holder(QString::fromStdString(lockPath));
    ASSERT_TRUE(holder.tryLock(0));
    // The Reset destructor restores the default wait limit even when an assertion ends the test
    // early.
    DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds(2000));
    const struct Reset {
        ~Reset() { DCSCertificateSetLock::setWaitLimit(DCSCertificateSetLock::s_waitLimit); }
    } reset;
    const std::unique_ptr<DCSSecurityManager> manager = managerWithLock(lockPath);
    std::ostringstream said;
    // The wait messages go to std::cerr. Swapping its buffer captures them, and the original
    // buffer is put back before any check.
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const std::string message = TestSupport::messageOf([&] { manager->init(); });
    std::cerr.rdbuf(standardError);
    EXPECT_EQ(message, "The certificate set is incomplete, and its lock is held: " +
                           heldByThisTest(lockPath) + ", and the wait for it ran out after 2 seconds.");
    EXPECT_FALSE(manager->isInitialized());
}

// A command-line run reads the set at its start and again once it knows that it uses it. Its maker keeps
// the lock of a part of a set for 3 seconds, then an import takes the lock and keeps it: the run's waits
// last the limit in all, the second one says truly how long it may still last, and then that the run's
// wait ran out; a further reading waits no more.
TEST_F(DCSSecurityManagerTest, TheWaitsOfARunForTheSetsLockLastTheLimitInAll) {
    F::copyInto(m_dir.path(), true);
    // The chain is moved aside so the set is incomplete while this test holds the lock, acting as
    // the set's maker.
    const std::string chain = F::path(m_dir.path(), ".chain.sha256.pem");
    const std::string aside = m_dataHome.file("chain being made");
    ASSERT_TRUE(QFile::rename(QString::fromStdString(chain), QString::fromStdString(aside)));
    const std::string lockPath = m_dataHome.file("Certificates.lock");
    QLockFile holder(QString::fromStdString(lockPath));
    ASSERT_TRUE(holder.tryLock(0));
    std::thread maker;
    // Join waits for the maker thread on every way out of the test, so no thread outlives the
    // variables it uses.
    const struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable())
                thread.join();
        }
    } join{maker};
    bool made = false;
    // std::exchange lets only the first wait start the maker. That thread restores the chain and
    // releases the lock after 3 seconds.
    DCSCertificateSetLock::setWaitHook([&] {
        if (std::exchange(made, true))
            return;
        maker = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            QFile::rename(QString::fromStdString(aside), QString::fromStdString(chain));
            holder.unlock();
        });
    });
    DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds(8000));
    const struct Reset {
        ~Reset() {
            DCSCertificateSetLock::setWaitLimit(DCSCertificateSetLock::s_waitLimit);
            DCSCertificateSetLock::setWaitHook({});
        }
    } reset;
    const std::unique_ptr<DCSSecurityManager> manager = managerWithLock(lockPath);
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    // init() waits about 3 seconds, then loads the completed set.
    manager->init();
    if (maker.joinable())
        maker.join();
    const bool loaded = manager->getCertificateSetLoaded();
    // The test takes the lock again once the maker has released it, acting as an import. From then
    // on the set is locked for the rest of the run.
    const bool taken = holder.tryLock(0);
    // The first reload waits the rest of the 8-second run limit and then fails. The second fails
    // at once with the same text.
    const Hux::ZORRetVal read = manager->reloadForUse(std::nullopt);
    const Hux::ZORRetVal again = manager->reloadForUse(std::nullopt);
    std::cerr.rdbuf(standardError);
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(taken);
    const std::string named = heldByThisTest(lockPath);
    const std::string ranOut = "The own certificate set cannot be read: " + named +
                               ", and the run's wait for it ran out after 8 seconds in all.";
    EXPECT_EQ(read.getMessage(), ranOut);
    EXPECT_EQ(again.getMessage(), ranOut);
    // A line for each of the two waits: the first may last 7 seconds more once it has lasted one, the
    // second what the first left it, less its own first second.
    const std::string waiting =
        "Waiting for the tool's own certificate set: " + named + ". The wait ends within ";
    std::vector<int> seconds;
    std::istringstream lines(said.str());
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind(waiting, 0), 0u) << said.str();
        seconds.push_back(std::stoi(line.substr(waiting.size())));
    }
    ASSERT_EQ(seconds.size(), 2u) << said.str();
    // The bounds are loose on purpose: the first wait uses about 3 seconds, which leaves about 5
    // for the second, less its own first second.
    EXPECT_GE(seconds[0], 5) << said.str();
    EXPECT_LE(seconds[1], 4) << said.str();
}

// createUserPassword writes the answer and the save choice through its pointers only when the
// prompt accepts. A cancel leaves both untouched.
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
    // The manager looks up the default prompt when it asks, so a prompt installed after
    // construction is still used. The default is cleared afterwards for later tests.
    DCSIPasswordPrompt::setDefault(m_prompt);
    m_prompt->accept = true;
    EXPECT_EQ(early.createUserPassword(&password, &save).getCode(), 0);
    EXPECT_EQ(password, "other123");
    DCSIPasswordPrompt::setDefault(nullptr);

    // Without any prompt a question counts as cancelled.
    DCSSecurityManager silent(F::s_prefix, nullptr, nullptr);
    // With no prompt at all, createUserPassword returns the cancel code 3.
    silent.setPasswordPrompt(nullptr);
    EXPECT_EQ(silent.createUserPassword(&password, &save).getCode(), 3);
}
