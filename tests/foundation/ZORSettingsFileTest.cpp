// settings.ini read as the user spelled it and changed line by line; judged by Qt's own INI reader.
#include "foundation/ZORSettingsFile.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Hux::Tools::ZORLockTaker;
using Hux::Tools::ZORSettingsFile;

namespace {

class ZORSettingsFileTest : public ::testing::Test {
protected:
    std::string file() const { return m_dir.file("settings.ini"); }
    QString name() const { return QString::fromStdString(file()); }
    void write(const std::string& text) const { TestSupport::writeFile(file(), text); }
    std::string read() const { return TestSupport::readFile(file()); }

    TestSupport::TempDir m_dir;
};

// Puts back the writer's process-wide settings that a test changes.
struct WriterDefaults {
    WriterDefaults() { ZORSettingsFile::forgetLockWaits(); }
    ~WriterDefaults() {
        ZORSettingsFile::setLockWait(ZORSettingsFile::s_lockWait);
        ZORSettingsFile::setWaiter({});
        ZORSettingsFile::setBeforeReplaceHook({});
        ZORSettingsFile::forgetLockWaits();
    }
};

// What a live holder of this process makes a write say.
std::string heldByThisProcess(const std::string& path) {
    return "File \"" + path + "\" is being changed by another program (the lock file \"" + path +
           ".lock\" names process " + std::to_string(::getpid()) + " (\"" +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
           "\") of this computer); it was left as it was.";
}

// What is written to standard error while it lives.
class StandardError {
public:
    StandardError() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~StandardError() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

TEST_F(ZORSettingsFileTest, WrittenValuesReadBackTheSameThroughQt) {
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const QVariant values[] = {QString("/data/KDMs,old"),
                               QString(" padded "),
                               QString("a;b=c"),
                               QString("quote \" and \\ back"),
                               QString("tab\tthen\x01"
                                       "1f"),
                               QString("@Rect(1 2 3 4)"),
                               QString("@@x"),
                               QString("Kino \u00e9 \U0001F3AC"),
                               QString(),
                               QString("\x7f"
                                       "a"),
                               everyByte,
                               QRect(10, -20, 760, 409),
                               true,
                               false,
                               42,
                               -1};
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.toString().toStdString());
        std::filesystem::remove(file());
        {
            QSettings settings(name(), QSettings::IniFormat);
            ASSERT_TRUE(ZORSettingsFile::setValue(settings, "Group/Key", value).isOk());
            EXPECT_EQ(settings.value("Group/Key"),
                      value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int
                          ? QVariant(value.toString())
                          : value)
                << "the store reads the written file again";
        }
        const QSettings fresh(name(), QSettings::IniFormat);
        if (value.typeId() == QMetaType::Bool)
            EXPECT_EQ(fresh.value("Group/Key").toBool(), value.toBool());
        else if (value.typeId() == QMetaType::Int)
            EXPECT_EQ(fresh.value("Group/Key").toInt(), value.toInt());
        else
            EXPECT_EQ(fresh.value("Group/Key"), value);
    }
}

TEST_F(ZORSettingsFileTest, TextIsTakenAsTheLineSpellsItOrRefused) {
    struct Case {
        const char* line;
        const char* text; // nullptr: refused
    } cases[] = {{"/data/KDMs,old", "/data/KDMs,old"},
                 {"Feature, EN", "Feature, EN"},
                 {"a,  b", "a,  b"},
                 {"a ,b,,c,  ", "a ,b,,c,"},
                 {"\"a,b\"", "a,b"},
                 {"a\\x2c b", "a, b"},
                 {"plain text ", "plain text"},
                 {"\"a\", b", nullptr},
                 {"a\\tb,c", nullptr},
                 {"a,b ;note", nullptr},
                 {"@KDMs,old", "@KDMs,old"},
                 {"@pa,ss", "@pa,ss"},
                 {" @Rect(1 2 3 4) ", "@Rect(1 2 3 4)"},
                 {"@Invalid()", "@Invalid()"},
                 {"@String(x)", "@String(x)"},
                 {"@@pa", "@pa"},
                 {"\"@pa\"", "@pa"},
                 {"\"pa;ss\" ; note", "pa;ss"},
                 {"pa;ss", nullptr},
                 {"pa ;note", nullptr},
                 {"\"@Rect(1 2 3 4)\"", nullptr},
                 {"\"@a\",b", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string("[G]\nK=") + c.line + "\n");
        QSettings settings(name(), QSettings::IniFormat);
        std::string refusal;
        const QString text = ZORSettingsFile::text(settings, "G/K", "fallback", &refusal);
        if (c.text) {
            EXPECT_EQ(text, QString::fromUtf8(c.text));
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_EQ(text, "fallback");
            EXPECT_EQ(refusal,
                      "Setting \"G/K\" in \"" + file() +
                          "\" cannot be read exactly as written. Please put its value in double quotes.");
        }
    }
}

TEST_F(ZORSettingsFileTest, OnlyTheLinesOfChangedKeysAreWritten) {
    const std::string original = "; the user's notes\n"
                                 "[KDMDefaults]\n"
                                 "DefaultOutputFolder = /data/KDMs,old\n"
                                 "DisableForensicMarkingAudioAboveChannel=99999999999\n"
                                 "ForceSmpteMode=yes\n"
                                 "\n"
                                 "[Signature]\n"
                                 "SignerCertificateChainItem_0=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n"
                                 "SignerPrivateKeyFilePassword=pa,ss\n"
                                 "Old=1\n";
    write(original);
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_EQ(settings.value("Signature/SignerCertificateChainItem_0").toString(), "/x");

    // Values equal to what the file holds, however it spells them, leave the file untouched.
    const auto before = std::filesystem::last_write_time(file());
    EXPECT_TRUE(
        ZORSettingsFile::write(settings, {{"KDMDefaults/DefaultOutputFolder", QString("/data/KDMs,old")},
                                          {"KDMDefaults/ForceSmpteMode", true},
                                          {"Signature/SignerCertificateChainItem_0", QString("/x")},
                                          {"Signature/SignerPrivateKeyFilePassword", QString("pa,ss")},
                                          {"Signature/Missing", std::nullopt}})
            .isOk());
    EXPECT_EQ(read(), original);
    EXPECT_EQ(std::filesystem::last_write_time(file()), before);

    settings.beginGroup("Signature");
    EXPECT_TRUE(ZORSettingsFile::write(settings, {{"SignerPrivateKeyFilePassword", QString("new,pw")},
                                                  {"Old", std::nullopt},
                                                  {"SignerPrivateKeyFile", QString("/k.pem")}})
                    .isOk());
    settings.endGroup();
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "KDMDefaults/ForceSmpteMode", false).isOk());
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "WindowState/MainGeometry", QRect(1, 2, 3, 4)).isOk());
    EXPECT_EQ(read(), "; the user's notes\n"
                      "[KDMDefaults]\n"
                      "DefaultOutputFolder = /data/KDMs,old\n"
                      "DisableForensicMarkingAudioAboveChannel=99999999999\n"
                      "ForceSmpteMode=false\n"
                      "\n"
                      "[Signature]\n"
                      "SignerCertificateChainItem_0=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n"
                      "SignerPrivateKeyFilePassword=\"new,pw\"\n"
                      "SignerPrivateKeyFile=/k.pem\n"
                      "\n"
                      "[WindowState]\n"
                      "MainGeometry=@Rect(1 2 3 4)\n");
    EXPECT_EQ(settings.value("Signature/SignerPrivateKeyFilePassword").toString(), "new,pw");
    EXPECT_FALSE(settings.contains("Signature/Old"));
    EXPECT_EQ(TestSupport::modeOf(file()), 0600u);

    // Put back exactly as spelled before.
    write(original);
    settings.sync();
    const auto spelled = ZORSettingsFile::spellings(settings, "Signature");
    ASSERT_TRUE(spelled.has_value());
    EXPECT_TRUE(
        ZORSettingsFile::setValue(settings, "Signature/SignerPrivateKeyFilePassword", QString("x")).isOk());
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "Signature/Added", QString("y")).isOk());
    EXPECT_TRUE(ZORSettingsFile::remove(settings, "Signature/Old").isOk());
    EXPECT_TRUE(ZORSettingsFile::restore(settings, "Signature", *spelled).isOk());
    EXPECT_EQ(settings.value("Signature/SignerPrivateKeyFilePassword").toStringList(),
              (QStringList{"pa", "ss"}));
    EXPECT_EQ(read().find("SignerPrivateKeyFilePassword=pa,ss\n") != std::string::npos, true);
    EXPECT_EQ(read().find("Added"), std::string::npos);
    EXPECT_NE(read().find("Old=1\n"), std::string::npos);
}

// After a byte-order mark Qt keeps the blanks that start the first line in its key: a line that
// becomes first, or stops being first, by an edit still reads as before.
TEST_F(ZORSettingsFileTest, TheFirstLineAfterAByteOrderMarkReadsAsBeforeAnEdit) {
    const std::string bom = "\xEF\xBB\xBF";
    write(bom + "a=1\r\n  B=2\r\n[G]\r\nC=3\r\n");
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_EQ(settings.value("B").toString(), "2");
    const Hux::ZORRetVal removed = ZORSettingsFile::remove(settings, "a");
    EXPECT_TRUE(removed.isOk()) << removed.getMessage();
    EXPECT_EQ(read(), bom + "B=2\r\n[G]\r\nC=3\r\n");
    EXPECT_EQ(settings.value("B").toString(), "2");

    write(bom + "  B=2\r\n");
    settings.sync();
    ASSERT_EQ(settings.allKeys(), QStringList{"  B"})
        << "Qt's reading of a first line after a byte-order mark";
    const Hux::ZORRetVal added = ZORSettingsFile::setValue(settings, "a", 1);
    EXPECT_TRUE(added.isOk()) << added.getMessage();
    EXPECT_EQ(QSettings(name(), QSettings::IniFormat).value("  B").toString(), "2");
}

TEST_F(ZORSettingsFileTest, NothingIsWrittenThroughALinkFifoOrDevice) {
    const std::string users = m_dir.file("users-file.txt");
    struct Case {
        const char* name;
        std::function<void()> swap;
        std::string message;
    } cases[] = {
        {"link to a user's file", [&] { std::filesystem::create_symlink(users, file()); },
         "File \"" + file() + "\" is a symbolic link and is not used."},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
         "File \"" + file() + "\" is not a regular file and is not used."},
        {"link to /dev/null", [&] { std::filesystem::create_symlink("/dev/null", file()); },
         "File \"" + file() + "\" is a symbolic link and is not used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(users, "mine\n");
        ASSERT_EQ(::chmod(users.c_str(), 0644), 0);
        write("[G]\nK=1\n");
        QSettings settings(name(), QSettings::IniFormat);
        std::filesystem::remove(file());
        c.swap();
        const auto started = std::chrono::steady_clock::now();
        const Hux::ZORRetVal written = ZORSettingsFile::setValue(settings, "G/K", 2);
        EXPECT_EQ(written.getMessage(), c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        {
            ZORSettingsFile::forgetLockWaits();
            const StandardError standardError;
            EXPECT_FALSE(ZORSettingsFile::setValueOrWarn(settings, "G/K", 3));
            EXPECT_FALSE(ZORSettingsFile::setValueOrWarn(settings, "G/K", 4));
            EXPECT_EQ(standardError.text(), c.message + "\n") << "a failure met again is said once a run";
        }
        EXPECT_EQ(TestSupport::readFile(users), "mine\n");
        EXPECT_EQ(TestSupport::modeOf(users), 0644u);
        std::filesystem::remove(file());
    }
}

// A comment behind an old value would cut the new one short for our own reader: it moves to a line
// of its own above the key, in the file's own line break; below it where the key is the first line
// after a byte-order mark and keeps its leading blanks only there.
TEST_F(ZORSettingsFileTest, ACommentBehindAnOldValueMovesToALineOfItsOwn) {
    struct Case {
        std::string before;
        QString key;
        QString value;
        std::string after;
    } cases[] = {
        {"[Signature]\r\nSignerCertificateFile=/old/leaf.pem ;was\r\nNext=1\r\n",
         "Signature/SignerCertificateFile", "/new/leaf.pem",
         "[Signature]\r\n;was\r\nSignerCertificateFile=/new/leaf.pem\r\nNext=1\r\n"},
        {"[G]\n  K = \"a;b\";was \"x\n", "G/K", "@@x,y", "[G]\n;was \"x\n  K =\"@@@x,y\"\n"},
        {"[G]\rK=;was", "G/K", "", "[G]\r;was\rK="},
        {"\xef\xbb\xbf  K=old ;was", "  K", "new", "\xef\xbb\xbf  K=new\n;was"},
        {"\xef\xbb\xbf  K=old ;was\nL=1\n", "  K", "new", "\xef\xbb\xbf  K=new\n;was\nL=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::filesystem::remove(file());
        write(c.before);
        QSettings settings(name(), QSettings::IniFormat);
        const Hux::ZORRetVal written = ZORSettingsFile::setValue(settings, c.key, c.value);
        EXPECT_TRUE(written.isOk()) << written.getMessage();
        EXPECT_EQ(read(), c.after);
        std::string refusal;
        EXPECT_EQ(ZORSettingsFile::text(settings, c.key, "fallback", &refusal), c.value);
        EXPECT_EQ(refusal, "");
    }
}

// Qt's store reads a file again only when its size or its time in milliseconds changed: a rewrite of
// the same size in the same millisecond must still be read, by the store that wrote it and by any
// other in this process, which shares its reading.
TEST_F(ZORSettingsFileTest, TheStoreReadsARewriteOfTheSameSizeInTheSameMillisecond) {
    // In memory where the system offers it: without a disk to wait for, quick rewrites land many
    // times within one tick of the clock that stamps new files.
    const TestSupport::TempDir inMemory(TestSupport::TempDir::Kind::Memory);
    const QString path = QString::fromStdString(inMemory.file("settings.ini"));
    TestSupport::writeFile(path.toStdString(), "[G]\nK=a\n");
    QSettings settings(path, QSettings::IniFormat);
    ASSERT_EQ(settings.value("G/K").toString(), "a");
    for (int i = 0; i < 200; ++i) {
        const QString value = i % 2 ? "a" : "b";
        ASSERT_TRUE(ZORSettingsFile::setValue(settings, "G/K", value).isOk());
        ASSERT_EQ(settings.value("G/K").toString(), value) << "write " << i;
        ASSERT_EQ(QSettings(path, QSettings::IniFormat).value("G/K").toString(), value) << "write " << i;
    }
}

// Another writer may replace the file with one of the same size within one step of the file clock
// after the store read it, so that the store's reading still looks current: an edit is decided from
// the bytes read under the lock, and the store reads the new file afterwards.
TEST_F(ZORSettingsFileTest, AnEditIsDecidedFromTheBytesReadUnderTheLock) {
    struct Case {
        const char* key;
        QVariant value;
        const char* expected;
    };
    const Case cases[] = {
        {"G/A", true, "[G]\nA=true\nB=xy\n"}, // the value the store still holds
        {"G/B", "xyz", "[G]\nA=false\nB=xyz\n"},
        {"G/C", "x", "[G]\nA=false\nB=xy\nC=x\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A name of its own for each case: the store keeps its reading of a name.
        const std::string path = m_dir.file("same-size-" + std::to_string(n++) + ".ini");
        TestSupport::writeFile(path, "[G]\nA=true\nB=xyz\n");
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        ASSERT_EQ(settings.value("G/A").toString(), "true");
        struct stat first {};
        ASSERT_EQ(::stat(path.c_str(), &first), 0);
        TestSupport::writeFile(path, "[G]\nA=false\nB=xy\n");
        const struct timespec sameTime[2] = {first.st_atim, first.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), sameTime, 0), 0);
        const Hux::ZORRetVal written = ZORSettingsFile::setValue(settings, c.key, c.value);
        EXPECT_TRUE(written.isOk()) << c.key << ": " << written.getMessage();
        EXPECT_EQ(TestSupport::readFile(path), c.expected) << c.key;
        EXPECT_EQ(settings.value(c.key).toString(), c.value.toString()) << c.key;
        EXPECT_EQ(settings.value("G/B").toString(), std::string(c.key) == "G/B" ? "xyz" : "xy") << c.key;
    }
}

// The spellings and the values the store reads from them come from one reading of the file's bytes,
// also after another writer's change of the same size within one step of the file clock, which the
// store's own reading does not see: so restore puts back what the file held.
TEST_F(ZORSettingsFileTest, SpellingsAndTheirValuesComeFromOneReading) {
    write("[G]\nK=a,b\nL=1\n");
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_EQ(settings.value("G/K").toStringList(), (QStringList{"a", "b"}));
    struct stat first {};
    ASSERT_EQ(::stat(file().c_str(), &first), 0);
    write("[G]\nK=c,d\nL=2\n");
    const struct timespec sameTime[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), sameTime, 0), 0);

    const std::optional<ZORSettingsFile::Spellings> spelled = ZORSettingsFile::spellings(settings, "G");
    ASSERT_TRUE(spelled.has_value());
    ASSERT_EQ(spelled->size(), 2u);
    EXPECT_EQ(spelled->at("G/K").raw, "c,d");
    EXPECT_EQ(spelled->at("G/K").value.toStringList().join(u'|').toStdString(), "c|d");
    EXPECT_EQ(spelled->at("G/L").raw, "2");
    EXPECT_EQ(spelled->at("G/L").value.toString().toStdString(), "2");

    ASSERT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "x").isOk());
    const Hux::ZORRetVal restored = ZORSettingsFile::restore(settings, "G", *spelled);
    EXPECT_TRUE(restored.isOk()) << restored.getMessage();
    EXPECT_EQ(read(), "[G]\nK=c,d\nL=2\n");
}

// The lock is held from reading the file to putting the new one in its place, also when the write
// makes the file; a writer that takes no lock and changes the file in between is not undone: the
// write is refused and the file stays as that writer left it.
TEST_F(ZORSettingsFileTest, TheLockIsHeldFromTheReadToTheReplacement) {
    const struct Reset {
        ~Reset() { ZORSettingsFile::setBeforeReplaceHook({}); }
    } reset;
    for (const bool exists : {true, false}) {
        const std::string path = m_dir.file(exists ? "kept.ini" : "new/first.ini");
        if (exists)
            TestSupport::writeFile(path, "[G]\nK=old\n");
        int calls = 0;
        bool heldByThisWrite = false;
        ZORSettingsFile::setBeforeReplaceHook([&] {
            ++calls;
            QLockFile other(QString::fromStdString(path) + ".lock");
            heldByThisWrite = !other.tryLock(0) && other.error() == QLockFile::LockFailedError;
        });
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        const Hux::ZORRetVal written = ZORSettingsFile::setValue(settings, "G/K", "new");
        EXPECT_TRUE(written.isOk()) << written.getMessage();
        EXPECT_EQ(calls, 1) << path;
        EXPECT_TRUE(heldByThisWrite) << path;
        EXPECT_EQ(TestSupport::readFile(path), "[G]\nK=new\n");
        EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
    }

    write("[G]\nK=old\n");
    ZORSettingsFile::setBeforeReplaceHook([&] { write("[G]\nK=other\n"); });
    QSettings settings(name(), QSettings::IniFormat);
    EXPECT_EQ(ZORSettingsFile::setValue(settings, "G/K", "new").getMessage(),
              "File \"" + file() + "\" was left unchanged: another program changed it during the edit.");
    EXPECT_EQ(read(), "[G]\nK=other\n");
}

// How a write reacts to its lock file (the taker's own test tries every shape of it): one that is no
// lock, or beside the lock of a process that is gone a ".rmlock" that is none, refuses the write and
// leaves the file byte for byte; one rewritten with new garbage all the while, as a synced home folder
// may leave it, is taken within seconds; a live holder's, however old, and one that changes between a
// live holder's and garbage all the while, end the write at its limit, the default 10 s, which the
// wait names when it says what it waits for, with the file as it was and the write's one failure. Each
// write runs in a process of its own, so that a hang fails the case.
TEST_F(ZORSettingsFileTest, AWriteEndsWithinItsLimitWhateverItsLockFileHoldsOrDoes) {
    using Clock = std::chrono::steady_clock;
    TestSupport::Meanwhile changer;
    const std::string path = m_dir.file("settings.ini");
    const std::string lockPath = path + ".lock";
    const std::string original = "[G]\nK=old\n";
    const std::string thisProgram =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string holderText = std::to_string(::getpid()) + "\n" + thisProgram + "\n" + host + "\n" +
                                   QSysInfo::machineUniqueId().toStdString() + "\n";
    const std::string heldByThisProcess =
        "failed G/K0: File \"" + path + "\" is being changed by another program (the lock file \"" +
        lockPath + "\" names process " + std::to_string(::getpid()) + " (\"" + thisProgram +
        "\") of this computer); it was left as it was.";
    const pid_t gone = TestSupport::goneProcess();
    std::unique_ptr<QLockFile> live;
    struct Case {
        const char* shape;
        std::function<void()> make;
        std::string expected; // the writer's line, or its start; empty for a write that succeeds
        const char* waitMs;   // the writer's lock wait; empty for its default
        // Rewrites the lock file, until told to stop: with the holder's text every other time.
        bool changing = false;
        bool holderAtTimes = false;
    };
    const std::vector<Case> cases = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); },
         "failed G/K0: File \"" + path + "\" was left as it was: the lock file \"" + lockPath +
             "\" is a FIFO (named pipe), not a lock file. Please remove it.",
         ""},
        // Qt opens the ".rmlock" of a lock whose holder is gone before it would remove the lock.
        {"a FIFO .rmlock beside the lock of a process that is gone",
         [&] {
             TestSupport::writeFile(lockPath, std::to_string(gone) + "\nprogram\n" + host + "\n");
             ASSERT_EQ(::mkfifo((lockPath + ".rmlock").c_str(), 0600), 0);
         },
         "failed G/K0: File \"" + path + "\" was left as it was: the lock file \"" + lockPath +
             ".rmlock\" is a FIFO (named pipe), not a lock file. Please remove it.",
         ""},
        {"rewritten with new garbage every 100 ms", [&] { TestSupport::writeFile(lockPath, "garbage\n"); },
         "", "", true},
        {"a live holder",
         [&] {
             live = std::make_unique<QLockFile>(QString::fromStdString(lockPath));
             ASSERT_TRUE(live->tryLock(0));
         },
         heldByThisProcess, ""},
        // Older than Qt's own stale time of 30 seconds.
        {"a live holder's lock, an hour old",
         [&] {
             TestSupport::writeFile(lockPath, holderText);
             std::filesystem::last_write_time(lockPath, std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(1));
         },
         heldByThisProcess, "1000"},
        {"changing between garbage and a live holder's all the while",
         [&] { TestSupport::writeFile(lockPath, "garbage\n"); }, "failed G/K0", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        TestSupport::writeFile(path, original);
        // Since when the lock file has not named the live holder, and the longest time it went without
        // naming it: a wait may take a lock file that named no holder for the grace its maker needs.
        std::optional<Clock::time_point> withoutHolderSince;
        Clock::duration longestWithoutHolder{};
        c.make();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (*c.waitMs)
            environment.insert("SETTINGS_LOCK_WAIT_MS", c.waitMs);
        changer.start([&](const std::atomic<bool>& stop) {
            // For longer than the write is given: a write that waited as long as the file changes fails.
            // The holder's text stays longer than a wait sleeps between its tries, so that every try
            // that is made in time sees it.
            const auto until = Clock::now() + std::chrono::seconds(40);
            for (int i = 0; c.changing && Clock::now() < until && !stop; ++i) {
                const bool holder = c.holderAtTimes && i % 2;
                if (!holder && !withoutHolderSince)
                    withoutHolderSince = Clock::now();
                TestSupport::writeFile(lockPath, holder ? holderText : "garbage " + std::to_string(i) + "\n");
                if (holder && withoutHolderSince) {
                    longestWithoutHolder = std::max(longestWithoutHolder, Clock::now() - *withoutHolderSince);
                    withoutHolderSince.reset();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(holder ? 400 : 100));
            }
        });
        // Far above the 10 s limit: only a hang fails here.
        const TestSupport::CommandResult result = TestSupport::runCommand(
            SETTINGS_FILE_WRITER, {QString::fromStdString(path), "G/K", "1"}, {}, 30000, &environment);
        const Clock::time_point ended = Clock::now();
        changer.finish();
        if (withoutHolderSince)
            longestWithoutHolder = std::max(longestWithoutHolder, ended - *withoutHolderSince);
        EXPECT_EQ(result.exitCode, 0) << "the write hung: " << result.err;
        // A machine so busy that the changer left the garbage for a second or more may have let the
        // wait take it, as it should.
        const bool mayBeTaken = c.holderAtTimes && longestWithoutHolder >= ZORLockTaker::s_grace / 2 &&
                                result.out.rfind("written", 0) == 0;
        if (c.expected.empty() || mayBeTaken) {
            EXPECT_EQ(result.out, "written G/K0\n");
            EXPECT_EQ(TestSupport::readFile(path), original + "K0=value 0\n");
        } else {
            EXPECT_EQ(result.out.substr(0, c.expected.size()), c.expected)
                << result.out << "the file went without the holder's text for at most "
                << std::chrono::duration_cast<std::chrono::milliseconds>(longestWithoutHolder).count()
                << " ms";
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
            EXPECT_EQ(TestSupport::readFile(path), original);
        }
        // A wait of the default limit for a live holder says what it waits for, and the limit left.
        if (c.expected == heldByThisProcess && !*c.waitMs) {
            const std::string said = "Waiting for the settings: the lock file \"" + lockPath +
                                     "\" names process " + std::to_string(::getpid()) + " (\"" + thisProgram +
                                     "\") of this computer. The wait ends within ";
            const std::size_t at = result.err.find(said);
            ASSERT_NE(at, std::string::npos) << result.err;
            const long long seconds = std::atoll(result.err.c_str() + at + said.size());
            EXPECT_GE(seconds, 1) << result.err;
            EXPECT_LE(seconds, 10) << result.err;
        }
        live.reset();
        std::error_code ignored;
        std::filesystem::remove_all(lockPath, ignored);
        std::filesystem::remove_all(lockPath + ".rmlock", ignored);
    }
}

// The settings path comes from the environment: every message that quotes it, or its lock file,
// escapes it, so that a line break or a direction control in a folder's name forges no line.
TEST_F(ZORSettingsFileTest, MessagesEscapeThePathsTheyQuote) {
    const std::string folder = m_dir.file("a\nFORGED LINE\xe2\x80\xae");
    const std::string shown = m_dir.file("a\\x0aFORGED LINE\\u202e");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/settings.ini";
    const std::string lockPath = path + ".lock";
    const struct Reset {
        ~Reset() {
            ZORSettingsFile::setBeforeReplaceHook({});
            ZORSettingsFile::setLockWait(ZORSettingsFile::s_lockWait);
        }
    } reset;
    std::unique_ptr<QLockFile> live;
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a live holder's lock",
         [&] {
             ZORSettingsFile::setLockWait(std::chrono::milliseconds(300));
             live = std::make_unique<QLockFile>(QString::fromStdString(lockPath));
             ASSERT_TRUE(live->tryLock(0));
         },
         "File \"" + shown + "/settings.ini\" is being changed by another program (the lock file \"" + shown +
             "/settings.ini.lock\" names process " + std::to_string(::getpid()) + " (\"" +
             QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
             "\") of this computer); it was left as it was."},
        {"a lock file that is a folder", [&] { std::filesystem::create_directory(lockPath); },
         "File \"" + shown + "/settings.ini\" was left as it was: the lock file \"" + shown +
             "/settings.ini.lock\" is a folder, not a lock file. Please remove it."},
        {"a change by another program",
         [&] {
             ZORSettingsFile::setBeforeReplaceHook([&] { TestSupport::writeFile(path, "[G]\nK=other\n"); });
         },
         "File \"" + shown +
             "/settings.ini\" was left unchanged: another program changed it during the edit."},
        {"a settings file that is a link",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(folder + "/elsewhere", path);
         },
         "File \"" + shown + "/settings.ini\" is a symbolic link and is not used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(path, "[G]\nK=old\n");
        c.make();
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        EXPECT_EQ(ZORSettingsFile::setValue(settings, "G/K", "new").getMessage(), c.expected);
        ZORSettingsFile::setBeforeReplaceHook({});
        ZORSettingsFile::setLockWait(ZORSettingsFile::s_lockWait);
        live.reset();
        std::filesystem::remove_all(lockPath);
        std::filesystem::remove(path);
    }

    TestSupport::writeFile(path, "[G]\nK=a,\"b\"\n");
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    std::string refusal;
    ZORSettingsFile::text(settings, "G/K", QString(), &refusal);
    EXPECT_EQ(refusal,
              "Setting \"G/K\" in \"" + shown +
                  "/settings.ini\" cannot be read exactly as written. Please put its value in double "
                  "quotes.");
}

// Another writer's lock (Qt's own, held by another instance or a store writing) is waited for; the
// file is left alone until it is free, and as it was when the wait ends first.
TEST_F(ZORSettingsFileTest, AWriteWaitsForAnotherWritersLock) {
    write("[G]\nK=old\n");
    const std::string before = read();
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    {
        ZORSettingsFile::setLockWait(std::chrono::milliseconds(300));
        const struct Restore {
            ~Restore() { ZORSettingsFile::setLockWait(ZORSettingsFile::s_lockWait); }
        } restore;
        QSettings settings(name(), QSettings::IniFormat);
        EXPECT_EQ(ZORSettingsFile::setValue(settings, "G/K", "new").getMessage(),
                  "File \"" + file() + "\" is being changed by another program (the lock file \"" + file() +
                      ".lock\" names process " + std::to_string(::getpid()) + " (\"" +
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                      "\") of this computer); it was left as it was.");
        EXPECT_EQ(read(), before);
    }
    QProcess writer;
    writer.start(SETTINGS_FILE_WRITER, {name(), "G/W", "1"});
    ASSERT_TRUE(writer.waitForStarted(60000));
    EXPECT_FALSE(writer.waitForFinished(2000)) << writer.readAllStandardOutput().toStdString();
    EXPECT_EQ(read(), before);
    lock.unlock();
    ASSERT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(writer.readAllStandardOutput().toStdString(), "written G/W0\n");
    EXPECT_EQ(read(), "[G]\nK=old\nW0=value 0\n");
    EXPECT_FALSE(std::filesystem::exists(file() + ".lock"));
}

// Another program may keep a native lock (flock) on the folder for good, the one under which this
// program's takers remove a stale lock: a gone holder's lock is then taken once the folder's lock has
// stayed busy for the grace, and a write whose wait ends before says that the holder has ended, never
// that another program changes the file. Each write runs in a process of its own.
TEST_F(ZORSettingsFileTest, AGoneHoldersLockIsTakenWhileAnotherProgramKeepsTheFolderLocked) {
    const std::string original = "[G]\nK=old\n";
    const std::string lockPath = file() + ".lock";
    const int folder = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    const pid_t gone = TestSupport::goneProcess();
    const std::string goneHolder = "the lock file \"" + lockPath + "\" names process " +
                                   std::to_string(gone) + " (\"program\") of this computer, which has ended";
    const struct {
        const char* name;
        const char* waitMs;
        std::string out;
    } cases[] = {
        {"waited for as long as the settings are", "", "written G/K0\n"},
        {"a wait shorter than the grace", "500",
         "failed G/K0: File \"" + file() + "\" was left as it was: " + goneHolder +
             ", while a process keeps its folder locked, and the wait for it ran out.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(original);
        TestSupport::writeFile(lockPath, std::to_string(gone) + "\nprogram\n" +
                                             QSysInfo::machineHostName().toStdString() + "\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (*c.waitMs)
            environment.insert("SETTINGS_LOCK_WAIT_MS", c.waitMs);
        // Far above the 10 s limit: only a hang fails here.
        const TestSupport::CommandResult result =
            TestSupport::runCommand(SETTINGS_FILE_WRITER, {name(), "G/K", "1"}, {}, 60000, &environment);
        EXPECT_EQ(result.exitCode, 0) << "the write hung: " << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(read(), c.out.rfind("written", 0) == 0 ? original + "K0=value 0\n" : original);
        EXPECT_EQ(result.err.find("another program"), std::string::npos) << result.err;
        // What a wait says it waits for, where it lasted long enough to say it.
        const std::string waiting = "Waiting for the settings: ";
        if (const std::size_t said = result.err.find(waiting); said != std::string::npos)
            EXPECT_EQ(result.err.compare(said + waiting.size(), goneHolder.size(), goneHolder), 0)
                << result.err;
        std::filesystem::remove(lockPath);
    }
    ::close(folder);
}

// A default (onlyIfMissing) is written only where the file, as read under the lock, lacks the key: a
// value that another writer set after the caller read the file stays as that writer set it, even one
// set while the write waited for the lock; a missing key gets the default, next to an ordinary change.
TEST_F(ZORSettingsFileTest, ADefaultIsWrittenOnlyWhereTheKeyIsMissingUnderTheLock) {
    write("[G]\nK=old\n");
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_FALSE(settings.contains("G/Set"));
    write("[G]\nK=old\nSet=by another writer\n");
    const Hux::ZORRetVal written = ZORSettingsFile::write(
        settings,
        {{"G/Set", QVariant("default"), true}, {"G/New", QVariant("default"), true}, {"G/K", "mine"}});
    EXPECT_TRUE(written.isOk()) << written.getMessage();
    EXPECT_EQ(read(), "[G]\nK=mine\nSet=by another writer\nNew=default\n");

    // The other writer sets the key while this write waits for its lock.
    write("[G]\nK=old\n");
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    const WriterDefaults defaults;
    ZORSettingsFile::setWaiter([&](Hux::Tools::ZORLockTaker& taker, std::chrono::milliseconds limit) {
        write("[G]\nK=old\nLate=by another writer\n");
        lock.unlock();
        return taker.wait(limit.count());
    });
    QSettings reading(name(), QSettings::IniFormat);
    EXPECT_TRUE(ZORSettingsFile::write(reading, {{"G/Late", QVariant("default"), true}}).isOk());
    EXPECT_EQ(read(), "[G]\nK=old\nLate=by another writer\n");
}

// A run waits for one holder of the lock at most the lock wait in all, over all its writes: a
// cancelled wait spends what it waited, a wait that runs out spends the rest, and later writes that
// find the same holder fail after one try, alike, said on standard error once. Another holder gets a
// wait of its own, and a lock let go is taken at once.
TEST_F(ZORSettingsFileTest, ARunWaitsForOneHolderAtMostTheLockWaitInAll) {
    using std::chrono::milliseconds;
    write("[G]\nK=old\n");
    const WriterDefaults defaults;
    ZORSettingsFile::setLockWait(milliseconds(3000));
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    std::vector<milliseconds> limits;
    std::function<Hux::Tools::LockOutcome(Hux::Tools::ZORLockTaker&, milliseconds)> spend;
    ZORSettingsFile::setWaiter([&](Hux::Tools::ZORLockTaker& taker, milliseconds limit) {
        limits.push_back(limit);
        return spend(taker, limit);
    });
    QSettings settings(name(), QSettings::IniFormat);
    const std::string busy = heldByThisProcess(file());

    spend = [](Hux::Tools::ZORLockTaker&, milliseconds) {
        std::this_thread::sleep_for(milliseconds(200));
        return Hux::Tools::LockOutcome{Hux::Tools::LockWait::Canceled, {}};
    };
    EXPECT_EQ(ZORSettingsFile::setValue(settings, "G/K", "a").getMessage(), busy);
    spend = [](Hux::Tools::ZORLockTaker& taker, milliseconds limit) { return taker.wait(limit.count()); };
    EXPECT_EQ(ZORSettingsFile::setValue(settings, "G/K", "b").getMessage(), busy);
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits[0], milliseconds(3000));
    EXPECT_LE(limits[1], milliseconds(2800)) << "the cancelled wait was not counted";
    {
        const StandardError standardError;
        EXPECT_FALSE(ZORSettingsFile::setValueOrWarn(settings, "G/K", "c"));
        EXPECT_FALSE(ZORSettingsFile::setValueOrWarn(settings, "G/K", "d"));
        ZORSettingsFile::warn(ZORSettingsFile::setValue(settings, "G/K", "d"));
        EXPECT_EQ(standardError.text(), busy + "\n");
    }
    EXPECT_EQ(limits.size(), 2u) << "waited again for a holder whose time was spent";
    EXPECT_EQ(read(), "[G]\nK=old\n");

    lock.unlock();
    QProcess other;
    other.start(SETTINGS_FILE_WRITER, {name() + ".lock", "--hold"});
    ASSERT_TRUE(other.waitForStarted(60000));
    ASSERT_TRUE(other.waitForReadyRead(60000));
    ASSERT_EQ(other.readLine().toStdString(), "locked\n");
    spend = [&](Hux::Tools::ZORLockTaker& taker, milliseconds limit) {
        other.closeWriteChannel();
        return taker.wait(limit.count());
    };
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "e").isOk());
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_EQ(limits[2], milliseconds(3000));
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "f").isOk());
    EXPECT_EQ(limits.size(), 3u);
    EXPECT_EQ(read(), "[G]\nK=f\n");
}

// The window's waiter runs the event loop, from which another write may start: one that finds the
// lock busy fails at once, saying why, and the write that waits goes on.
TEST_F(ZORSettingsFileTest, AWriteStartedWithinAnotherWritesWaitFailsAtOnce) {
    write("[G]\nK=old\n");
    const WriterDefaults defaults;
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    QSettings settings(name(), QSettings::IniFormat);
    QSettings other(name(), QSettings::IniFormat);
    Hux::ZORRetVal nested(0, "");
    ZORSettingsFile::setWaiter([&](Hux::Tools::ZORLockTaker& taker, std::chrono::milliseconds limit) {
        nested = ZORSettingsFile::setValue(other, "G/N", "nested");
        lock.unlock();
        return taker.wait(limit.count());
    });
    EXPECT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "new").isOk());
    EXPECT_EQ(nested.getMessage(),
              "File \"" + file() + "\" was left as it was: the lock file \"" + file() +
                  ".lock\" names process " + std::to_string(::getpid()) + " (\"" +
                  QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                  "\") of this computer, and another write of this program is waiting for it.");
    EXPECT_EQ(read(), "[G]\nK=new\n");
}

// A run at the command line: the first write waits for the holder, saying what it waits for on standard
// error once the wait has lasted about a second (a shorter wait says nothing); the next write does not
// wait again. Both fail alike, naming the lock and its holder.
TEST_F(ZORSettingsFileTest, ACommandLineRunWaitsOnceForAHolderAndSaysWhatItWaitsFor) {
    write("[G]\nK=old\n");
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    const std::string busy = heldByThisProcess(file());
    const std::string waiting = "Waiting for the settings: the lock file \"" + file() +
                                ".lock\" names process " + std::to_string(::getpid()) + " (\"" +
                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                                "\") of this computer. The wait ends within ";
    for (const auto& [waitMs, said] : {std::pair("500", 0), std::pair("2500", 1)}) {
        SCOPED_TRACE(waitMs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SETTINGS_LOCK_WAIT_MS", waitMs);
        const TestSupport::CommandResult run =
            TestSupport::runCommand(SETTINGS_FILE_WRITER, {name(), "G/K", "2"}, {}, 60000, &environment);
        EXPECT_EQ(run.out, "failed G/K0: " + busy + "\nfailed G/K1: " + busy + "\n");
        int lines = 0;
        for (std::size_t at = 0; (at = run.err.find(waiting, at)) != std::string::npos; at += waiting.size())
            ++lines;
        EXPECT_EQ(lines, said) << run.err;
    }
    EXPECT_EQ(read(), "[G]\nK=old\n");
}

// Writes of this process that follow each other at once leave the lock free between them for as long
// as the last one held it (up to a tenth of a second): a Qt store waiting for the lock looks at it only
// now and then, and finds it free about every other look instead of never.
TEST_F(ZORSettingsFileTest, WritesFollowingEachOtherLeaveTheLockFreeBetweenThem) {
    write("[G]\nK=0\n");
    const WriterDefaults defaults;
    std::vector<std::chrono::steady_clock::time_point> held;
    ZORSettingsFile::setBeforeReplaceHook([&] {
        held.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    QSettings settings(name(), QSettings::IniFormat);
    ASSERT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "1").isOk());
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(ZORSettingsFile::setValue(settings, "G/K", "2").isOk());
    ASSERT_EQ(held.size(), 2u);
    EXPECT_GE(held[1] - released, std::chrono::milliseconds(90))
        << "the next write took the lock after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(held[1] - released).count() << " ms";
}

// Processor time a running process has used so far, from the system's account of it.
std::chrono::milliseconds cpuTimeOf(qint64 pid) {
    const std::string stat = TestSupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which is in parentheses and may hold blanks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) // user time, system time
            ticks += std::stoll(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A write that waits for a live holder sleeps between its tries: while the holder keeps the lock for
// about three seconds, the waiting process uses a small part of that time on a processor.
TEST_F(ZORSettingsFileTest, AWriteWaitingForALiveHolderSleeps) {
    write("[G]\nK=old\n");
    QLockFile lock(name() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SETTINGS_LOCK_WAIT_MS", "120000");
    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.start(SETTINGS_FILE_WRITER, {name(), "G/W", "1"});
    ASSERT_TRUE(writer.waitForStarted(60000));
    const auto held = std::chrono::milliseconds(3000);
    EXPECT_FALSE(writer.waitForFinished(static_cast<int>(held.count())))
        << writer.readAllStandardOutput().toStdString();
    const std::chrono::milliseconds used = cpuTimeOf(writer.processId());
    lock.unlock();
    ASSERT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(writer.readAllStandardOutput().toStdString(), "written G/W0\n");
    RecordProperty("WaitingWriterCpuMs", static_cast<int>(used.count()));
    EXPECT_LT(used, held * 15 / 100) << "processor time of the waiting writer";
}

// Two processes write distinct keys of one file at the same time, edit by edit, each taking the same
// lock. Between two of our writers every edit reported as written is in the file at the end. Beside
// a plain Qt store, as other Qt programs write the file, our writer never undoes one of the store's
// edits; the store may undo one of ours from a reading it did not refresh (see the next test): such
// edits are shown, not counted.
TEST_F(ZORSettingsFileTest, WritersInTwoProcessesLoseNoEditReportedAsWritten) {
    for (const bool withQt : {false, true}) {
        SCOPED_TRACE(withQt ? "with a plain Qt writer" : "two of our writers");
        const std::string path = m_dir.file(withQt ? "with-qt.ini" : "ours.ini");
        TestSupport::writeFile(path, "; notes\n[Kept]\nK=1\n");
        const int edits = 120;
        QProcess writers[2];
        const QString prefixes[2] = {"A/k", "B/k"};
        for (int w = 0; w < 2; ++w) {
            QStringList arguments{QString::fromStdString(path), prefixes[w], QString::number(edits)};
            if (withQt && w == 1)
                arguments << "qt";
            // Each waits for the other at every turn: what a run may wait for one holder in all is not
            // what is tested here.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("SETTINGS_LOCK_WAIT_MS", "600000");
            writers[w].setProcessEnvironment(environment);
            writers[w].start(SETTINGS_FILE_WRITER, arguments);
        }
        std::map<std::string, std::string> reported[2]; // key, value
        std::string failures; // other than a wait for the lock that ended first, which may happen
        for (int w = 0; w < 2; ++w) {
            ASSERT_TRUE(writers[w].waitForFinished(240000));
            EXPECT_EQ(writers[w].exitCode(), 0);
            for (const QByteArray& line : writers[w].readAllStandardOutput().split('\n')) {
                if (line.startsWith("written ")) {
                    const QByteArray key = line.mid(8);
                    reported[w][key.toStdString()] = "value " + key.mid(key.indexOf('k') + 1).toStdString();
                } else if (!line.isEmpty() &&
                           !line.endsWith("is being changed by another program; it was left as it was.")) {
                    failures += line.toStdString() + "\n";
                }
            }
        }
        EXPECT_EQ(failures, "");
        EXPECT_GE(reported[0].size() + reported[1].size(), static_cast<std::size_t>(edits));
        const std::string after = TestSupport::readFile(path);
        const std::string copy = m_dir.file("after.ini");
        TestSupport::writeFile(copy, after);
        const QSettings result(QString::fromStdString(copy), QSettings::IniFormat);
        std::string missing[2];
        for (int w = 0; w < 2; ++w)
            for (const auto& [key, value] : reported[w])
                if (result.value(QString::fromStdString(key)).toString().toStdString() != value)
                    missing[w] += " " + key;
        if (withQt) {
            EXPECT_EQ(missing[1], "") << "edits of the Qt store undone\n" << after;
            if (!missing[0].empty()) {
                RecordProperty("UndoneByTheQtStore", missing[0]);
                std::cout << "Edits of ours undone by the plain Qt store:" << missing[0] << "\n";
            }
        } else {
            EXPECT_EQ(missing[0] + missing[1], "")
                << "of " << reported[0].size() + reported[1].size() << " reported as written\n"
                << after;
            // A plain Qt store writes every key again in its own spelling, comments left out.
            EXPECT_NE(after.find("; notes\n"), std::string::npos);
        }
        EXPECT_EQ(result.value("Kept/K").toString(), "1");
        std::filesystem::remove(copy);
    }
}

// A plain Qt store reads the file without the lock and only then looks up its size and time by name,
// which its next write, under the lock, compares to see whether to read the file again. A change that
// lands between the two is taken as read, and that write, made from the older reading, undoes it: the
// store's limit, as it is between two Qt programs. Here our edit lands there. What is ours is asserted:
// our edit was in the file, reported as written, before the store wrote, and the store's edit is kept.
// Whether the store undid ours is shown.
TEST_F(ZORSettingsFileTest, AQtStoreMayUndoAnEditThatLandsBetweenItsReadAndItsLook) {
    write("; notes\n[Kept]\nK=1\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SETTINGS_WRITER_PAUSE_AFTER_READ", "1");
    QProcess store;
    store.setProcessEnvironment(environment);
    store.start(SETTINGS_FILE_WRITER, {name(), "B/k", "1", "qt"});
    ASSERT_TRUE(store.waitForStarted(60000));
    while (!store.canReadLine())
        ASSERT_TRUE(store.waitForReadyRead(60000)) << "the store never read the file";
    ASSERT_EQ(store.readLine().toStdString(), "read\n");

    const TestSupport::CommandResult ours =
        TestSupport::runCommand(SETTINGS_FILE_WRITER, {name(), "A/k", "1"});
    EXPECT_EQ(ours.out, "written A/k0\n") << ours.err;
    EXPECT_NE(read().find("k0=value 0\n"), std::string::npos) << read();

    store.write("go\n");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(60000));
    EXPECT_EQ(store.readAllStandardOutput().toStdString(), "written B/k0\n");
    const std::string after = read();
    const std::string copy = m_dir.file("after.ini");
    TestSupport::writeFile(copy, after);
    const QSettings result(QString::fromStdString(copy), QSettings::IniFormat);
    EXPECT_EQ(result.value("B/k0").toString(), "value 0");
    EXPECT_EQ(result.value("Kept/K").toString(), "1");
    const bool undone = !result.contains("A/k0");
    RecordProperty("UndoneByTheQtStore", undone ? "A/k0" : "");
    std::cout << (undone ? "The plain Qt store undid our edit A/k0, made between its read and its look.\n"
                         : "The plain Qt store kept our edit A/k0.\n");
}

// Random files in the shapes a person or another program may leave, random edits through
// ZORSettingsFile, and Qt's own reader as the judge: after a write that reports success every key
// reads as before except the edited ones, which read as the new values; after a refused write the
// file is byte for byte what it was. A well-formed file is never refused.
class SettingsFileCases {
public:
    explicit SettingsFileCases(unsigned seed) : m_random(seed) {}

    struct File {
        std::string bytes;
        bool malformed = false; // holds an unclosed quote or a dangling backslash
    };

    File file() {
        static const char* const lineEnds[] = {"\n", "\r\n", "\r"};
        const std::string eol = lineEnds[pick(3)];
        File f;
        if (chance(4))
            f.bytes += "\xef\xbb\xbf";
        const int lines = 1 + pick(12);
        for (int i = 0; i < lines; ++i) {
            const bool last = i == lines - 1;
            f.bytes += line(f.malformed, eol, last);
            if (!last || chance(2))
                f.bytes += chance(20) ? std::string(lineEnds[pick(3)]) : eol;
        }
        return f;
    }

    struct Edit {
        QString key;
        std::optional<QVariant> value;
    };

    std::vector<Edit> edits() {
        static const char* const keys[] = {"Signature/SignerCertificateFile",
                                           "Signature/New",
                                           "KDMDefaults/ForceSmpteMode",
                                           "A",
                                           "B",
                                           "a/b",
                                           "General/x",
                                           "X y/K",
                                           "Fresh/K",
                                           "Signature/K2",
                                           "G/A",
                                           "Empty/k"};
        std::vector<Edit> result;
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            const QString key = QString::fromLatin1(keys[pick(std::size(keys))]);
            bool repeated = false;
            for (const Edit& e : result)
                repeated = repeated || e.key == key;
            if (!repeated)
                result.push_back({key, chance(5) ? std::nullopt : std::optional<QVariant>(value())});
        }
        return result;
    }

private:
    int pick(std::size_t n) { return static_cast<int>(m_random() % n); }
    bool chance(int oneIn) { return pick(static_cast<std::size_t>(oneIn)) == 0; }

    std::string line(bool& malformed, const std::string& eol, bool last) {
        static const char* const sections[] = {"[Signature]", "[KDMDefaults]", "[General]", "[%General]",
                                               "[X%20y]",     "[G]",           "[a]",       " [G] ; note",
                                               "[Empty]",     "[Signature",    "[x"};
        static const char* const keys[] = {
            "A", "B", "SignerCertificateFile", "K2", "a\\b", "ForceSmpteMode", "K", "x", " A ", "New"};
        static const char* const values[] = {"plain",
                                             "a, b",
                                             "@KDMs,old",
                                             "\"quoted, v\"",
                                             "@Rect(1 2 3 4)",
                                             "x ;comment",
                                             "esc\\tape",
                                             "@@x",
                                             "",
                                             "true",
                                             "  spaced  ",
                                             "a;b",
                                             "\"a\", b",
                                             "caf\xc3\xa9",
                                             "@Invalid()",
                                             "k=v"};
        switch (pick(8)) {
        case 0:
        case 1:
            return sections[pick(std::size(sections))];
        case 2:
            return chance(2) ? "; comment \"" : "# hash";
        case 3:
            return chance(2) ? "" : "  \t";
        case 4:
            if (last || chance(3)) {
                switch (pick(3)) {
                case 0:
                    malformed = true;
                    return "U=\"unclosed";
                case 1:
                    if (!last)
                        break;
                    malformed = true;
                    return "D=dangling\\";
                default:
                    return "Q=\"open " + eol + "still open\"";
                }
            }
            return std::string(keys[pick(std::size(keys))]) + "=cont\\" + eol + "inued";
        default:
            return std::string(chance(6) ? "  " : "") + keys[pick(std::size(keys))] +
                   (chance(4) ? " = " : "=") + values[pick(std::size(values))];
        }
    }

    QVariant value() {
        static const char* const texts[] = {"/data/KDMs,old",   "@Feature,EN", "pa;ss", " padded ",
                                            "quote \" back \\", "plain",       "@@x",   "",
                                            "line\nbreak",      "caf\xc3\xa9", "=",     "[Signature]"};
        switch (pick(5)) {
        case 0:
            return chance(2);
        case 1:
            return pick(40) - 1;
        case 2:
            return chance(2) ? QVariant(QRect(pick(9), 2, 3, 4)) : QVariant(QByteArray("\0b,c", 4));
        default:
            return QString::fromUtf8(texts[pick(std::size(texts))]);
        }
    }

    std::mt19937 m_random;
};

using KeyValues = std::map<QString, QVariant>;

KeyValues readAll(const std::string& path) {
    const QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    KeyValues values;
    for (const QString& key : settings.allKeys())
        values[key] = settings.value(key);
    return values;
}

// What the store reads back for a value written through ZORSettingsFile.
QVariant readBack(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
        return value;
    default:
        return value.toString();
    }
}

// A boolean or number that the file spells otherwise ("yes", "007") but means the same is kept.
bool meansTheSame(const KeyValues& values, const QString& key, const QVariant& value) {
    const auto it = values.find(key);
    if (it == values.end() || it->second.typeId() != QMetaType::QString)
        return false;
    if (value.typeId() == QMetaType::Bool)
        return it->second.toBool() == value.toBool();
    bool isNumber = false;
    const qlonglong number = it->second.toString().trimmed().toLongLong(&isNumber);
    return value.typeId() == QMetaType::Int && isNumber && number == value.toInt();
}

TEST_F(ZORSettingsFileTest, EditsReadBackThroughQtAsMeantOrLeaveTheFileAlone) {
    // In memory where the system offers it: every write is forced to disk, which is the slow part.
    const TestSupport::TempDir inMemory(TestSupport::TempDir::Kind::Memory);
    const auto caseFile = [&](const std::string& name) { return inMemory.file(name); };
    // SETTINGS_CASES=<seed>:<count> runs another set, for a longer search by hand.
    const QStringList asked = qEnvironmentVariable("SETTINGS_CASES").split(u':');
    const unsigned seed = asked.size() == 2 ? asked[0].toUInt() : 20240607;
    const int count = asked.size() == 2 ? asked[1].toInt() : 3000;
    SettingsFileCases cases(seed);
    int mismatches = 0;
    int refusedWellFormed = 0;
    int written = 0;
    std::string firstMismatch;
    for (int n = 0; n < count; ++n) {
        // A name of its own for each case: Qt's reader caches files by name, size and time.
        const std::string path = caseFile("case-" + std::to_string(n) + ".ini");
        const std::string copy = caseFile("check-" + std::to_string(n) + ".ini");
        const SettingsFileCases::File f = cases.file();
        const std::vector<SettingsFileCases::Edit> edits = cases.edits();
        TestSupport::writeFile(path, f.bytes);
        KeyValues expected = readAll(path);
        std::vector<ZORSettingsFile::Change> changes;
        for (const auto& edit : edits) {
            changes.push_back({edit.key, edit.value});
            if (!edit.value)
                expected.erase(edit.key);
            else if (!meansTheSame(expected, edit.key, *edit.value))
                expected[edit.key] = readBack(*edit.value);
        }
        Hux::ZORRetVal result(0, "");
        {
            QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
            result = ZORSettingsFile::write(settings, changes);
        }
        const std::string after = TestSupport::readFile(path);
        TestSupport::writeFile(copy, after);
        bool ok = result.isOk() ? readAll(copy) == expected : after == f.bytes;
        // Every text written reads back as meant through our own reader too, with no refusal.
        if (result.isOk()) {
            QSettings written(QString::fromStdString(copy), QSettings::IniFormat);
            for (const auto& edit : edits) {
                if (!edit.value || edit.value->typeId() != QMetaType::QString)
                    continue;
                std::string refusal;
                ok =
                    ok &&
                    ZORSettingsFile::text(written, edit.key, QString(), &refusal) == edit.value->toString() &&
                    refusal.empty();
            }
        }
        if (result.isOk())
            ++written;
        else if (!f.malformed)
            ++refusedWellFormed;
        if ((!ok || (!result.isOk() && !f.malformed)) && mismatches++ == 0) {
            firstMismatch = result.getMessage() + "\n";
            firstMismatch += "case " + std::to_string(n) + ": " +
                             QByteArray::fromStdString(f.bytes).toPercentEncoding(" =[];,@\"").toStdString();
            for (const auto& edit : edits)
                firstMismatch += "\n  " + edit.key.toStdString() +
                                 " := " + (edit.value ? edit.value->toString().toStdString() : "(removed)");
            firstMismatch +=
                "\n  -> " + QByteArray::fromStdString(after).toPercentEncoding(" =[];,@\"").toStdString();
        }
        std::filesystem::remove(path);
        std::filesystem::remove(copy);
    }
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    EXPECT_EQ(refusedWellFormed, 0);
    EXPECT_GT(written, count * 5 / 6);
}

} // namespace
