// settings.ini as the user wrote it: refused when it is no regular file, and every value the user
// set read whole and written back as it was. XDG_DATA_HOME points at a folder of this process alone.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "foundation/ZORTime.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextSettingSpellings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace Hux::KDMVozururar;

namespace {

// Each test starts with no settings file at settingsFilePath() but with its folder in place. The
// path lies under the XDG_DATA_HOME that SetUpTestSuite sets once for the process. Engines are
// built and destroyed inside blocks, so whatever they write back is on disk before the file is
// read again.
class KDMVozururarKeptSettingsTest : public ::testing::Test {
protected:
    // One data folder for the whole process, removed at its end: the program takes its settings path
    // once, so a folder of a later round (--gtest_repeat) would never be used and the first one's would
    // be made again and left behind.
    static void SetUpTestSuite() {
        // On a repeated round s_dir is already set, so the environment keeps the folder that
        // settingsFilePath() was first derived from.
        if (s_dir)
            return;
        s_dir = std::make_unique<TestSupport::TempDir>();
        // This must run before any engine or settingsFilePath() call. Child processes started
        // later with QProcessEnvironment::systemEnvironment() inherit the value.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(s_dir->file("data")));
    }

    void SetUp() override {
        // Without a file, an engine sees only defaults unless the test writes its own text.
        // Removing a missing file returns false and does not throw.
        std::filesystem::remove(file());
        // Creates the parent folder so that writeSettings, a FIFO or a symlink can be placed at
        // file() directly. mkpath also succeeds when the folder already exists.
        QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    }

    // encodeName gives the path in the local file name encoding, so std::filesystem and the POSIX
    // calls below reach the same file as Qt.
    static std::string file() { return QFile::encodeName(settingsFilePath()).toStdString(); }

    static void writeSettings(const std::string& text) { TestSupport::writeFile(file(), text); }

    // A new QSettings on each call reads the file as it is on disk at that moment, parsed the way
    // Qt's INI store parses it. It does not see what the engine's own reader made of it.
    static QVariant stored(const QString& key) {
        return QSettings(settingsFilePath(), QSettings::IniFormat).value(key);
    }

    static std::unique_ptr<TestSupport::TempDir> s_dir;
};

// Lives until the process ends, so the data folder outlasts every test and every --gtest_repeat
// round.
std::unique_ptr<TestSupport::TempDir> KDMVozururarKeptSettingsTest::s_dir;

TEST_F(KDMVozururarKeptSettingsTest, SettingsFileThatIsNoRegularFileIsRefusedNamingIt) {
    namespace Hostile = TestSupport::HostileFiles;
    // A file of the user's that a hostile case may point at; expectUntouched checks afterwards
    // that neither it nor file() changed.
    const std::string users = s_dir->file("users-file.txt");
    for (const Hostile::Case& c : Hostile::s_cases) {
        SCOPED_TRACE(c.name);
        Hostile::make(c, file(), users);
        const auto started = std::chrono::steady_clock::now();
        // Constructing an engine on the hostile file must fail with exactly the message
        // Hostile::refusal builds for this case, which names the file.
        EXPECT_EQ(TestSupport::messageOf([] { KDMVozururarModel engine; }), Hostile::refusal(c, file()));
        // The 20-second bound turns a construction that blocks into a failure instead of a hung
        // test.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        Hostile::expectUntouched(c, file(), users);
    }
}

TEST_F(KDMVozururarKeptSettingsTest, FileReplacedByALinkWhileRunningIsNotWrittenThrough) {
    const std::string users = s_dir->file("users-notes.txt");
    TestSupport::writeFile(users, "notes\n");
    // Pins the mode to 0644 so that a rewrite which changed permissions shows up in modeOf below.
    ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
    {
        KDMVozururarModel engine;
        // Gives the engine a changed value, so there is something to write back when it is
        // destroyed at the end of the block.
        engine.setConformityMode(1);
        std::filesystem::remove(file());
        // The swap happens after the engine has read the regular file and before its destructor
        // runs. A write at destruction would therefore meet the link, not the file that was read.
        std::filesystem::create_symlink(users, file());
    }
    EXPECT_EQ(TestSupport::readFile(users), "notes\n");
    EXPECT_EQ(TestSupport::modeOf(users), 0644u);
    // The link itself must also survive; it must not be replaced by a new regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
}

// In each case the message names the lowest missing index and the highest index that is set. For
// items 0 and 2 that gives missing "1" and last "2".
TEST_F(KDMVozururarKeptSettingsTest, ChainListWithAGapIsRefusedAndKeptAsWritten) {
    struct Case {
        const char* items;
        const char* missing;
        const char* last;
    } cases[] = {{"SignerCertificateChainItem_1=/c1\nSignerCertificateChainItem_2=/c2\n", "0", "2"},
                 {"SignerCertificateChainItem_0=/c0\nSignerCertificateChainItem_2=/c2\n", "1", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        writeSettings(std::string("[Signature]\n") + c.items);
        EXPECT_EQ(TestSupport::messageOf([] { KDMVozururarModel engine; }),
                  "Setting \"Signature/SignerCertificateChainItem_" + std::string(c.missing) +
                      "\" is missing in \"" + file() + "\", but \"Signature/SignerCertificateChainItem_" +
                      c.last +
                      "\" is set. Please number the signer certificate chain items from 0 without gaps.");
        const QSettings s(settingsFilePath(), QSettings::IniFormat);
        EXPECT_EQ(s.value("Signature/SignerCertificateChainItem_2").toString(), "/c2");
        // The missing index must still be absent after the refusal, so no default chain was merged
        // into the user's list.
        EXPECT_FALSE(s.contains("Signature/SignerCertificateChainItem_" + QString(c.missing)))
            << "no example chain written over the user's";
    }

    // Without any item the example chain is set; a list from 0 without gaps is taken as it is.
    writeSettings("[Signature]\nSignerCertificateChainItem_0=/c0\nSignerCertificateChainItem_1=/c1\n");
    // Indices 0 and 1 with no gap are read in index order.
    EXPECT_EQ(KDMVozururarModel().getSignerCertificateChainFiles(), (std::vector<std::string>{"/c0", "/c1"}));
    std::filesystem::remove(file());
    // With no file at all the default chain has three entries.
    EXPECT_EQ(KDMVozururarModel().getSignerCertificateChainFiles().size(), 3u);
}

TEST_F(KDMVozururarKeptSettingsTest, TextsAreUsedAsSpelledAndNeverRewritten) {
    // textSpellings("/data/") yields raw INI values (written) and the text each must mean (meant).
    // The name is used only in the trace.
    for (const TestSupport::TextSpelling& c : TestSupport::textSpellings("/data/")) {
        SCOPED_TRACE(c.name);
        const std::string v = c.written;
        // The same spelling goes into four keys in four groups. Two further lines must also
        // survive: a channel number far beyond int range, and chain item 1 written as a Qt
        // @Variant value that the engine is expected to read as "/x".
        const std::string written =
            "[KDMDefaults]\nDefaultOutputFolder=" + v +
            "\nDisableForensicMarkingAudioAboveChannel=99999999999\n"
            "[KDMDefaultGeneral]\nDefaultAnnotationText=" +
            v + "\n[Signature]\nSignerCertificateChainItem_0=" + v +
            "\nSignerCertificateChainItem_1=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n"
            "[KDMDefaultDevices]\nDefaultServerCertificatesInputFolder=" +
            v + "\n";
        writeSettings(written);
        {
            KDMVozururarModel engine;
            EXPECT_EQ(engine.getOutputFolder(), c.meant);
            EXPECT_EQ(engine.getAnnotationText(), c.meant);
            // The chain has two items: the spelled one, then "/x" from the variant item.
            EXPECT_EQ(engine.getSignerCertificateChainFiles(), (std::vector<std::string>{c.meant, "/x"}));
            EXPECT_EQ(engine.getDefaultServerCertificatesFolder(), c.meant);
        }
        // The engine adds the keys it misses; every line the user wrote stays as it was.
        const std::string after = TestSupport::readFile(file());
        // Every non-empty line the user wrote must still appear whole and end in "\n". Lines the
        // engine adds are allowed, but no user line may be changed.
        for (const QString& line : QString::fromStdString(written).split('\n', Qt::SkipEmptyParts))
            EXPECT_NE(after.find(line.toStdString() + "\n"), std::string::npos) << line.toStdString();
        { KDMVozururarModel engine; }
        // A second engine leaves the file byte for byte as the first one left it, so missing keys
        // are added only once.
        EXPECT_EQ(TestSupport::readFile(file()), after);
    }

    // A spelling that cannot be known is refused, naming the setting, and stays as written.
    const std::string unknowable =
        "[KDMDefaultGeneral]\nDefaultAnnotationText=" + TestSupport::s_unknowableSpelling + "\n";
    writeSettings(unknowable);
    // The refusal names the group and key, and the file keeps its exact bytes.
    EXPECT_EQ(TestSupport::messageOf([] { KDMVozururarModel engine; }),
              TestSupport::unknowableSpellingRefusal("KDMDefaultGeneral/DefaultAnnotationText", file()));
    EXPECT_EQ(TestSupport::readFile(file()), unknowable);

    // A text that the settings store takes for another type stays in the file as the user wrote it.
    writeSettings("[KDMDefaultGeneral]\nDefaultAnnotationText=@Rect(1 2 3 4)\n");
    { KDMVozururarModel engine; }
    // Qt's store would read "@Rect(...)" as a rectangle; the text must still be in the file after
    // an engine ran.
    EXPECT_NE(TestSupport::readFile(file()).find("DefaultAnnotationText=@Rect(1 2 3 4)"), std::string::npos);
}

TEST_F(KDMVozururarKeptSettingsTest, NumberOfDaysThatIsNoIntegerGetsTheDefaultAndStaysInTheFile) {
    // The values are one past the top of a 32-bit int, one below its bottom, a number with
    // trailing text, and letters.
    for (const char* days : {"2147483648", "-2147483649", "3 days", "abc"}) {
        SCOPED_TRACE(days);
        writeSettings(std::string("[KDMDefaultValidity]\nDefaultValidityPeriodDays=") + days + "\n");
        // Capture starts before the engine exists, so a warning printed while constructing it is
        // caught. Each capture must be closed by GetCapturedStderr.
        testing::internal::CaptureStderr();
        {
            KDMVozururarModel engine;
            // Each of these values falls back to 2 days.
            EXPECT_EQ(engine.getValidityDays(), 2);
        }
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "Warning: Invalid number of days in setting \"KDMDefaultValidity/DefaultValidityPeriodDays\" "
            "(\"" +
                std::string(days) + "\"). The default of 2 days will be used!\n");
        // The file keeps the user's text rather than the default that was used in its place.
        EXPECT_EQ(stored("KDMDefaultValidity/DefaultValidityPeriodDays").toString(), days);
    }
    writeSettings("[KDMDefaultValidity]\nDefaultValidityPeriodDays=-3\n");
    testing::internal::CaptureStderr();
    // A value that parses as an integer is taken as read. A negative count is not replaced and
    // gives no warning.
    EXPECT_EQ(KDMVozururarModel().getValidityDays(), -3) << "a number stays as read";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "and without a warning";
    std::filesystem::remove(file());
    EXPECT_EQ(KDMVozururarModel().getValidityDays(), 2);
    // With no file, the default 2 is both used and written into the new file.
    EXPECT_EQ(stored("KDMDefaultValidity/DefaultValidityPeriodDays").toInt(), 2);
}

// The line list holds every key the engine writes back except "DefaultTDLMode". The expected file
// therefore differs from the written one by exactly that line.
TEST_F(KDMVozururarKeptSettingsTest, FileWithCrOrCrLfLineEndsOrAByteOrderMarkIsKeptAsWritten) {
    // Every key the engine writes back is there; only "DefaultTDLMode" is missing.
    const std::string lines[] = {"[KDMDefaults]",
                                 "ForceInterOpMode=false",
                                 "ForceSmpteMode=true",
                                 "DefaultShowPassword=false",
                                 "DisableForensicMarkingAudioAboveChannel=-1",
                                 "DefaultOutputFolder=/data/out",
                                 "[KDMDefaultGeneral]",
                                 "DefaultAnnotationText=Feature",
                                 "[KDMDefaultValidity]",
                                 "DefaultValidityPeriodDays=2",
                                 "DefaultValidityPeriodStartTime=",
                                 "DefaultValidityPeriodEndTime=",
                                 "[Signature]",
                                 "SignerCertificateFile=/s/leaf.pem",
                                 "SignerPrivateKeyFile=/s/key.pem",
                                 "SignerCertificateChainItem_0=/s/root.pem",
                                 "[SoftwareUpdate]",
                                 "checkOnStartup=false",
                                 "[KDMDefaultDevices]",
                                 "DefaultServerCertificatesInputFolder=/s/devices"};
    // Two BOM choices times three line ends gives six files.
    for (const char* bom : {"", "\xef\xbb\xbf"}) {
        for (const std::string lineEnd : {"\r", "\r\n", "\n"}) {
            // The trace shows the byte count of BOM plus line end, for example 3 + 2 = 5 for a BOM
            // with "\r\n". The values are not unique, because "\r" and "\n" both give 1.
            SCOPED_TRACE(std::string(bom).size() + lineEnd.size());
            std::string written = bom;
            for (const std::string& line : lines)
                written += line + lineEnd;
            writeSettings(written);
            { KDMVozururarModel engine; }
            const std::string once = TestSupport::readFile(file());
            // The expected file is the BOM, then the text up to "[KDMDefaultGeneral]", then
            // "DefaultTDLMode=true" with the file's own line end, then the rest. With "\r" this
            // reads
            // "...DefaultOutputFolder=/data/out\rDefaultTDLMode=true\r[KDMDefaultGeneral]...".
            EXPECT_EQ(once, bom +
                                written.substr(std::string(bom).size(), written.find("[KDMDefaultGeneral]") -
                                                                            std::string(bom).size()) +
                                "DefaultTDLMode=true" + lineEnd +
                                written.substr(written.find("[KDMDefaultGeneral]")));
            {
                KDMVozururarModel engine;
                // With ForceSmpteMode=true and ForceInterOpMode=false the file must give mode 2.
                // This shows that the keys were read despite the BOM and the line ends.
                EXPECT_EQ(engine.getConformityMode(), 2);
                EXPECT_EQ(engine.getOutputFolder(), "/data/out");
                EXPECT_EQ(engine.getSignerCertificateChainFiles(), (std::vector<std::string>{"/s/root.pem"}));
            }
            EXPECT_EQ(TestSupport::readFile(file()), once) << "a second run changes nothing";
            // Qt's own reader still sees the value as the text "false".
            EXPECT_EQ(stored("SoftwareUpdate/checkOnStartup").toString(), "false");
        }
    }
}

// One KDM signed with the signer files given here and the password the settings file gives: the
// report of the run when none is written.
std::string signOneKdm(KDMVozururarModel& engine, const TestSupport::ChainFiles& signer,
                       const std::string& folder) {
    // Each failure returns a short reason instead of asserting, so the caller's EXPECT_EQ against
    // "signed" prints the reason.
    if (!engine.setInputFile(TestSupport::DigestBuilder(1, 1).write(folder + "/d.dcpdig")))
        return "no input";
    TestSupport::writeFile(folder + "/recipient.pem", TestSupport::CertificateFactory::makePEM({}));
    engine.setServerCertificateInput(folder + "/recipient.pem");
    engine.setSignerCertificateFile(signer.leaf);
    engine.setSignerPrivateKeyFile(signer.leafKey);
    engine.setSignerCertificateChainFiles({signer.intermediate, signer.root});
    engine.setOutputFolder(folder + "/out");
    // The validity runs from now until 86400 seconds (one day) later.
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    engine.setValidityStart(now);
    engine.setValidityEnd(now + 86400);
    // Both spies exist before the run starts. The counts are read right after startGenerating
    // returns, so the run and its finished signal are expected to be complete by then.
    QSignalSpy finished(&engine, &KDMVozururarModel::finished);
    QSignalSpy generated(&engine, &KDMVozururarModel::kdmGenerated);
    engine.startGenerating();
    // A failed or partial run reports the finished signal's first argument, followed by the last
    // kdmGenerated argument if there was one.
    if (finished.size() != 1 || !engine.lastRunWroteAll())
        return (finished.isEmpty() ? "no end" : finished[0][0].toString().toStdString()) +
               (generated.isEmpty() ? "" : generated.back()[0].toString().toStdString());
    const QStringList kdms = QDir(QString::fromStdString(folder + "/out")).entryList({"*.kdm.xml"});
    if (kdms.size() != 1)
        return std::to_string(kdms.size()) + " KDMs";
    const std::string kdm = TestSupport::readFile(folder + "/out/" + kdms[0].toStdString());
    // The presence of a "SignatureValue>" element is what separates a signed KDM from an unsigned
    // one here.
    return kdm.find("SignatureValue>") != std::string::npos ? "signed" : "not signed";
}

TEST_F(KDMVozururarKeptSettingsTest, TextsQtReadsAsTypedOrCutShortAreUsedAsSpelledOrRefusedByName) {
    // The signer key is enciphered under the password that Qt reads as a list with a typed item.
    TestSupport::TempDir work;
    // The signer key is written under the password "@pa,ss". The password case can only reach
    // "signed" if the engine hands over that text as written.
    const TestSupport::ChainFiles signer = TestSupport::CertificateFactory::writeChain(
        TestSupport::CertificateFactory::sharedChain(), work.path(), "@pa,ss");
    struct Case {
        const char* group;
        const char* key;
        const char* written;
        std::function<std::string(KDMVozururarModel&)> used;
        // A null meant means the value must be refused by name; used is then not called.
        const char* meant; // nullptr: refused
    } cases[] = {
        {"KDMDefaults", "DefaultOutputFolder", "@KDMs,old", [](auto& e) { return e.getOutputFolder(); },
         "@KDMs,old"},
        {"KDMDefaultGeneral", "DefaultAnnotationText", "@Feature,EN",
         [](auto& e) { return e.getAnnotationText(); }, "@Feature,EN"},
        {"KDMDefaultGeneral", "DefaultAnnotationText", "@ByteArray(Feature)",
         [](auto& e) { return e.getAnnotationText(); }, "@ByteArray(Feature)"},
        {"KDMDefaultGeneral", "DefaultAnnotationText", "@@Feature",
         [](auto& e) { return e.getAnnotationText(); }, "@Feature"},
        {"KDMDefaultGeneral", "DefaultAnnotationText", "\"Feature;EN\" ; a note",
         [](auto& e) { return e.getAnnotationText(); }, "Feature;EN"},
        {"Signature", "SignerPrivateKeyFilePassword", "@pa,ss",
         [&](auto& e) { return signOneKdm(e, signer, work.path()); }, "signed"},
        {"Signature", "SignerPrivateKeyFilePassword", "pa;ss", nullptr, nullptr},
        {"KDMDefaults", "DefaultOutputFolder", "/data/KDMs ;old", nullptr, nullptr},
    };
    // Among the cases, "@@Feature" must mean "@Feature", and a quoted value followed by "; a note"
    // keeps only the quoted text. Unquoted values that contain ';' are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string written = std::string("[") + c.group + "]\n" + c.key + "=" + c.written + "\n";
        writeSettings(written);
        if (!c.meant) {
            EXPECT_EQ(TestSupport::messageOf([] { KDMVozururarModel engine; }),
                      TestSupport::unknowableSpellingRefusal(std::string(c.group) + "/" + c.key, file()));
            // A refused file keeps its exact bytes.
            EXPECT_EQ(TestSupport::readFile(file()), written);
            continue;
        }
        {
            KDMVozururarModel engine;
            EXPECT_EQ(c.used(engine), c.meant);
        }
        // The group header and its line must still stand together in the file, so no key was
        // inserted between them and neither was rewritten.
        EXPECT_NE(TestSupport::readFile(file()).find(written), std::string::npos)
            << "the line stays as written";
    }
}

double threadCpuSeconds() {
    // Converts the thread's CPU nanoseconds to seconds. Wall time would also count other processes
    // and waiting.
    return static_cast<double>(TestSupport::threadCpuNanoseconds()) / 1e9;
}

TEST_F(KDMVozururarKeptSettingsTest, ReadingTakesTimeLinearInTheFileSize) {
    // Headers without "]" once made every header look through the rest of the file. From n to 8n bytes
    // a cost that grows with the square of the size grows 64 times; reading in linear time, near 8
    // (the engine's fixed cost keeps it lower). The CPU time of this thread, which reads the file.
    const auto cost = [](std::size_t size) {
        std::string written;
        // Each append adds 3 bytes while the size is below the target, so the text ends at most 2
        // bytes past size. The reserve of size + 3 avoids regrowth.
        written.reserve(size + 3);
        while (written.size() < size)
            written += "[x\n";
        writeSettings(written);
        const double started = threadCpuSeconds();
        { KDMVozururarModel engine; }
        return threadCpuSeconds() - started;
    };
    const std::size_t n = 256 * 1024;
    const double small = cost(n);
    const double large = cost(8 * n);
    // The limit of 20 sits between the near-8 ratio of a linear reader and the 64 of a quadratic
    // one.
    EXPECT_LT(large, 20 * small) << small << " s of CPU at " << n << " bytes, " << large
                                 << " s at 8 times that";
}

// Another writer's lock on the settings file (another instance, or Qt's store while it writes) holds
// the program's write back until it is free: the program does not write past it.
TEST_F(KDMVozururarKeptSettingsTest, TheProgramWaitsForAnotherWritersLockOnTheSettings) {
    // A file holding only a comment, so the only change the program can make is adding its keys
    // after it.
    writeSettings("; mine\n");
    QLockFile lock(settingsFilePath() + ".lock");
    // tryLock(0) returns at once. If another holder already had the lock the test could not
    // proceed, so it asserts.
    ASSERT_TRUE(lock.tryLock(0));
    // The program's data folder is the one this process took on first use.
    QDir data = QFileInfo(settingsFilePath()).dir();
    // The settings file lies two folder levels below the data folder. Going up twice from its
    // folder gives the XDG_DATA_HOME that the child must use to reach the same file.
    data.cdUp();
    data.cdUp();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(KDM_PROGRAM, {"-v", "2"});
    ASSERT_TRUE(program.waitForStarted(60000));
    // A program still running after 2 seconds is taken as waiting on the lock. Its output is
    // printed if it ended early.
    EXPECT_FALSE(program.waitForFinished(2000)) << program.readAllStandardOutput().toStdString();
    // While the lock is held the file must keep its bytes.
    EXPECT_EQ(TestSupport::readFile(file()), "; mine\n");
    lock.unlock();
    ASSERT_TRUE(program.waitForFinished(120000));
    const std::string after = TestSupport::readFile(file());
    // An rfind at position 0 returns 0 only when the text starts with the user's line, so the keys
    // were added after it.
    EXPECT_EQ(after.rfind("; mine\n", 0), 0u) << after;
    EXPECT_NE(after.find("DefaultTDLMode="), std::string::npos)
        << after << program.readAllStandardError().toStdString();
}

// The data folder comes from the environment: a line break or a direction control in its name forges
// no line of the report where a message quotes the settings file or its lock file. A lock file that is
// no lock is named at once, not waited on, and so is the ".rmlock" beside the lock of a process that is
// gone, which Qt would open before it removed that lock.
TEST_F(KDMVozururarKeptSettingsTest, MessagesQuotingTheSettingsPathForgeNoLine) {
    const TestSupport::TempDir home;
    // The folder name carries a line break and U+202E; shown is the escaped form that messages
    // must print instead.
    const std::string data = home.file("a\nFORGED LINE\xe2\x80\xae");
    // Where the program keeps its settings below the data folder.
    const std::string below = settingsFilePath().mid(settingsRootDir().size()).toStdString();
    const std::string path = data + below;
    const std::string shown = home.file("a\\x0aFORGED LINE\\u202e") + below;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    QDir().mkpath(QString::fromStdString(folder));
    struct Case {
        const char* name;
        const char* settings;
        bool fifoLock;
        std::string expected;
        bool fifoRemovalBesideGone = false;
    };
    const Case cases[] = {
        {"a lock file that is a FIFO", "; mine\n", true,
         "File \"" + shown + "\" was left as it was: the lock file \"" + shown +
             ".lock\" is a FIFO (named pipe), not a lock file. Please remove it.\n"},
        {"a .rmlock that is a FIFO, beside the lock of a process that is gone", "; mine\n", false,
         "File \"" + shown + "\" was left as it was: the lock file \"" + shown +
             ".lock.rmlock\" is a FIFO (named pipe), not a lock file. Please remove it.\n",
         true},
        {"a text that cannot be read as written", "[KDMDefaults]\nDefaultOutputFolder=a,\"b\"\n", false,
         "Setting \"KDMDefaults/DefaultOutputFolder\" in \"" + shown +
             "\" cannot be read exactly as written. Please put its value in double quotes.\n"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(path, c.settings);
        if (c.fifoLock)
            ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0);
        if (c.fifoRemovalBesideGone) {
            // The child exits at once and is reaped, so its pid names a process that is gone
            // unless the pid has been reused.
            const pid_t gone = ::fork();
            if (gone == 0)
                ::_exit(0);
            ::waitpid(gone, nullptr, 0);
            // The pid, application and host lines make the lock look like one left by that gone
            // process on this host.
            TestSupport::writeFile(path + ".lock", std::to_string(gone) + "\nprogram\n" +
                                                       QSysInfo::machineHostName().toStdString() + "\n");
            ASSERT_EQ(::mkfifo((path + ".lock.rmlock").c_str(), 0600), 0);
        }
        const TestSupport::CommandResult result =
            TestSupport::runCommand(KDM_PROGRAM, {"-v", "2"}, {}, 120000, &environment);
        EXPECT_NE(result.exitCode, -1) << "the program did not end";
        const std::string both = result.out + result.err;
        EXPECT_NE(both.find(c.expected), std::string::npos) << both;
        const QString text = QString::fromStdString(both);
        // Neither the raw U+202E nor a line starting with "FORGED LINE" may reach the combined
        // output.
        EXPECT_FALSE(text.contains(QChar(0x202e))) << both;
        for (const QString& line : text.split(QRegularExpression("\r\n|[\n\r]")))
            EXPECT_FALSE(line.startsWith("FORGED LINE")) << both;
        // In both FIFO cases the settings file must be left as written.
        if (c.fifoLock || c.fifoRemovalBesideGone)
            EXPECT_EQ(TestSupport::readFile(path), c.settings);
        // Both lock names are removed so that the next case starts without them;
        // std::filesystem::remove also removes FIFOs.
        std::filesystem::remove(path + ".lock");
        std::filesystem::remove(path + ".lock.rmlock");
    }
}

TEST_F(KDMVozururarKeptSettingsTest, StaleTemporaryFilesOfTheSettingsAreRemovedAtStart) {
    // Two temporary names beside the settings file and one ".bak" file. Only a temporary name that
    // is also old is expected to go.
    const std::string stale = file() + ".tmp-Ab12Cd";
    const std::string fresh = file() + ".tmp-Ef34Gh";
    const std::string other = file() + ".bak";
    for (const std::string& path : {stale, fresh, other})
        TestSupport::writeFile(path, "SignerPrivateKeyFilePassword=secret\n");
    // Both access and modification time are set 120 seconds back. The fresh file keeps the current
    // time.
    const struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), old, 0), 0);
    { KDMVozururarModel engine; }
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh)) << "a write may still be under way";
    // The ".bak" file is old but not a temporary name, so it is kept.
    EXPECT_TRUE(std::filesystem::exists(other));
    // Removed by hand, since each test's SetUp removes only file().
    std::filesystem::remove(fresh);
    std::filesystem::remove(other);
}

} // namespace
