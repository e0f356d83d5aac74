// The engine in-process: its settings, input checks and runs. XDG_DATA_HOME points at a folder of this
// process alone (tests run in parallel processes), and every test starts without a settings file.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Hux::KDMVozururar::KDMVozururarModel;
using namespace Hux::KDMVozururar;

namespace {

const char* const s_passPhrase = "dzobhnchieoqagmal";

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
        if (!s_worker->isRunning())
            s_worker->start();
        if (s_dir)
            return;
        s_dir = std::make_unique<TestSupport::TempDir>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(s_dir->file("data")));
        s_examples = s_dir->file("Example Certificates");
        const auto made = TestSupport::makeExampleCertificates(KDM_EXAMPLE_CERTIFICATES, s_examples, 2);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    static void TearDownTestSuite() {
        s_worker->exit(0);
        s_worker->wait(30000);
    }

    void SetUp() override {
        QFile::remove(settingsFilePath());
        m_work = std::make_unique<TestSupport::TempDir>();
    }

    static std::string signer(const char* name) {
        return s_examples + "/Example Signer Certificates/" + name;
    }
    static std::string servers() { return s_examples + "/Example Server Certificates"; }

    // An engine set up for a digest of the given size, writing into the work folder.
    std::unique_ptr<KDMVozururarModel> engineFor(int compositions, int keys) {
        auto engine = std::make_unique<KDMVozururarModel>();
        const std::string digest =
            TestSupport::DigestBuilder(compositions, keys).write(m_work->file("d.dcpdig"));
        EXPECT_TRUE(engine->setInputFile(digest));
        engine->setServerCertificateInput(servers());
        engine->setSignerCertificateFile(signer("Example Signer Leaf.crt"));
        engine->setSignerPrivateKeyFile(signer("Example Signer Leaf.privkey.pem"));
        engine->setSignerPrivateKeyPassword(s_passPhrase);
        engine->setSignerCertificateChainFiles({signer("Example Signer Intermediate 2.crt"),
                                                signer("Example Signer Intermediate 1.crt"),
                                                signer("Example Signer Root.crt")});
        engine->setOutputFolder(m_work->file("out"));
        const Hux::ZORMoment now = Hux::ZORTime::currentTime();
        engine->setValidityStart(now);
        engine->setValidityEnd(now + 3 * 86400);
        return engine;
    }

    static std::unique_ptr<TestSupport::TempDir> s_dir;
    static std::unique_ptr<Hux::Tools::ZORThread> s_worker;
    static std::string s_examples;
    std::unique_ptr<TestSupport::TempDir> m_work;
};

std::unique_ptr<TestSupport::TempDir> KDMVozururarModelTest::s_dir;
std::unique_ptr<Hux::Tools::ZORThread> KDMVozururarModelTest::s_worker;
std::string KDMVozururarModelTest::s_examples;

TEST_F(KDMVozururarModelTest, FirstStartWritesEveryKeyOwnerOnly) {
    EXPECT_EQ(settingsFilePath().toStdString(), qEnvironmentVariable("XDG_DATA_HOME").toStdString() +
                                                    "/Wendelmark ZOR/Kelvora KDM Vozururar+/settings.ini");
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
        EXPECT_EQ(engine.getValidityEnd() - engine.getValidityStart(), 2u * 86400u);
        EXPECT_TRUE(engine.isAssumeTrustTDL());
        EXPECT_EQ(engine.getSignerCertificateChainFiles().front(),
                  exampleSignerChainFiles().front().toStdString());
        engine.setConformityMode(1);
    }
    const QSettings written(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(written.value("KDMDefaults/DisableForensicMarkingAudioAboveChannel").toString(), QString());
    EXPECT_TRUE(written.value("KDMDefaults/ForceInterOpMode").toBool()) << "options persist";
    EXPECT_EQ(QFile::permissions(settingsFilePath()) & 0x0077, 0) << "no access for group or others";
}

TEST_F(KDMVozururarModelTest, ReadsStoredDefaults) {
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
            int channel = 99;
            EXPECT_EQ(engine.getForensicMarkFlags(&channel), c.flags) << c.forensic.toStdString();
            EXPECT_EQ(channel, c.channel) << c.forensic.toStdString();
        }
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        EXPECT_EQ(s.value("KDMDefaults/DisableForensicMarkingAudioAboveChannel").toString(), c.writtenBack);
    }

    QFile::remove(settingsFilePath());
    const std::string saved = ZAzuvUdi::DCSUserPassword().setUserPassword("s3cret")->getSavePassword();
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        s.setValue("KDMDefaultValidity/DefaultValidityPeriodDays", 0);
        s.setValue("KDMDefaultValidity/DefaultValidityPeriodEndTime", "not a time");
        s.setValue("Signature/SignerPrivateKeyFile", "/elsewhere/key.pem");
        s.setValue("Signature/SignerPrivateKeyFilePassword", QString::fromStdString(saved));
        s.setValue("Signature/SignerCertificateChainItem_0", "/c0");
        s.setValue("Signature/SignerCertificateChainItem_1", "/c1");
    }
    {
        KDMVozururarModel engine;
        EXPECT_EQ(engine.getValidityStart(), engine.getValidityEnd()) << "0 days and an invalid end";
        EXPECT_EQ(engine.getSignerCertificateChainFiles(), (std::vector<std::string>{"/c0", "/c1"}));
    }
    const QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("KDMDefaultValidity/DefaultValidityPeriodEndTime").toString(), "not a time");
    EXPECT_EQ(KDMVozururarModel::passPhraseFromStored(saved), "s3cret");
    EXPECT_EQ(KDMVozururarModel::passPhraseFromStored(s_passPhrase), s_passPhrase) << "a plain value stays";
}

TEST_F(KDMVozururarModelTest, ListsRecipientCertificates) {
    KDMVozururarModel engine;
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder + "/c.der"));
    TestSupport::writeFile(folder + "/b.crt", "x");
    TestSupport::writeFile(folder + "/a.PEM", "x");
    TestSupport::writeFile(folder + "/readme.txt", "x");
    EXPECT_EQ(engine.setServerCertificateInput(folder), 3);
    EXPECT_EQ(engine.getServerCertificateFiles(),
              (std::vector<std::string>{folder + "/a.PEM", folder + "/b.crt", folder + "/c.der"}));
    EXPECT_EQ(engine.setServerCertificateInput(folder + "/a.PEM"), 0) << "a file's suffix test regards case";
    EXPECT_EQ(engine.setServerCertificateInput(folder + "/b.crt"), 1);
}

TEST_F(KDMVozururarModelTest, NamesEveryRecipientFolderEntryItDoesNotRead) {
    KDMVozururarModel engine;
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder + "/sub"));
    TestSupport::writeFile(folder + "/good.pem", "x");
    TestSupport::writeFile(folder + "/readme.txt", "x");
    TestSupport::writeFile(folder + "/.hidden.pem", "x");
    ::close(::open((folder + "/\xff.pem").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::mkfifo((folder + "/fifo.pem").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("nowhere.pem", (folder + "/dangling.pem").c_str()), 0);
    ASSERT_EQ(::symlink("loop.pem", (folder + "/loop.pem").c_str()), 0);
    ASSERT_EQ(::symlink("good.pem", (folder + "/link.crt").c_str()), 0);

    EXPECT_EQ(engine.setServerCertificateInput(folder), 2);
    EXPECT_EQ(engine.getServerCertificateFiles(),
              (std::vector<std::string>{folder + "/good.pem", folder + "/link.crt"}));
    std::vector<std::string> skipped = engine.getSkippedServerCertificateEntries();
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
    QFile::copy(QString::fromStdString(servers() + "/Example Server 001.pem"),
                QString::fromStdString(folder + "/a.pem"));
    TestSupport::writeFile(folder + "/b.pem", "not a certificate");
    ASSERT_EQ(::mkfifo((folder + "/c.pem").c_str(), 0600), 0);
    engine->setServerCertificateInput(folder);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 1);
    ASSERT_EQ(generated.size(), 1);
    EXPECT_TRUE(generated[0][0].toString().contains(QString::fromStdString(
        "Server Certificates found  : 2\nWARNING: Not read as a server certificate: \"" + folder +
        "/c.pem\" (not a regular file)\n")))
        << generated[0][0].toString().toStdString();
    EXPECT_TRUE(finished[0][0].toString().startsWith(
        QString::fromStdString("\nError: Server certificate file \"" + folder + "/b.pem\" cannot be loaded")))
        << finished[0][0].toString().toStdString();
    EXPECT_FALSE(engine->lastRunWroteAll());
}

// However many entries a recipient folder holds, the report names the first thousand not read and
// counts the rest in one line.
TEST_F(KDMVozururarModelTest, ReportNamesAThousandSkippedEntriesAndCountsTheRest) {
    auto engine = engineFor(1, 1);
    const std::string folder = m_work->file("certs");
    QDir().mkpath(QString::fromStdString(folder));
    QFile::copy(QString::fromStdString(servers() + "/Example Server 001.pem"),
                QString::fromStdString(folder + "/a.pem"));
    const std::size_t hidden = KDMVozururarModel::s_maxNamedSkippedEntries + 3;
    for (std::size_t i = 0; i < hidden; ++i)
        ::close(::open((folder + "/.hidden" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600));
    EXPECT_EQ(engine->setServerCertificateInput(folder), 1);
    EXPECT_EQ(engine->getSkippedServerCertificateEntries().size(),
              KDMVozururarModel::s_maxNamedSkippedEntries);
    EXPECT_EQ(engine->getUnnamedSkippedServerCertificateEntries(), 3u);

    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(generated.size(), 1);
    const QString report = generated[0][0].toString();
    EXPECT_EQ(report.count("WARNING: Not read as a server certificate: \""),
              qsizetype(KDMVozururarModel::s_maxNamedSkippedEntries));
    EXPECT_TRUE(report.contains("\" (hidden file)\nWARNING: 3 more entries not read as a server certificate "
                                "are not named here.\nCPL(s) found               : 1\n"))
        << report.left(300).toStdString();
}

TEST_F(KDMVozururarModelTest, StoredSignerPasswordOpensTheKeyInEitherForm) {
    const auto savedFormOf = [](const std::string& password) {
        ZAzuvUdi::DCSUserPassword saved;
        return saved.setUserPassword(password)->getSavePassword();
    };
    const std::string plain = "a long plain pass phrase that the settings hold exactly as it was typed in";
    // A plain pass phrase that happens to read as the saved form of another one must not be spoilt.
    const std::string lookalike = savedFormOf("another pass phrase");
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
        ASSERT_GT(ZAzuvUdi::DCSPrivateKey(signer("Example Signer Leaf.privkey.pem"), s_passPhrase)
                      .save(key, c.keyPassword),
                  0);
        QFile::remove(settingsFilePath());
        {
            QSettings s(settingsFilePath(), QSettings::IniFormat);
            s.setValue("Signature/SignerPrivateKeyFile", QString::fromStdString(key));
            s.setValue("Signature/SignerPrivateKeyFilePassword", QString::fromStdString(c.stored));
        }
        KDMVozururarModel engine;
        ASSERT_TRUE(engine.setInputFile(digest));
        engine.setServerCertificateInput(servers());
        engine.setSignerCertificateFile(signer("Example Signer Leaf.crt"));
        engine.setSignerCertificateChainFiles({});
        engine.setOutputFolder(m_work->file("out"));
        EXPECT_NO_THROW(engine.validateParameters()) << c.name;
    }
}

TEST_F(KDMVozururarModelTest, ShowPasswordOfOneRunIsNeverSaved) {
    {
        KDMVozururarModel engine;
        engine.setShowPassword(true);
    }
    const QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_FALSE(s.value("KDMDefaults/DefaultShowPassword").toBool());
}

TEST_F(KDMVozururarModelTest, RecognisesInputFiles) {
    KDMVozururarModel engine;
    const std::string digest = TestSupport::DigestBuilder(1, 1).write(m_work->file("a.dcpdig"));
    const std::string kdm = m_work->file("a.kdm.xml");
    TestSupport::writeFile(kdm,
                           "<?xml version=\"1.0\"?>\n<etm:DCinemaSecurityMessage xmlns:etm=\"urn:x\"/>\n");
    const std::string text = m_work->file("a.txt");
    TestSupport::writeFile(text, "plain words");

    EXPECT_TRUE(engine.setInputFile(digest));
    EXPECT_FALSE(engine.isInputDistributionKdm());
    for (const std::string& refused : {text, m_work->path(), m_work->file("missing.xml")})
        EXPECT_FALSE(engine.setInputFile(refused)) << refused;
    EXPECT_EQ(engine.getInputFile(), digest) << "a refused path leaves the input";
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
         "ERROR: Signer certificate file cannot be found at \"/nope/signer.crt\".\r\n\r\n"},
        {"key missing", [](KDMVozururarModel& e) { e.setSignerPrivateKeyFile("/nope/key.pem"); },
         "ERROR: Signer private key file cannot be found at \"/nope/key.pem\".\r\n\r\n"},
        {"chain file missing",
         [](KDMVozururarModel& e) { e.setSignerCertificateChainFiles({"/nope/c.crt"}); },
         "ERROR: A certificate of the signer certificate chain cannot be found at \"/nope/c.crt\".\r\n\r\n"},
        {"wrong password", [](KDMVozururarModel& e) { e.setSignerPrivateKeyPassword("wrong"); },
         "ERROR: The signer private key file could not be loaded. Please check your password!\n"},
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
    QFile::remove(QString::fromStdString(m_work->file("d.dcpdig")));
    EXPECT_THROW(engine->validateParameters(), Hux::ZORException);
}

TEST_F(KDMVozururarModelTest, StopEndsTheRunBeforeTheNextKdmButNotTheNextRun) {
    auto engine = engineFor(3, 1);
    // A stop pressed while idle belongs to no run.
    engine->stopGenerating();
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toString(), "6/6 KDM(s) successfully generated.\n\n");
    EXPECT_TRUE(engine->lastRunWroteAll());
    ASSERT_EQ(generated.size(), 6);
    EXPECT_TRUE(generated[0][0].toString().startsWith("NOTE: Output folder \""));
    EXPECT_TRUE(generated[0][0].toString().contains("\r\n\r\nKelvora KDM Vozururar+, Version 1.4.7"))
        << "header first";
    EXPECT_TRUE(generated[1][0].toString().startsWith("\n____")) << "header only once";

    // Stop during the third KDM: the fourth's stream is the abort line alone.
    int seen = 0;
    QObject::connect(engine.get(), &KDMVozururarModel::kdmGenerated, [&](QString) {
        if (++seen == 3)
            engine->stopGenerating();
    });
    engine->startGenerating();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toString(), "Aborted by user.\n3/6 KDM(s) successfully generated.\n\n");
    EXPECT_FALSE(engine->lastRunWroteAll());
    EXPECT_EQ(QDir(QString::fromStdString(m_work->file("out"))).entryList({"*.kdm.xml"}).size(), 9);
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

// What a stop signal that ends the process at once leaves on the report: nothing while a run honours
// the stop itself, the abort line and the run's count from the end of its KDM loop until the report is
// out, then nothing again.
TEST_F(KDMVozururarModelTest, ReportEndOnAStopSignalFollowsTheRun) {
    char text[KDMVozururarModel::s_reportEndOnSignalSize];
    const auto reportEnd = [&text] { return std::string(text, KDMVozururarModel::reportEndOnSignal(text)); };
    auto engine = engineFor(3, 1);
    std::vector<std::string> duringTheRun;
    QObject::connect(engine.get(), &KDMVozururarModel::kdmGenerated,
                     [&](QString) { duringTheRun.push_back(reportEnd()); });
    engine->announceRun();
    EXPECT_EQ(reportEnd(), "");
    engine->startGenerating();
    EXPECT_EQ(duringTheRun, std::vector<std::string>(6, ""));
    EXPECT_EQ(reportEnd(), "\nAborted by user.\n6/6 KDM(s) successfully generated.\n\n");
    KDMVozururarModel::reportIsOut();
    EXPECT_EQ(reportEnd(), "");

    // A run that ends before its KDM loop has planned nothing.
    QFile::remove(QString::fromStdString(m_work->file("d.dcpdig")));
    engine->announceRun();
    engine->startGenerating();
    EXPECT_EQ(reportEnd(), "\nAborted by user.\n0/0 KDM(s) successfully generated.\n\n");
    KDMVozururarModel::reportIsOut();
}

TEST_F(KDMVozururarModelTest, ReportsPeriodWarningsAndRunsInTheWorkerThread) {
    auto engine = engineFor(1, 1);
    engine->setServerCertificateInput(servers() + "/Example Server 001.pem");
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    // The signer certificate begins now, so the past cannot be asked for here; a far start can.
    engine->setValidityStart(now + 150 * 86400);
    engine->setValidityEnd(now + 151 * 86400);
    engine->setAnnotationText("");
    Hux::Tools::ZORThread& thread = *s_worker;
    engine->moveToThread(&thread);
    QSignalSpy finished(engine.get(), &KDMVozururarModel::finished);
    QSignalSpy generated(engine.get(), &KDMVozururarModel::kdmGenerated);
    QMetaObject::invokeMethod(engine.get(), &KDMVozururarModel::startGenerating, Qt::QueuedConnection);
    ASSERT_TRUE(finished.wait(30000));
    thread.exit(0);
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_EQ(generated.size(), 1) << finished[0][0].toString().toStdString();
    const std::string report = generated[0][0].toString().toStdString();
    EXPECT_NE(report.find("\n WARNING: KMD Validity Period expires in 24 hours!\n"), std::string::npos);
    EXPECT_NE(report.find("\n WARNING: KMD Validity Period Start Time is more than 120 days away!\n"),
              std::string::npos);
    EXPECT_EQ(report.find("less than a day"), std::string::npos) << "exactly one day";
    EXPECT_EQ(report.find("in the past"), std::string::npos);
    EXPECT_EQ(report.find("180 days"), std::string::npos);
    EXPECT_NE(report.find(" KDM Annotation Text     : TEST_FTR-1_F_EN-XX"), std::string::npos)
        << "empty annotation takes the content title";
    EXPECT_NE(report.find(" Signer Private Password : *****************\n"), std::string::npos);
}

} // namespace
