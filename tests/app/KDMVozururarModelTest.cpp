// The engine in-process: its settings, input checks and runs. XDG_DATA_HOME points at a folder of this
// process alone (tests run in parallel processes), and every test starts without a settings file.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarShownText.h"
#include "foundation/ZORException.h"
#include "foundation/ZORThread.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using Hux::KDMVozururar::KDMVozururarModel;
using namespace Hux::KDMVozururar;

namespace {

// Tests the KDM engine class in this process: the settings file it writes and reads back, which
// recipient certificate files it takes, which folder entries it reports as skipped, how it checks
// its parameters, and how runs report, stop and end. The fixture keeps state for the whole
// process: a data folder holding generated example certificates, and one worker thread, both made
// before any test runs. Each test starts with its own work folder and no settings file. engineFor
// builds an engine ready to run on a generated digest, and the tests watch its finished and
// kdmGenerated signals with QSignalSpy. The constant below is the pass phrase of the example
// signer private key.
const char* const s_passPhrase = "dzobhnchieoqagmal";

// All state here is static and shared by every test in the suite, apart from m_work, which each
// test gets new in SetUp.
class KDMVozururarModelTest : public ::testing::Test {
protected:
    // One data folder for the whole process, removed at its end: the program takes its settings path
    // once, so a folder of a later round (--gtest_repeat) would never be used and the first one's would
    // be made again and left behind.
    static void SetUpTestSuite() {
        // The engine's worker thread is started before the suite starts any process: under
        // ThreadSanitizer a process that has started a child cannot start a thread.
        if (!s_worker)
            s_worker = std::make_unique<Hux::Tools::ZORThread>();
        // TearDownTestSuite stops the thread after every round and one test exits it early, so
        // each round starts it again here.
        if (!s_worker->isRunning())
            s_worker->start();
        // A later round of --gtest_repeat keeps the first folder, because the settings path was
        // already fixed from the first XDG_DATA_HOME.
        if (s_dir)
            return;
        s_dir = std::make_unique<TestSupport::TempDir>();
        // This has to be set before any engine or settingsFilePath call reads it, which is why it
        // happens here and not in SetUp.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(s_dir->file("data")));
        s_examples = s_dir->file("Example Certificates");
        // Generates example signer and server certificates into the folder. The runs below that
        // use servers() report two server certificates found.
        const auto made = TestSupport::makeExampleCertificates(KDM_EXAMPLE_CERTIFICATES, s_examples, 2);
        // The ASSERT only returns from this setup function. err holds the tool's output, to
        // explain a nonzero exit code.
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    static void TearDownTestSuite() {
        // The thread is stopped and then given up to 30 seconds to end, so no event loop outlives
        // the suite.
        s_worker->exit(0);
        s_worker->wait(30000);
    }

    void SetUp() override {
        // With the file gone, every engine made in the test acts as on a first start and writes
        // all of its defaults again.
        QFile::remove(settingsFilePath());
        // A new temporary folder per test, so the digests, keys and KDM output of one test never
        // meet another's.
        m_work = std::make_unique<TestSupport::TempDir>();
    }

    // Files in the generated signer folder, such as the leaf certificate, its key and the three
    // chain certificates.
    static std::string signer(const char* name) {
        return s_examples + "/Example Signer Certificates/" + name;
    }
    static std::string servers() { return s_examples + "/Example Server Certificates"; }

    // An engine set up for a digest of the given size, writing into the work folder.
    std::unique_ptr<KDMVozururarModel> engineFor(int compositions, int keys) {
        // Sets every input that validateParameters checks, so each case in ValidatesInOrder can
        // break exactly one of them.
        auto engine = std::make_unique<KDMVozururarModel>();
        // The digest is always written to d.dcpdig in the work folder; some tests delete that file
        // to make a run fail before its KDMs.
        const std::string digest =
            TestSupport::DigestBuilder(compositions, keys).write(m_work->file("d.dcpdig"));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on failure the engine is still returned.
        EXPECT_TRUE(engine->setInputFile(digest));
        engine->setServerCertificateInput(servers());
        engine->setSignerCertificateFile(signer("Example Signer Leaf.crt"));
        engine->setSignerPrivateKeyFile(signer("Example Signer Leaf.privkey.pem"));
        engine->setSignerPrivateKeyPassword(s_passPhrase);
        // The chain is given from the intermediate nearest the leaf up to the root.
        engine->setSignerCertificateChainFiles({signer("Example Signer Intermediate 2.crt"),
                                                signer("Example Signer Intermediate 1.crt"),
                                                signer("Example Signer Root.crt")});
        engine->setOutputFolder(m_work->file("out"));
        // The validity runs three days from now. The signer certificate begins at the time it was
        // generated, so a start in the past is not possible here.
        const Hux::ZORMoment now = Hux::ZORTime::currentTime();
        engine->setValidityStart(now);
        engine->setValidityEnd(now + 3 * 86400);
        return engine;
    }

    // Created once in SetUpTestSuite and never reset, so every round of tests uses the same data
    // folder.
    static std::unique_ptr<TestSupport::TempDir> s_dir;
    // The thread that ReportsPeriodWarningsAndRunsInTheWorkerThread moves its engine onto.
    static std::unique_ptr<Hux::Tools::ZORThread> s_worker;
    // The path of the example certificates folder inside s_dir.
    static std::string s_examples;
    // Per-test folder for digests, keys, certificate folders and KDM output.
    std::unique_ptr<TestSupport::TempDir> m_work;
};

// Out-of-class definitions of the static fixture members.
std::unique_ptr<TestSupport::TempDir> KDMVozururarModelTest::s_dir;
std::unique_ptr<Hux::Tools::ZORThread> KDMVozururarModelTest::s_worker;
std::string KDMVozururarModelTest::s_examples;

// With no settings file, constructing an engine writes every key. The forensic-marking key appears
// only once that engine is gone, as an empty value.
TEST_F(KDMVozururarModelTest, FirstStartWritesEveryKeyOwnerOnly) {
    EXPECT_EQ(settingsFilePath().toStdString(), qEnvironmentVariable("XDG_DATA_HOME").toStdString() +
                                                    "/Wendelmark ZOR/Kelvora KDM Vozururar+/settings.ini");
    // Certificates sits beside settings.ini, inside the application's folder under XDG_DATA_HOME.
    EXPECT_EQ(certificatesDir(), applicationDataDir() + "/Certificates");
    {
        KDMVozururarModel engine;
        const QSettings written(settingsFilePath(), QSettings::IniFormat);
        for (const char* key :
             {"KDMDefaults/ForceInterOpMode", "KDMDefaults/ForceSmpteMode", "KDMDefaults/DefaultShowPassword",
              "KDMDefaults/DefaultTDLMode", "KDMDefaults/DefaultOutputFolder",
              "KDMDefaultGeneral/DefaultAnnotationText", "KDMDefaultValidity/DefaultValidityPeriodDays",
              "KDMDefaultValidity/DefaultValidityPeriodStartTime",
              "KDMDefaultValidity/DefaultValidityPeriodEndTime", "Signature/SignerCertificateFile",
              "Signature/SignerPrivateKeyFile", "Signature/SignerPrivateKeyFilePassword",
              "Signature/SignerCertificateChainItem_0", "Signature/SignerCertificateChainItem_2",
              "KDMDefaultDevices/DefaultServerCertificatesInputFolder"})
            EXPECT_TRUE(written.contains(key)) << key;
        EXPECT_FALSE(written.contains("KDMDefaults/DisableForensicMarkingAudioAboveChannel"));
        // The default validity is two days: 2 × 86400 = 172800 seconds from start to end.
        EXPECT_EQ(engine.getValidityEnd() - engine.getValidityStart(), 2u * 86400u);
        EXPECT_TRUE(engine.isAssumeTrustTDL());
        EXPECT_EQ(engine.getSignerCertificateChainFiles().front(),
                  exampleSignerChainFiles().front().toStdString());
        // Conformity mode 1 shows up in the file as ForceInterOpMode true by the time the engine
        // is gone, so changed options are stored.
        engine.setConformityMode(1);
    }
    const QSettings written(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(written.value("KDMDefaults/DisableForensicMarkingAudioAboveChannel").toString(), QString());
    EXPECT_TRUE(written.value("KDMDefaults/ForceInterOpMode").toBool()) << "options persist";
    // In Qt's permission flags, 0x0070 are the group bits and 0x0007 the bits for others, so a
    // result of 0 means only the owner has access.
    EXPECT_EQ(QFile::permissions(settingsFilePath()) & 0x0077, 0) << "no access for group or others";
}

TEST_F(KDMVozururarModelTest, ReadsStoredDefaults) {
    // Each case gives the stored channel text, the flags and channel the engine reads from it, and
    // the text found in the file afterwards.
    struct Case {
        QString forensic;
        int flags;
        int channel;
        QString writtenBack;
    } forensic[] = {
        {"7", 0, 7, "7"}, {"8", 4, 8, "8"}, {"16", 4, 16, "16"}, {"17", 0, 17, "17"}, {"", 0, 0, ""}};
    for (const Case& c : forensic) {
        QFile::remove(settingsFilePath());
        {
            QSettings s(settingsFilePath(), QSettings::IniFormat);
            s.setValue("KDMDefaults/DisableForensicMarkingAudioAboveChannel", c.forensic);
        }
        {
            KDMVozururarModel engine;
            // 99 starts as a value no case expects, so the check proves the getter writes the
            // channel even when it returns flags 0.
            int channel = 99;
            EXPECT_EQ(engine.getForensicMarkFlags(&channel), c.flags) << c.forensic.toStdString();
            EXPECT_EQ(channel, c.channel) << c.forensic.toStdString();
        }
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        EXPECT_EQ(s.value("KDMDefaults/DisableForensicMarkingAudioAboveChannel").toString(), c.writtenBack);
    }

    QFile::remove(settingsFilePath());
    // The saved, encoded form of a password, stored as the key password, so the engine has to
    // decode it when it reads the file.
    const std::string saved = ZAzuvUdi::DCSUserPassword().setUserPassword("s3cret")->getSavePassword();
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        // Zero days together with an end time that cannot be parsed gives a start equal to the
        // end.
        s.setValue("KDMDefaultValidity/DefaultValidityPeriodDays", 0);
        s.setValue("KDMDefaultValidity/DefaultValidityPeriodEndTime", "not a time");
        s.setValue("Signature/SignerPrivateKeyFile", "/elsewhere/key.pem");
        s.setValue("Signature/SignerPrivateKeyFilePassword", QString::fromStdString(saved));
        s.setValue("Signature/SignerCertificateChainItem_0", "/c0");
        // Chain items are read by their number, 0 and then 1, into a list of the same order.
        s.setValue("Signature/SignerCertificateChainItem_1", "/c1");
    }
    {
        KDMVozururarModel engine;
        EXPECT_EQ(engine.getValidityStart(), engine.getValidityEnd()) << "0 days and an invalid end";
        EXPECT_EQ(engine.getSignerCertificateChainFiles(), (std::vector<std::string>{"/c0", "/c1"}));
    }
    const QSettings s(settingsFilePath(), QSettings::IniFormat);
    // A stored value the engine cannot parse is left in the file as it was, not replaced by a
    // default.
    EXPECT_EQ(s.value("KDMDefaultValidity/DefaultValidityPeriodEndTime").toString(), "not a time");
    EXPECT_EQ(KDMVozururarModel::passPhraseFromStored(saved), "s3cret");
    // Text that is not a saved form passes through unchanged, so settings holding a plain pass
    // phrase still work.
    EXPECT_EQ(KDMVozururarModel::passPhraseFromStored(s_passPhrase), s_passPhrase) << "a plain value stays";
}

TEST_F(KDMVozururarModelTest, ListsRecipientCertificates) {
    KDMVozururarModel engine;
    const std::string folder = m_work->file("certs");
    // A folder whose name ends in .der, among the entries below.
    QDir().mkpath(QString::fromStdString(folder + "/c.der"));
    TestSupport::writeFile(folder + "/b.crt", "x");
    TestSupport::writeFile(folder + "/a.PEM", "x");
    TestSupport::writeFile(folder + "/readme.txt", "x");
    // readme.txt is left out of the count. The list is sorted by name, with upper case before
    // lower case, which puts a.PEM first.
    EXPECT_EQ(engine.setServerCertificateInput(folder), 3);
    EXPECT_EQ(engine.getServerCertificateFiles(),
              (std::vector<std::string>{folder + "/a.PEM", folder + "/b.crt", folder + "/c.der"}));
    // A single file path is checked with a case-sensitive suffix test, so .PEM is refused and 0
    // certificates are found.
    EXPECT_EQ(engine.setServerCertificateInput(folder + "/a.PEM"), 0) << "a file's suffix test regards case";
    EXPECT_EQ(engine.setServerCertificateInput(folder + "/b.crt"), 1);
}

TEST_F(KDMVozururarModelTest, NamesEveryRecipientFolderEntryItDoesNotRead) {
    KDMVozururarModel engine;
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder + "/sub"));
    TestSupport::writeFile(folder + "/good.pem", "x");
    TestSupport::writeFile(folder + "/readme.txt", "x");
    // Hidden files are skipped even when their suffix is accepted.
    TestSupport::writeFile(folder + "/.hidden.pem", "x");
    ::close(::open((folder + "/\xff.pem").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::mkfifo((folder + "/fifo.pem").c_str(), 0600), 0);
    // The fifo, the dangling link and the link to itself all end in .pem, so only the kind of
    // entry can exclude them.
    ASSERT_EQ(::symlink("nowhere.pem", (folder + "/dangling.pem").c_str()), 0);
    ASSERT_EQ(::symlink("loop.pem", (folder + "/loop.pem").c_str()), 0);
    // A link to a readable certificate is followed and counted, which brings the total to 2.
    ASSERT_EQ(::symlink("good.pem", (folder + "/link.crt").c_str()), 0);

    EXPECT_EQ(engine.setServerCertificateInput(folder), 2);
    EXPECT_EQ(engine.getServerCertificateFiles(),
              (std::vector<std::string>{folder + "/good.pem", folder + "/link.crt"}));
    std::vector<std::string> skipped = engine.getSkippedServerCertificateEntries();
    // Sorted before comparing, so the check does not depend on the order in which the engine lists
    // the folder.
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "\"" + folder + "/.hidden.pem\" (hidden file)",
                           "\"" + folder + "/\\xff.pem\" (name is not valid UTF-8)",
                           "\"" + folder + "/dangling.pem\" (dangling link)",
                           "\"" + folder + "/fifo.pem\" (not a regular file)",
                           "\"" + folder + "/loop.pem\" (symbolic link loop)",
                           "\"" + folder + "/readme.txt\" (only .crt, .pem, .cer and .der files are read)",
                           "\"" + folder + "/sub\" (folder)",
                       }));
}

TEST_F(KDMVozururarModelTest, ReportNamesSkippedEntriesAndTheRecipientThatCannotBeLoaded) {
    auto engine = engineFor(1, 1);
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder));
    // a.pem is a real certificate and b.pem has an accepted suffix but holds junk, so both are
    // counted; the fifo c.pem is only named as skipped.
    QFile::copy(QString::fromStdString(servers() + "/Example Server 001.pem"),
                QString::fromStdString(folder + "/a.pem"));
    TestSupport::writeFile(folder + "/b.pem", "not a certificate");
    ASSERT_EQ(::mkfifo((folder + "/c.pem").c_str(), 0600), 0);
    engine->setServerCertificateInput(folder);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    // Called directly, so the run and every signal finish in this thread before it returns, and
    // the spies can be read without waiting.
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 1);
    // One KDM is made, for a.pem. The run then stops at b.pem with an error in the finished text,
    // so not everything was written.
    ASSERT_EQ(generated.size(), 1);
    // The skipped-entry warning follows the count of server certificates in the report header.
    EXPECT_TRUE(generated[0][0].toString().contains(QString::fromStdString(
        "Server Certificates found  : 2\nWARNING: Not read as a server certificate: \"" + folder +
        "/c.pem\" (not a regular file)\n")))
        << generated[0][0].toString().toStdString();
    EXPECT_TRUE(finished[0][0].toString().startsWith(
        QString::fromStdString("\nError: Server certificate file \"" + folder + "/b.pem\" cannot be loaded")))
        << finished[0][0].toString().toStdString();
    EXPECT_FALSE(engine->lastRunWroteAll());
}

// However many entries a recipient folder holds, the report names the first thousand not read in the
// order of their names, whatever order the folder lists them in, and counts the rest in one line.
TEST_F(KDMVozururarModelTest, ReportNamesTheFirstThousandSkippedEntriesByNameAndCountsTheRest) {
    auto engine = engineFor(1, 1);
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder));
    QFile::copy(QString::fromStdString(servers() + "/Example Server 001.pem"),
                QString::fromStdString(folder + "/a.pem"));
    // The number of skipped entries the engine names; the test creates that many plus 200 more.
    const std::size_t named = KDMVozururarModel::s_maxNamedSkippedEntries;
    const std::size_t unnamed = 200;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < named + unnamed; ++i) {
        char name[16];
        // Zero-padded to five digits, so name order matches creation order and the first named
        // entries are exactly the first ones made.
        std::snprintf(name, sizeof(name), "note%05zu.txt", i);
        ::close(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT, 0600));
        if (i < named)
            expected.push_back("\"" + folder + "/" + name +
                               "\" (only .crt, .pem, .cer and .der files are read)");
    }
    // Only a.pem is a certificate; none of the text files count.
    EXPECT_EQ(engine->setServerCertificateInput(folder), 1);
    const std::vector<std::string> skipped = engine->getSkippedServerCertificateEntries();
    ASSERT_EQ(skipped.size(), named);
    EXPECT_TRUE(skipped == expected) << "named from " << skipped.front() << " to " << skipped.back();
    // With named plus 200 text files, exactly 200 are left over and only counted.
    EXPECT_EQ(engine->getUnnamedSkippedServerCertificateEntries(), unnamed);

    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(generated.size(), 1);
    const QString report = generated[0][0].toString();
    // One warning line per named entry, none for the rest.
    EXPECT_EQ(report.count("WARNING: Not read as a server certificate: \""), qsizetype(named));
    // The count line comes right after the last named entry and before the CPL count.
    EXPECT_TRUE(report.contains(QString::fromStdString(
        expected.back() + "\nWARNING: 200 more entries not read as a server certificate are not named "
                          "here.\nCPL(s) found               : 1\n")))
        << report.left(300).toStdString();
}

// The named entries are the first by name among all: from n to 8n entries a step that grows with the
// square of their count grows 64 times, a linear one about 8. The CPU time of this thread, which
// lists the folder, the better of two turns each.
TEST_F(KDMVozururarModelTest, NamingSkippedEntriesTakesTimeLinearInTheirCount) {
    KDMVozururarModel engine;
    // Names are created counting down, so in a folder of count entries the listing order and the
    // name order differ.
    const auto folderOf = [this](std::size_t count) {
        const std::string folder = m_work->file("notes" + std::to_string(count));
        QDir().mkpath(QString::fromStdString(folder));
        for (std::size_t i = 0; i < count; ++i)
            ::close(::open((folder + "/" + std::to_string(count - i) + ".txt").c_str(), O_WRONLY | O_CREAT,
                           0600));
        return folder;
    };
    const std::size_t n = 2500;
    const std::string small = folderOf(n);
    // 2500 and 20000 entries. Both are far above the number of named entries, so the cost comes
    // from choosing which entries to name.
    const std::string large = folderOf(8 * n);
    const auto cost = [&engine](const std::string& folder) {
        const qint64 started = TestSupport::threadCpuNanoseconds();
        engine.setServerCertificateInput(folder);
        return TestSupport::threadCpuNanoseconds() - started;
    };
    qint64 smallCost = cost(small);
    qint64 largeCost = cost(large);
    // Each size is measured twice and the smaller cost kept, which takes out one-off costs such as
    // a cold directory cache.
    smallCost = std::min(smallCost, cost(small));
    largeCost = std::min(largeCost, cost(large));
    // The last listing was the large folder: 20000 entries minus the named ones are counted but
    // not named.
    EXPECT_EQ(engine.getUnnamedSkippedServerCertificateEntries(),
              8 * n - KDMVozururarModel::s_maxNamedSkippedEntries);
    // 20 lies between the linear factor of about 8 and the quadratic factor of 64, leaving room
    // for noise in a linear step.
    EXPECT_LT(largeCost, 20 * smallCost)
        << smallCost << " ns of CPU for " << n << " entries, " << largeCost << " ns for 8 times as many";
}

// While it lives, the permission bits hold for this thread, also for root: the capabilities that pass
// over them leave the thread's effective set. They stay permitted and come back at the end.
class PermissionBitsHold {
public:
    PermissionBitsHold() {
        // If the capabilities cannot be read, m_held stays false, nothing is changed and the
        // destructor restores nothing.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Both capability words are copied; CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are below 32,
        // so they sit in word 0.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set loses them. They stay permitted, so the capset in the destructor
        // can raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_held = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionBitsHold() {
        if (m_held)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    PermissionBitsHold(const PermissionBitsHold&) = delete;
    PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;
    // True only when the lowered set was applied to this thread.
    bool held() const { return m_held; }

private:
    // Version 3 uses two data words, for capabilities 0 to 63. A pid of 0 means the calling
    // thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

// A folder that cannot be listed, or whose entries cannot be looked at, would read as a folder without
// certificates: it is named with the reason, escaped as every name.
TEST_F(KDMVozururarModelTest, NamesTheRecipientFolderOrEntriesItCannotRead) {
    KDMVozururarModel engine;
    // A name with quotes, to check that it is escaped in the message; shown is that same path as
    // the report writes it.
    const std::string folder = m_work->file("locked \"in\"");
    const std::string shown = m_work->file("locked \\\"in\\\"");
    QDir().mkpath(QString::fromStdString(folder));
    TestSupport::writeFile(folder + "/a.pem", "x");
    const struct {
        const char* name;
        mode_t mode;
        std::string skipped;
    } cases[] = {
        {"not readable", 0300, "\"" + shown + "\" (folder cannot be read: Permission denied)"},
        {"not searchable", 0400, "\"" + shown + "/a.pem\" (cannot be examined: Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        int found = -1;
        {
            const PermissionBitsHold hold;
            // EXPECT and not ASSERT, so that without capability control the listing still runs and
            // the mode is put back below.
            EXPECT_TRUE(hold.held());
            found = engine.setServerCertificateInput(folder);
        }
        // Restored before the checks, so a failed ASSERT after this does not leave a folder the
        // TempDir cannot remove.
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(engine.getSkippedServerCertificateEntries(), std::vector<std::string>{c.skipped});
    }
}

TEST_F(KDMVozururarModelTest, StoredSignerPasswordOpensTheKeyInEitherForm) {
    const auto savedFormOf = [](const std::string& password) {
        ZAzuvUdi::DCSUserPassword saved;
        return saved.setUserPassword(password)->getSavePassword();
    };
    const std::string plain = "a long plain pass phrase that the settings hold exactly as it was typed in";
    // A plain pass phrase that happens to read as the saved form of another one must not be spoilt.
    const std::string lookalike = savedFormOf("another pass phrase");
    // The lookalike really decodes, to a different pass phrase, so the third case must open the
    // key with the stored text as it stands.
    ASSERT_EQ(KDMVozururarModel::passPhraseFromStored(lookalike), "another pass phrase");
    const struct {
        const char* name;
        std::string keyPassword;
        std::string stored;
    } cases[] = {{"plain", plain, plain},
                 {"saved form", plain, savedFormOf(plain)},
                 {"lookalike", lookalike, lookalike}};
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("d.dcpdig"));
    for (const auto& c : cases) {
        const std::string key = m_work->file(std::string(c.name) + ".privkey.pem");
        // The example key is saved again under the case's pass phrase; save gives a value greater
        // than 0 when it succeeds.
        ASSERT_GT(ZAzuvUdi::DCSPrivateKey(signer("Example Signer Leaf.privkey.pem"), s_passPhrase)
                      .save(key, c.keyPassword),
                  0);
        QFile::remove(settingsFilePath());
        {
            QSettings s(settingsFilePath(), QSettings::IniFormat);
            s.setValue("Signature/SignerPrivateKeyFile", QString::fromStdString(key));
            s.setValue("Signature/SignerPrivateKeyFilePassword", QString::fromStdString(c.stored));
        }
        // The pass phrase is not set on the engine, so validation can only open the key with what
        // was read from settings.
        KDMVozururarModel engine;
        ASSERT_TRUE(engine.setInputFile(digest));
        engine.setServerCertificateInput(servers());
        engine.setSignerCertificateFile(signer("Example Signer Leaf.crt"));
        // An empty chain still passes validation, as in ValidatesInOrder.
        engine.setSignerCertificateChainFiles({});
        engine.setOutputFolder(m_work->file("out"));
        EXPECT_NO_THROW(engine.validateParameters()) << c.name;
    }
}

TEST_F(KDMVozururarModelTest, ShowPasswordOfOneRunIsNeverSaved) {
    {
        KDMVozururarModel engine;
        // The show-password choice applies to this engine only: after destruction the stored
        // default is still false.
        engine.setShowPassword(true);
    }
    const QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(s.value("KDMDefaults/DefaultShowPassword").toBool());
}

TEST_F(KDMVozururarModelTest, RecognisesInputFiles) {
    KDMVozururarModel engine;
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    const std::string kdm = m_work->file("a.kdm.xml");
    // A root element of that name marks a distribution KDM as input.
    TestSupport::writeFile(kdm,
                           "<?xml version=\"1.0\"?>\n<etm:DCinemaSecurityMessage xmlns:etm=\"urn:x\"/>\n");
    const std::string text = m_work->file("a.txt");
    TestSupport::writeFile(text, "plain words");

    EXPECT_TRUE(engine.setInputFile(digest));
    EXPECT_FALSE(engine.isInputDistributionKdm());
    // A plain text file, a folder and a missing path are each refused.
    for (const std::string& refused : {text, m_work->path(), m_work->file("missing.xml")})
        EXPECT_FALSE(engine.setInputFile(refused)) << refused;
    EXPECT_EQ(engine.getInputFile(), digest) << "a refused path leaves the input";
    // The static check refuses a folder and accepts the KDM file without needing an engine.
    EXPECT_FALSE(KDMVozururarModel::isValidInputFile(m_work->path()));
    EXPECT_TRUE(KDMVozururarModel::isValidInputFile(kdm));
    EXPECT_TRUE(engine.setInputFile(kdm));
    EXPECT_TRUE(engine.isInputDistributionKdm());
    EXPECT_EQ(engine.getInputFile(), kdm);
}

TEST_F(KDMVozururarModelTest, ValidatesInOrder) {
    // A key that opens with the right pass phrase but belongs to no certificate of the chain.
    const std::string otherKey = m_work->file("other.privkey.pem");
    ASSERT_GT(ZAzuvUdi::DCSPrivateKey().save(otherKey, s_passPhrase), 0);
    // Where a signer that cannot be found or opened is set, on a line of its own after the message.
    const std::string whereTheSignerIsSet =
        "The signer is set in the window with Options \u203a KDM Signature Setup... (Ctrl+D), or in the "
        "[Signature] block of settings.ini.";
    // Each case changes one thing in an engine that would otherwise pass and expects the exact
    // message text; an empty message means no exception.
    struct Case {
        const char* name;
        std::function<void(KDMVozururarModel&)> change;
        std::string message; // empty: passes
    } cases[] = {
        {"valid", [](KDMVozururarModel&) {}, ""},
        {"no chain", [](KDMVozururarModel& e) { e.setSignerCertificateChainFiles({}); }, ""},
        {"no recipients", [](KDMVozururarModel& e) { e.setServerCertificateFiles({}); },
         "No server certificate found!\r\n\r\n"},
        {"signer missing", [](KDMVozururarModel& e) { e.setSignerCertificateFile("/nope/signer.crt"); },
         "ERROR: Signer certificate file cannot be found at \"/nope/signer.crt\".\n" + whereTheSignerIsSet +
             "\r\n\r\n"},
        {"key missing", [](KDMVozururarModel& e) { e.setSignerPrivateKeyFile("/nope/key.pem"); },
         "ERROR: Signer private key file cannot be found at \"/nope/key.pem\".\n" + whereTheSignerIsSet +
             "\r\n\r\n"},
        {"chain file missing",
         [](KDMVozururarModel& e) { e.setSignerCertificateChainFiles({"/nope/c.crt"}); },
         "ERROR: A certificate of the signer certificate chain cannot be found at \"/nope/c.crt\".\n" +
             whereTheSignerIsSet + "\r\n\r\n"},
        {"wrong password", [](KDMVozururarModel& e) { e.setSignerPrivateKeyPassword("wrong"); },
         "ERROR: The signer private key file could not be loaded. Please check your password!\n" +
             whereTheSignerIsSet + "\n"},
        {"start after end", [](KDMVozururarModel& e) { e.setValidityEnd(e.getValidityStart() - 1); },
         "ERROR: Start time is after the end time of the validity period."},
        {"start equals end", [](KDMVozururarModel& e) { e.setValidityEnd(e.getValidityStart()); },
         "ERROR: The end time of the validity period is not after its start time."},
        // Otherwise the KDMs would land in the root of the file system.
        {"no output folder", [](KDMVozururarModel& e) { e.setOutputFolder(""); },
         "ERROR: No KDM output folder is set. Please choose an output folder.\r\n\r\n"},
        {"key of another signer", [&otherKey](KDMVozururarModel& e) { e.setSignerPrivateKeyFile(otherKey); },
         "ERROR: The signer private key file \"" + otherKey +
             "\" does not belong to the signer certificate file \"" + signer("Example Signer Leaf.crt") +
             "\".\n"},
    };
    // Each case gets a new engine, so no change carries over to the next case.
    for (const Case& c : cases) {
        auto engine = engineFor(1, 1);
        c.change(*engine);
        std::string message;
        try {
            engine->validateParameters();
        } catch (const Hux::ZORException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message) << c.name;
    }
    auto engine = engineFor(1, 1);
    // The digest was accepted when set, but validation reads it again, so removing the file
    // afterwards makes validation throw.
    QFile::remove(QString::fromStdString(m_work->file("d.dcpdig")));
    EXPECT_THROW(engine->validateParameters(), Hux::ZORException);
}

TEST_F(KDMVozururarModelTest, StopEndsTheRunBeforeTheNextKdmButNotTheNextRun) {
    // Three CPLs for two servers: 3 × 2 = 6 KDMs per run.
    auto engine = engineFor(3, 1);
    // A stop pressed while idle belongs to no run.
    engine->stopGenerating();
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 1);
    // The stop before the run was ignored: all 6 of 6 were written.
    EXPECT_EQ(finished[0][0].toString(), "6/6 KDM(s) successfully generated.\n\n");
    EXPECT_TRUE(engine->lastRunWroteAll());
    ASSERT_EQ(generated.size(), 6);
    // The first KDM's text carries the report header, beginning with the output-folder note.
    EXPECT_TRUE(generated[0][0].toString().startsWith("NOTE: Output folder \""));
    EXPECT_TRUE(generated[0][0].toString().contains("\r\n\r\nKelvora KDM Vozururar+, Version 1.4.7"))
        << "header first";
    EXPECT_TRUE(generated[1][0].toString().startsWith("\n____")) << "header only once";

    // Stop during the third KDM: the fourth's stream is the abort line alone.
    int seen = 0;
    // A third KDM signal triggers the stop, so KDMs 4 to 6 are not made.
    QObject::connect(engine.get(), &KDMVozururarModel::kdmGenerated, [&](QString) {
        if (++seen == 3)
            engine->stopGenerating();
    });
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toString(), "Aborted by user.\n3/6 KDM(s) successfully generated.\n\n");
    EXPECT_FALSE(engine->lastRunWroteAll());
    // 6 from the first run plus 3 from the second gives 9 files in the output folder.
    EXPECT_EQ(QDir(QString::fromStdString(m_work->file("out"))).entryList({"*.kdm.xml"}).size(), 9);
}

// A stop signal that no thread has handled yet (here held pending in the thread that runs the engine)
// stops the run before its next KDM all the same.
TEST_F(KDMVozururarModelTest, AStopSignalSentButNotYetHandledEndsTheRunBeforeItsNextKdm) {
    auto engine = engineFor(3, 1);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    sigset_t terminate, before;
    // SIGTERM is blocked in this thread, so when it is raised it stays pending and is never
    // delivered.
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &terminate, &before), 0);
    int seen = 0;
    QObject::connect(engine.get(), &KDMVozururarModel::kdmGenerated, [&](QString) {
        // The signal is raised after the second KDM, so the engine has to stop before the third,
        // at 2/6.
        if (++seen == 2)
            ::pthread_kill(::pthread_self(), SIGTERM);
    });
    engine->startGenerating();
    // A zero timeout makes sigtimedwait only take the signal if it is pending, without waiting.
    const timespec now{};
    // Taking the signal before unblocking keeps it from being delivered and ending the test
    // process.
    EXPECT_EQ(::sigtimedwait(&terminate, nullptr, &now), SIGTERM) << "the signal was not left pending";
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(seen, 2);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toString().endsWith("2/6 KDM(s) successfully generated.\n\n"))
        << finished[0][0].toString().toStdString();
    EXPECT_FALSE(engine->lastRunWroteAll());
}

TEST_F(KDMVozururarModelTest, AStopAfterTheRunWasAnnouncedEndsItEvenBeforeItStarts) {
    auto engine = engineFor(3, 1);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    // A front end announces its run, then a Stop comes before the queued start reaches the engine.
    engine->announceRun();
    engine->stopGenerating();
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 1);
    // No KDM is made, so the whole report header ends up in the finished text, followed by 0/6.
    EXPECT_TRUE(generated.isEmpty());
    // No KDM carried the header out, so the closing text does: the whole report, then the abort.
    const QString stopped = finished[0][0].toString();
    EXPECT_TRUE(stopped.startsWith("NOTE: Output folder \"")) << stopped.toStdString();
    EXPECT_TRUE(stopped.contains("\r\n\r\nKelvora KDM Vozururar+, Version 1.4.7")) << stopped.toStdString();
    EXPECT_TRUE(stopped.contains("\nYour Local Time            : ")) << stopped.toStdString();
    EXPECT_TRUE(stopped.endsWith("\nServer Certificates found  : 2\nCPL(s) found               : 3\n"
                                 "Aborted by user.\n0/6 KDM(s) successfully generated.\n\n"))
        << stopped.toStdString();

    // A stop from before the announcement belongs to no run.
    engine->stopGenerating();
    engine->announceRun();
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toString(), "6/6 KDM(s) successfully generated.\n\n");
}

// What a stop signal that ends the process at once leaves on the report: nothing from the announcement
// of a run on, since the run and then the front end's report honour a stop themselves, and nothing once
// the report is out.
TEST_F(KDMVozururarModelTest, ReportEndOnAStopSignalIsLeftToTheRunOnceItIsAnnounced) {
    // The buffer size the engine sets for the text it would write on a stop signal.
    char text[KDMVozururarModel::s_reportEndOnSignalSize];
    // reportEndOnSignal fills the buffer and returns the length to use.
    const auto reportEnd = [&text] { return std::string(text, KDMVozururarModel::reportEndOnSignal(text)); };
    auto engine = engineFor(3, 1);
    std::vector<std::string> duringTheRun;
    QObject::connect(engine.get(), &KDMVozururarModel::kdmGenerated,
                     [&](QString) { duringTheRun.push_back(reportEnd()); });
    // The second pass deletes the digest, so that run ends before any KDM and no kdmGenerated
    // signal comes.
    for (const bool endsBeforeItsKdms : {false, true}) {
        SCOPED_TRACE(endsBeforeItsKdms ? "a run that ends before its KDMs" : "a whole run");
        if (endsBeforeItsKdms)
            QFile::remove(QString::fromStdString(m_work->file("d.dcpdig")));
        duringTheRun.clear();
        engine->announceRun();
        // From the announcement on, a stop signal adds nothing, because the run reports the stop
        // itself.
        EXPECT_EQ(reportEnd(), "");
        engine->startGenerating();
        EXPECT_EQ(duringTheRun, std::vector<std::string>(endsBeforeItsKdms ? 0 : 6, ""));
        EXPECT_EQ(reportEnd(), "");
        // Once the report is out there is nothing left to end, and the text stays empty.
        KDMVozururarModel::reportIsOut();
        EXPECT_EQ(reportEnd(), "");
    }
}

TEST_F(KDMVozururarModelTest, ReportsPeriodWarningsAndRunsInTheWorkerThread) {
    auto engine = engineFor(1, 1);
    // A single server, so the run makes exactly one KDM.
    engine->setServerCertificateInput(servers() + "/Example Server 001.pem");
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    // The signer certificate begins now, so the past cannot be asked for here; a far start can.
    engine->setValidityStart(now + 150 * 86400);
    engine->setValidityEnd(now + 151 * 86400);
    // An empty annotation makes the report use the content title instead.
    engine->setAnnotationText("");
    Hux::Tools::ZORThread& thread = *s_worker;
    // The engine now lives in the worker thread, so startGenerating must be queued and its signals
    // waited for.
    engine->moveToThread(&thread);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    QMetaObject::invokeMethod(engine.get(), &KDMVozururarModel::startGenerating, Qt::QueuedConnection);
    // Up to 30 seconds for the run to finish in the worker thread.
    ASSERT_TRUE(finished.wait(30000));
    // The worker is ended here; SetUpTestSuite starts it again in a later round.
    thread.exit(0);
    ASSERT_TRUE(thread.wait(30000));
    // On failure the finished text is printed, which shows why no KDM was made.
    ASSERT_EQ(generated.size(), 1) << finished[0][0].toString().toStdString();
    const std::string report = generated[0][0].toString().toStdString();
    EXPECT_NE(report.find("\n WARNING: KMD Validity Period expires in 24 hours!\n"), std::string::npos);
    EXPECT_NE(report.find("\n WARNING: KMD Validity Period Start Time is more than 120 days away!\n"),
              std::string::npos);
    // A period of exactly one day must not be reported as shorter than a day.
    EXPECT_EQ(report.find("less than a day"), std::string::npos) << "exactly one day";
    EXPECT_EQ(report.find("in the past"), std::string::npos);
    EXPECT_EQ(report.find("180 days"), std::string::npos);
    EXPECT_NE(report.find(" KDM Annotation Text     : TEST_FTR-1_F_EN-XX"), std::string::npos)
        << "empty annotation takes the content title";
    // The signer pass phrase shows only as stars in the report.
    EXPECT_NE(report.find(" Signer Private Password : *****************\n"), std::string::npos);
}

// A lower layer's message shows the file escaped once, whether it quoted the name as it is or escaped
// already: a name that ends in a backslash starts its own escaped form, which must not be escaped again.
TEST(KDMVozururarShownText, ALowerLayersMessageShowsTheFileEscapedOnce) {
    const struct {
        std::string file;
        std::string message;
        std::string shown;
    } cases[] = {
        {"/certs/a\nb.crt", "Opening file \"/certs/a\nb.crt\" failed.",
         "Opening file \"/certs/a\\x0ab.crt\" failed."},
        {"/certs/key\\", "Opening file \"/certs/key\\\\\" failed.",
         "Opening file \"/certs/key\\\\\" failed."},
        {"/certs/key\\", "Opening file \"/certs/key\\\" failed.", "Opening file \"/certs/key\\\\\" failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(withShownName(c.message, c.file), c.shown);
    }
}

} // namespace
