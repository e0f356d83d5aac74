#include "security/DCSSecurityManager.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORIFileChooser.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateSetLock.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSRequestCertificatesModel.h"
#include "tests/security/KeyPairSetFixture.h"
#include "tests/security/ScriptedPrompt.h"
#include "tests/security/UrlCapture.h"
#include "tests/support/TextSettingSpellings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAzuvUdi;
namespace F = KeyPairSetFixture;

namespace {

const std::string s_otherId = "f0e1d2c3-b4a5-4968-8776-655443322110";

// Answers folder questions with a prepared folder (empty: cancelled) and records them.
class ScriptedChooser : public Hux::ZORIFileChooser {
public:
    QString answer;
    QStringList titles;
    QStringList startFolders;

    QString existingFolder(QWidget*, const QString& caption, const QString& dir) override {
        titles << caption;
        startFolders << dir;
        return answer;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

QStringList filesIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
}

// The fixture's set under another id, as a set that another installation made.
void copyRenamed(const std::string& folder, bool withPasswordFile) {
    const QDir source(QString::fromStdString(F::made().dir.path()));
    QDir().mkpath(QString::fromStdString(folder));
    for (QString name : source.entryList(QDir::Files)) {
        if (!withPasswordFile && name.endsWith(".passwd"))
            continue;
        const QString from = source.filePath(name);
        name.replace(QString::fromStdString(F::made().id), QString::fromStdString(s_otherId));
        QFile::copy(from, QDir(QString::fromStdString(folder)).filePath(name));
    }
}

// What the kernel saw happen to the names in a folder while an operation ran, replayed in order: the
// first moment at which a key file stood there without its leaf or its chain, as another start reading
// the folder then would have found it. Empty when there was none.
class PartialSetWatch {
public:
    explicit PartialSetWatch(const std::string& folder) {
        for (const QString& name : filesIn(folder))
            m_present.insert(name.toStdString());
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(
            ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
            0);
    }
    ~PartialSetWatch() { ::close(m_fd); }
    PartialSetWatch(const PartialSetWatch&) = delete;
    PartialSetWatch& operator=(const PartialSetWatch&) = delete;

    std::string firstPartialSet() {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t length = 0;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW)
                    return "too many changes to follow";
                if (event->len == 0 || (event->mask & IN_ISDIR))
                    continue;
                const std::string name = event->name;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    m_present.insert(name);
                else
                    m_present.erase(name);
                for (const std::string& key : m_present) {
                    if (!key.ends_with(".privkey.pem"))
                        continue;
                    const std::string stem = key.substr(0, key.size() - std::string(".privkey.pem").size());
                    for (const std::string part : {".cert.sha256.crt", ".chain.sha256.pem"})
                        if (!m_present.count(stem + part))
                            return key + " without " + stem + part + " once " + name +
                                   ((event->mask & (IN_CREATE | IN_MOVED_TO)) ? " came" : " went");
                }
            }
        }
        return {};
    }

private:
    int m_fd = -1;
    std::set<std::string> m_present;
};

class DCSCertificateSetOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldChooser = Hux::ZORIFileChooser::getDefault();
        Hux::ZORIFileChooser::setDefault(m_chooser);
        m_settings = std::make_unique<QSettings>(QString::fromStdString(m_dir.file("settings.ini")),
                                                 QSettings::IniFormat);
        m_keyDir = m_dir.path() + "/Certificates";
        F::copyInto(m_keyDir, true);
        m_manager = std::make_unique<DCSSecurityManager>(F::s_prefix, nullptr, m_settings.get());
        m_manager->setPrivateKeyDir(m_keyDir);
        m_manager->setCertificatesDir(m_keyDir);
        m_manager->setPasswordPrompt(m_prompt);
        m_manager->init();
        m_before = filesIn(m_keyDir);
    }
    void TearDown() override {
        Hux::ZORIFileChooser::setDefault(m_oldChooser);
        Hux::Tools::ZORFile::setQuestionHandler({});
    }

    // The earlier set is back in place, loaded, and nothing else is left in the key folder.
    void expectPreviousSet() {
        EXPECT_EQ(filesIn(m_keyDir), m_before);
        EXPECT_TRUE(m_manager->getCertificateSetExists());
        EXPECT_EQ(m_manager->getServerId(), F::made().id);
    }

    TestSupport::TempDir m_dir;
    std::string m_keyDir;
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<ScriptedPrompt> m_prompt = std::make_shared<ScriptedPrompt>();
    std::shared_ptr<ScriptedChooser> m_chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<Hux::ZORIFileChooser> m_oldChooser;
    std::unique_ptr<DCSSecurityManager> m_manager;
    QStringList m_before;
};

TEST_F(DCSCertificateSetOperationsTest, ExportCopiesOnlyThePublicFilesAndRemembersTheFolder) {
    const std::string target = m_dir.path() + "/export";
    QDir().mkpath(QString::fromStdString(target));

    // Cancelled chooser: nothing is copied anywhere.
    const Hux::ZORRetVal cancelled = m_manager->exportServerCertificates("", nullptr, false);
    EXPECT_EQ(cancelled.getCode(), 3);
    EXPECT_EQ(cancelled.getMessage(), "Canceled.");
    EXPECT_EQ(m_chooser->titles.value(0), "Please select where to store the certificate.");
    EXPECT_TRUE(filesIn(target).isEmpty());

    m_chooser->answer = QString::fromStdString(target);
    UrlCapture opened(QStringLiteral("file"));
    std::string asked;
    Hux::Tools::ZORFile::setQuestionHandler([&asked](QWidget*, const std::string& text) {
        asked = text;
        return true;
    });
    const Hux::ZORRetVal exported = m_manager->exportServerCertificates("", nullptr, true);
    EXPECT_EQ(exported.getCode(), 0);
    EXPECT_EQ(exported.getMessage(), "Your public key certificate has been successfully exported.");
    const QString stem = QString::fromStdString(F::s_prefix + "_" + F::made().id);
    EXPECT_EQ(filesIn(target), QStringList({stem + ".cert.sha256.crt", stem + ".chain.sha256.pem"}));
    EXPECT_EQ(m_settings->value("Paths/LastCertificateExportFolder").toString().toStdString(), target);
    EXPECT_EQ(asked, "Your public key certificate has been successfully exported. Do you want to open the "
                     "directory?");
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile(QString::fromStdString(target)));

    // The next chooser starts in the remembered folder.
    m_chooser->answer.clear();
    m_manager->exportServerCertificates("", nullptr, false);
    EXPECT_EQ(m_chooser->startFolders.last().toStdString(), target);
}

TEST_F(DCSCertificateSetOperationsTest, ExportStartsInTheRememberedFolderAsWritten) {
    const std::string settingsFile = m_dir.file("settings.ini");
    for (const TestSupport::TextSpelling& folder : TestSupport::textSpellings(m_dir.path() + "/")) {
        SCOPED_TRACE(folder.name);
        QDir().mkpath(QString::fromStdString(folder.meant));
        const std::string written = "[Paths]\nLastCertificateExportFolder=" + folder.written + "\n";
        TestSupport::writeFile(settingsFile, written);
        m_settings->sync();
        m_chooser->startFolders.clear();
        m_chooser->answer.clear();
        EXPECT_EQ(m_manager->exportServerCertificates("", nullptr, false).getCode(), 3);
        // Exported into the same folder again: remembering it changes nothing in the file.
        m_chooser->answer = QString::fromStdString(folder.meant);
        EXPECT_EQ(m_manager->exportServerCertificates("", nullptr, false).getCode(), 0);
        EXPECT_EQ(m_chooser->startFolders, QStringList(2, QString::fromStdString(folder.meant)));
        EXPECT_EQ(filesIn(folder.meant).size(), 2);
        EXPECT_EQ(TestSupport::readFile(settingsFile), written);
    }

    // A spelling that cannot be known: the chooser starts nowhere in particular, the line stays.
    const std::string written =
        "[Paths]\nLastCertificateExportFolder=" + TestSupport::s_unknowableSpelling + "\n";
    TestSupport::writeFile(settingsFile, written);
    m_settings->sync();
    m_chooser->startFolders.clear();
    m_chooser->answer.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_manager->exportServerCertificates("", nullptr, false).getCode(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              TestSupport::unknowableSpellingRefusal("Paths/LastCertificateExportFolder", settingsFile) +
                  "\n");
    EXPECT_EQ(m_chooser->startFolders, QStringList{QString()});
    EXPECT_EQ(TestSupport::readFile(settingsFile), written);
}

TEST_F(DCSCertificateSetOperationsTest, ExportRefusesWithoutSetAndThrowsForMissingFolder) {
    EXPECT_EQ(TestSupport::messageOf(
                  [&] { m_manager->exportServerCertificates(m_dir.path() + "/none", nullptr, false); }),
              "Directory \"" + m_dir.path() + "/none\" does not exist.");

    DCSSecurityManager empty(F::s_prefix, nullptr, nullptr);
    empty.setPrivateKeyDir(m_dir.path() + "/empty");
    empty.init();
    EXPECT_EQ(
        empty.exportServerCertificates(m_dir.path(), nullptr, false).getMessage(),
        "No server certificates have been loaded during program initialization. Please contact customer "
        "support and ask for your server certificate.");
}

// A folder, FIFO or link that bears the name of an exported file is neither written into nor replaced,
// the export says which, and an earlier copy of the other file stays as it was.
TEST_F(DCSCertificateSetOperationsTest, ExportRefusesATargetNameThatIsNoFileAndKeepsTheEarlierCopy) {
    const std::string stem = F::s_prefix + "_" + F::made().id;
    const std::string leaf = stem + ".cert.sha256.crt";
    const std::string chain = stem + ".chain.sha256.pem";
    const std::string elsewhere = m_dir.path() + "/elsewhere";
    QDir().mkpath(QString::fromStdString(elsewhere));
    struct Case {
        const char* kind;
        std::string blocked; // the file whose name is taken
        std::string earlier; // the file with an earlier copy
    } const cases[] = {
        {"folder", chain, leaf},
        {"FIFO", chain, leaf},
        {"symbolic link", chain, leaf},
        {"folder", leaf, chain},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " named " + c.blocked);
        const std::string folder = m_dir.path() + "/export" + std::to_string(++n);
        const std::string blocked = folder + "/" + c.blocked;
        QDir().mkpath(QString::fromStdString(folder));
        TestSupport::writeFile(folder + "/" + c.earlier, "earlier copy");
        if (std::string(c.kind) == "folder")
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(blocked)));
        else if (std::string(c.kind) == "FIFO")
            ASSERT_EQ(::mkfifo(blocked.c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink(elsewhere.c_str(), blocked.c_str()), 0);

        const Hux::ZORRetVal result = m_manager->exportServerCertificates(folder, nullptr, false);
        EXPECT_EQ(result.getCode(), -1);
        EXPECT_EQ(result.getMessage(),
                  "File \"" + blocked + "\" cannot be written: it is a " + c.kind + ", not a regular file.");
        EXPECT_EQ(TestSupport::readFile(folder + "/" + c.earlier), "earlier copy");
        struct stat status {};
        ASSERT_EQ(::lstat(blocked.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode));
        EXPECT_TRUE(QDir(QString::fromStdString(blocked)).isEmpty());
        EXPECT_FALSE(m_settings->contains("Paths/LastCertificateExportFolder"));
    }
    EXPECT_TRUE(QDir(QString::fromStdString(elsewhere)).isEmpty());

    // Earlier copies that are regular files are replaced as before.
    const std::string folder = m_dir.path() + "/export1";
    ASSERT_TRUE(QDir(QString::fromStdString(folder + "/" + chain)).removeRecursively());
    TestSupport::writeFile(folder + "/" + chain, "earlier copy");
    EXPECT_EQ(m_manager->exportServerCertificates(folder, nullptr, false).getCode(), 0);
    EXPECT_EQ(TestSupport::readFile(folder + "/" + leaf), TestSupport::readFile(m_keyDir + "/" + leaf));
    EXPECT_EQ(TestSupport::readFile(folder + "/" + chain), TestSupport::readFile(m_keyDir + "/" + chain));
}

TEST_F(DCSCertificateSetOperationsTest, ImportReplacesTheSetOnceItsPasswordIsKnown) {
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    m_prompt->answer = F::s_password;
    // A key that arrives readable by everyone is still stored owner-only.
    const std::string keyName = "/" + F::s_prefix + "_" + s_otherId + ".privkey.pem";
    ASSERT_EQ(::chmod((source + keyName).c_str(), 0644), 0);

    EXPECT_EQ(m_manager->importServerCertificates(source, nullptr, false).getMessage(),
              "A server certificate set already exists.");
    const Hux::ZORRetVal imported = m_manager->importServerCertificates(source, nullptr, true);
    EXPECT_EQ(imported.getCode(), 0) << imported.getMessage();
    EXPECT_EQ(imported.getMessage(), "Your unique private/public key pair has been successfully imported.");
    EXPECT_EQ(m_manager->getServerId(), s_otherId);
    EXPECT_EQ(m_prompt->queries, 1);

    struct stat info {};
    ASSERT_EQ(::stat((m_keyDir + keyName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An import changes the set under its lock, as a start makes it: a start that finds a part of the set
// waits until the import is whole. The import waits for a holder, and a lock file that is no lock
// refuses it before any file is touched.
TEST_F(DCSCertificateSetOperationsTest, ImportHoldsTheSetsLock) {
    const std::string lockPath = m_dir.file("Certificates.lock");
    m_manager->setCertificateSetLock(lockPath);
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    m_prompt->answer = F::s_password;

    ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
    EXPECT_EQ(m_manager->importServerCertificates(source, nullptr, true).getMessage(),
              "The certificate set cannot be imported: the lock file \"" + lockPath +
                  "\" is a FIFO (named pipe), not a lock file. Please remove it.");
    expectPreviousSet();
    std::filesystem::remove(lockPath);

    QLockFile holder(QString::fromStdString(lockPath));
    ASSERT_TRUE(holder.tryLock(0));
    bool waited = false;
    ZAzuvUdi::DCSCertificateSetLock::setWaitHook([&] {
        waited = true;
        EXPECT_EQ(filesIn(m_keyDir), m_before) << "nothing changed before the lock was held";
        holder.unlock();
    });
    const struct Reset {
        ~Reset() { ZAzuvUdi::DCSCertificateSetLock::setWaitHook({}); }
    } reset;
    const Hux::ZORRetVal imported = m_manager->importServerCertificates(source, nullptr, true);
    EXPECT_EQ(imported.getCode(), 0) << imported.getMessage();
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_manager->getServerId(), s_otherId);
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

// A lock file that names no holder this computer can check never holds an import for good: an empty
// one or one that is no lock is taken, one of another computer refuses the import, naming it. A wait
// for a live holder that its user cancels keeps the working set.
TEST_F(DCSCertificateSetOperationsTest, ImportTakesOrNamesALockWhoseHolderCannotBeKnownAndCanBeCancelled) {
    const std::string lockPath = m_dir.file("Certificates.lock");
    m_manager->setCertificateSetLock(lockPath);
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    m_prompt->answer = F::s_password;

    TestSupport::writeFile(lockPath, "4242\nkelvora-kdm-vozururar\nfar-host\n");
    EXPECT_EQ(m_manager->importServerCertificates(source, nullptr, true).getMessage(),
              "The certificate set cannot be imported: the lock file \"" + lockPath +
                  "\" names a process on another computer (\"far-host\"), which this computer cannot check. "
                  "If no program there uses it any more, please remove it.");
    expectPreviousSet();

    QLockFile holder(QString::fromStdString(lockPath));
    std::filesystem::remove(lockPath);
    ASSERT_TRUE(holder.tryLock(0));
    int waits = 0;
    // As a user at the window cancels a wait for a live holder; any other lock file decides itself.
    ZAzuvUdi::DCSCertificateSetLock::setWaiter([&](Hux::Tools::ZORLockTaker& taker) {
        if (taker.holder().kind != Hux::Tools::LockHolder::Kind::ThisComputer)
            return taker.wait(-1);
        ++waits;
        EXPECT_EQ(taker.lockPath(), lockPath);
        return Hux::Tools::LockOutcome{Hux::Tools::LockWait::Canceled, {}};
    });
    const struct Reset {
        ~Reset() { ZAzuvUdi::DCSCertificateSetLock::setWaiter({}); }
    } reset;
    const Hux::ZORRetVal cancelled = m_manager->importServerCertificates(source, nullptr, true);
    EXPECT_EQ(cancelled.getCode(), 3) << cancelled.getMessage();
    EXPECT_EQ(waits, 1);
    expectPreviousSet();
    holder.unlock();

    // Taken once its maker had time to write it: empty, as a power cut leaves it right after it was made
    // (the lock taker's own test tries every other shape).
    TestSupport::writeFile(lockPath, "");
    const Hux::ZORRetVal imported = m_manager->importServerCertificates(source, nullptr, true);
    EXPECT_EQ(imported.getCode(), 0) << imported.getMessage();
    EXPECT_EQ(m_manager->getServerId(), s_otherId);
    EXPECT_FALSE(std::filesystem::exists(lockPath));
    EXPECT_EQ(waits, 1) << "no live holder was waited for";
}

// Where no waiter is installed (the command line), a live holder is waited for up to the limit: standard
// error says what the wait is for once it has lasted about a second, and the import then fails naming
// the lock file and its holder, keeping the working set.
TEST_F(DCSCertificateSetOperationsTest, ImportWaitsForALiveHolderUpToTheLimitSayingWhatItWaitsFor) {
    const std::string lockPath = m_dir.file("Certificates.lock");
    m_manager->setCertificateSetLock(lockPath);
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    m_prompt->answer = F::s_password;
    QLockFile holder(QString::fromStdString(lockPath));
    ASSERT_TRUE(holder.tryLock(0));
    ZAzuvUdi::DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds(3000));
    const struct Reset {
        ~Reset() {
            ZAzuvUdi::DCSCertificateSetLock::setWaitLimit(ZAzuvUdi::DCSCertificateSetLock::s_waitLimit);
        }
    } reset;
    const std::string named =
        "the lock file \"" + lockPath + "\" names process " + std::to_string(::getpid()) + " (\"" +
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() + "\") of this computer";
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const Hux::ZORRetVal imported = m_manager->importServerCertificates(source, nullptr, true);
    std::cerr.rdbuf(standardError);
    EXPECT_EQ(imported.getMessage(), "The certificate set cannot be imported: " + named +
                                         ", and the wait for it ran out after 3 seconds.");
    // One line; the seconds it gives depend on how soon after a second the wait got to say it.
    const std::string text = said.str();
    const std::string waiting =
        "Waiting for the tool's own certificate set: " + named + ". The wait ends within ";
    EXPECT_EQ(text.rfind(waiting, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    expectPreviousSet();
}

// A reading for a run that uses the set, behind a holder of its lock: whatever the set looks like while
// the lock is held (moved aside as an import leaves it, whole), it is read as it stands once the lock is
// free, its key opened with the stored password. A lock file that is no lock is not waited for, and a
// holder kept past the wait is named; either way nothing is changed.
TEST_F(DCSCertificateSetOperationsTest, AReadingForARunTakesTheSetAsItIsOnceItsLockIsFree) {
    const std::string lockPath = m_dir.file("Certificates.lock");
    m_manager->setCertificateSetLock(lockPath);
    const std::string aside = m_dir.path() + "/aside";
    const auto moveAll = [](const std::string& from, const std::string& to) {
        QDir().mkpath(QString::fromStdString(to));
        for (const QString& name : filesIn(from))
            ASSERT_TRUE(QFile::rename(QString::fromStdString(from + "/") + name,
                                      QString::fromStdString(to + "/") + name));
    };
    enum class Lock { HeldThenFree, HeldPastTheWait, Fifo };
    const struct {
        const char* name;
        Lock lock;
        std::function<void()> before;
        std::function<void()> meanwhile;
        std::string id;
        std::string message;
    } cases[] = {
        {"moved aside, then back", Lock::HeldThenFree, [&] { moveAll(m_keyDir, aside); },
         [&] { moveAll(aside, m_keyDir); }, F::made().id, "True."},
        {"whole, then replaced",
         Lock::HeldThenFree,
         {},
         [&] {
             for (const QString& name : filesIn(m_keyDir))
                 QFile::remove(QString::fromStdString(m_keyDir + "/") + name);
             copyRenamed(m_keyDir, true);
         },
         s_otherId,
         "True."},
        {"a lock file that is no lock", Lock::Fifo, {}, {}, F::made().id, "True."},
        {"a holder past the wait",
         Lock::HeldPastTheWait,
         {},
         {},
         F::made().id,
         "The own certificate set cannot be read: the lock file \"" + lockPath + "\" names process " +
             std::to_string(::getpid()) + " (\"" +
             QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
             "\") of this computer, and the wait for it ran out after 1 second."},
    };
    const struct Reset {
        ~Reset() {
            ZAzuvUdi::DCSCertificateSetLock::setWaitLimit(ZAzuvUdi::DCSCertificateSetLock::s_waitLimit);
            ZAzuvUdi::DCSCertificateSetLock::setWaitHook({});
        }
    } reset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a run of its own, with its own wait.
        ZAzuvUdi::DCSCertificateSetLock::setWaitLimit(std::chrono::milliseconds(1000));
        QLockFile holder(QString::fromStdString(lockPath));
        if (c.lock == Lock::Fifo)
            ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
        else
            ASSERT_TRUE(holder.tryLock(0));
        if (c.before)
            c.before();
        int waits = 0;
        ZAzuvUdi::DCSCertificateSetLock::setWaitHook([&] {
            ++waits;
            if (c.meanwhile)
                c.meanwhile();
            if (c.lock == Lock::HeldThenFree)
                holder.unlock();
        });
        std::ostringstream said;
        std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
        const Hux::ZORRetVal read = m_manager->reloadForUse(std::nullopt);
        std::cerr.rdbuf(standardError);
        EXPECT_EQ(read.getMessage(), c.message);
        EXPECT_EQ(waits, c.lock == Lock::Fifo ? 0 : 1);
        // A lock file that is no lock is named, once, as the set is read without it.
        const std::string named = "The own certificate set is read without its lock: ";
        EXPECT_EQ(said.str().find(named) != std::string::npos, c.lock == Lock::Fifo) << said.str();
        if (c.lock == Lock::Fifo) {
            EXPECT_NE(said.str().find("not a lock file"), std::string::npos) << said.str();
            EXPECT_EQ(said.str().find(named), said.str().rfind(named)) << said.str();
        }
        EXPECT_EQ(m_manager->getServerId(), c.id);
        EXPECT_TRUE(m_manager->getCertificateSetLoaded());
        EXPECT_TRUE(m_manager->getUserPasswordKnown());
        EXPECT_NE(m_manager->getPrivateKey(), nullptr);
        holder.unlock();
        std::filesystem::remove(lockPath);
        for (const QString& name : filesIn(m_keyDir))
            QFile::remove(QString::fromStdString(m_keyDir + "/") + name);
        F::copyInto(m_keyDir, true);
        m_manager->reload();
    }
}

// A password known for the set (typed, not saved) outlasts a new reading of the same set, but not the
// set's replacement by another one.
TEST_F(DCSCertificateSetOperationsTest, AReadingForARunKeepsThePasswordKnownForTheSameSet) {
    for (const QString& name : filesIn(m_keyDir))
        if (name.endsWith(".passwd"))
            QFile::remove(QString::fromStdString(m_keyDir + "/") + name);
    m_manager->reload();
    ASSERT_FALSE(m_manager->getUserPasswordKnown());
    ASSERT_EQ(m_manager->setUserPassword(F::s_password, false).getCode(), 0);
    ASSERT_EQ(m_manager->reloadForUse(std::nullopt).getCode(), 0);
    EXPECT_TRUE(m_manager->getUserPasswordKnown());
    EXPECT_NE(m_manager->getPrivateKey(), nullptr);

    for (const QString& name : filesIn(m_keyDir))
        QFile::remove(QString::fromStdString(m_keyDir + "/") + name);
    copyRenamed(m_keyDir, false);
    ASSERT_EQ(m_manager->reloadForUse(std::nullopt).getCode(), 0);
    EXPECT_EQ(m_manager->getServerId(), s_otherId);
    EXPECT_FALSE(m_manager->getUserPasswordKnown());
    // A given password opens it.
    ASSERT_EQ(m_manager->reloadForUse(F::s_password).getCode(), 0);
    EXPECT_TRUE(m_manager->getUserPasswordKnown());
}

TEST_F(DCSCertificateSetOperationsTest, FailedOrCancelledImportBringsThePreviousSetBack) {
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    m_prompt->answer = F::s_password;

    // Password dialog cancelled.
    m_prompt->accept = false;
    EXPECT_EQ(m_manager->importServerCertificates(source, nullptr, true).getCode(), 3);
    expectPreviousSet();
    m_prompt->accept = true;

    // A copy that cannot be written: a folder stands where the chain file would go.
    const QString blocker =
        QString::fromStdString(m_keyDir + "/" + F::s_prefix + "_" + s_otherId + ".chain.sha256.pem");
    QDir().mkpath(blocker);
    m_before = filesIn(m_keyDir);
    EXPECT_EQ(m_manager->importServerCertificates(source, nullptr, true).getCode(), -1);
    expectPreviousSet();
    QDir().rmdir(blocker);

    // The key folder itself as source.
    const Hux::ZORRetVal own = m_manager->importServerCertificates(m_keyDir, nullptr, true);
    EXPECT_EQ(own.getCode(), -1);
    EXPECT_EQ(own.getMessage(),
              "Certificates cannot be imported from the folder that holds the current certificates.");
    expectPreviousSet();

    // A folder without a key file, and a cancelled chooser.
    EXPECT_EQ(TestSupport::messageOf([&] {
                  m_manager->importServerCertificates(m_dir.path() + "/nowhere", nullptr, true);
              }).rfind("Directory \"", 0),
              0u);
    QDir().mkpath(QString::fromStdString(m_dir.path() + "/nokey"));
    const Hux::ZORRetVal missing =
        m_manager->importServerCertificates(m_dir.path() + "/nokey", nullptr, true);
    EXPECT_EQ(missing.getCode(), 1);
    EXPECT_EQ(missing.getMessage().rfind("Private key \"", 0), 0u);
    EXPECT_EQ(m_manager->importServerCertificates("", nullptr, true).getCode(), 3);
    EXPECT_EQ(m_chooser->titles.last(), "Please select the certificates' directory.");
    EXPECT_TRUE(m_chooser->startFolders.last().isEmpty());
    expectPreviousSet();
    EXPECT_EQ(m_prompt->queries, 1);
}

TEST_F(DCSCertificateSetOperationsTest, CreateMakesANewSetOrKeepsTheOldOneWhenCancelledOrRefused) {
    m_prompt->accept = false;
    EXPECT_EQ(m_manager->createNewCertificateSet(F::s_role, F::s_application, F::s_domain).getCode(), 3);
    expectPreviousSet();

    m_prompt->accept = true;
    m_prompt->answer = "newpass1";
    m_prompt->save = true;

    // A new set that fails its own checks when it is loaded is not kept either.
    m_manager->setFilterForLeafsCommonName(s_strLeafCommonNameFilter.toStdString());
    const Hux::ZORRetVal refused = m_manager->createNewCertificateSet("OTHER", F::s_application, F::s_domain);
    EXPECT_EQ(refused.getCode(), -1);
    EXPECT_EQ(refused.getMessage(), "Role of certificate is not suitable for this purpose.");
    expectPreviousSet();

    const Hux::ZORRetVal created =
        m_manager->createNewCertificateSet(F::s_role, F::s_application, F::s_domain);
    EXPECT_EQ(created.getCode(), 0) << created.getMessage();
    ASSERT_TRUE(m_manager->getCertificateSetExists());
    const std::string id = m_manager->getServerId();
    EXPECT_NE(id, F::made().id);
    EXPECT_EQ(m_manager->getCertificateLeaf()->getSubject().getCommonName().substr(0, F::s_role.size() + 1),
              F::s_role + ".");
    EXPECT_TRUE(m_manager->getUserPasswordFileExists());
    EXPECT_TRUE(m_manager->verifyUserPassword());
    // The earlier set stays beside it under its backup names.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(F::path(m_keyDir, ".privkey.pem.bak"))));
}

TEST_F(DCSCertificateSetOperationsTest, RequestShowsTheTextOfItsUsageAndEndsCancelled) {
    const struct {
        DCSCertUsage usage;
        const char* start;
    } cases[] = {
        {DCSCertUsageServer, "Request your server certificate set from Wendelmark support.\n\n"},
        {DCSCertUsageSigner, "Request your signer certificate set from Wendelmark support.\n\n"},
        {DCSCertUsageNone, "Here you can request your server certificate set from Wendelmark support."},
    };
    for (const auto& c : cases) {
        auto* model = new DCSRequestCertificatesModel;
        if (c.usage != DCSCertUsageNone)
            model->setCertificateUsage(c.usage);
        QString label;
        QTimer::singleShot(0, [&label] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            label = dialog->findChild<QLabel*>("explanationLabel")->text();
            dialog->reject();
        });
        const Hux::ZORRetVal result = m_manager->requestServerCertificates(model, nullptr);
        EXPECT_EQ(result.getCode(), 3);
        EXPECT_EQ(result.getMessage(), "Canceled.");
        EXPECT_TRUE(label.startsWith(QString::fromLatin1(c.start))) << label.toStdString();
    }
}

// Another start reads the folder at any moment: every change of the set (made, replaced, imported, and
// each of them given up) puts the key file in place only after its leaf and chain, and takes it away
// before them, so that a reader never finds a part of a set.
TEST_F(DCSCertificateSetOperationsTest, AKeyFileIsNeverThereWithoutItsLeafAndChain) {
    const std::string source = m_dir.path() + "/incoming";
    copyRenamed(source, false);
    const struct {
        const char* name;
        bool emptyFolder;
        bool import;
        bool accept;
        int code;
    } cases[] = {
        {"first set", true, false, true, 0},          {"new set over the old one", false, false, true, 0},
        {"new set given up", false, false, false, 3}, {"import", false, true, true, 0},
        {"import given up", false, true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(m_keyDir)).removeRecursively();
        if (!c.emptyFolder)
            F::copyInto(m_keyDir, true);
        QDir().mkpath(QString::fromStdString(m_keyDir));
        m_manager->reload();
        m_prompt->accept = c.accept;
        m_prompt->answer = F::s_password;
        m_prompt->save = true;
        PartialSetWatch watch(m_keyDir);
        const Hux::ZORRetVal changed =
            c.import ? m_manager->importServerCertificates(source, nullptr, true)
                     : m_manager->createNewCertificateSet(F::s_role, F::s_application, F::s_domain);
        EXPECT_EQ(changed.getCode(), c.code) << changed.getMessage();
        EXPECT_EQ(watch.firstPartialSet(), "");
    }
}

} // namespace
