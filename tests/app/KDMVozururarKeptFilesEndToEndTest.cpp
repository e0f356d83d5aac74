// The program as a subprocess with the files it keeps or that its settings name replaced by what a
// tampered or synced copy may hold: it ends at once with a message naming the file, and changes
// nothing through a link.
#include "tests/app/EndToEndFixture.h"
#include "tests/support/HostileFiles.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestSupport::EndToEnd;

namespace {

namespace Hostile = TestSupport::HostileFiles;

class KDMVozururarKeptFiles : public KDMVozururarDistributionKdm {
protected:
    std::string usersFile() const { return m_data->file("notes of the user.txt"); }

    Result timedRun(const QStringList& arguments) {
        QElapsedTimer timer;
        timer.start();
        const Result result = run(arguments);
        EXPECT_LT(timer.elapsed(), 60000) << "the program must not wait on the file";
        return result;
    }

    QStringList digestArguments(const std::string& output) {
        return {"-d", QString::fromStdString(digest(1)), "-i", QString::fromStdString(serverDir()),
                "-o", QString::fromStdString(output),    "-p", s_passPhrase};
    }
};

TEST_F(KDMVozururarKeptFiles, SettingsFileThatIsNoRegularFileEndsStartUpNamingIt) {
    for (const Hostile::Case& c : Hostile::s_cases) {
        SCOPED_TRACE(c.name);
        Hostile::make(c, settingsFile(), usersFile());
        const std::string output = m_data->file("out");
        const Result result = timedRun(digestArguments(output));
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.out.find(Hostile::refusal(c, settingsFile())), std::string::npos) << result.out;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
        Hostile::expectUntouched(c, settingsFile(), usersFile());
    }
}

TEST_F(KDMVozururarKeptFiles, WindowStartUpRefusesASettingsFileThatIsALink) {
    const Hostile::Case& link = Hostile::s_cases[1];
    Hostile::make(link, settingsFile(), usersFile());
    QProcess program;
    m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    start(program, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The message is printed as the failure box opens; the box then waits for the user.
    std::string out;
    QElapsedTimer timer;
    timer.start();
    while (out.find("is a symbolic link") == std::string::npos && timer.elapsed() < 60000 &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        out += program.readAllStandardOutput().toStdString();
    }
    program.kill();
    program.waitForFinished(5000);
    EXPECT_NE(out.find(Hostile::refusal(link, settingsFile())), std::string::npos) << out;
    Hostile::expectUntouched(link, settingsFile(), usersFile());
}

TEST_F(KDMVozururarKeptFiles, ChainItemThatIsNoFileEndsTheRunNamingIt) {
    const std::string settings = TestSupport::readFile(settingsFile());
    for (const Hostile::Case& c : {Hostile::s_cases[0], Hostile::s_cases[2]}) {
        SCOPED_TRACE(c.name);
        const std::string item = m_data->file("chain item.crt");
        Hostile::make(c, item, usersFile());
        std::string changed = settings;
        const std::string key = "SignerCertificateChainItem_1=";
        const std::size_t at = changed.find(key);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at + key.size(), changed.find('\n', at) - at - key.size(), item);
        TestSupport::writeFile(settingsFile(), changed);

        const std::string output = m_data->file("out");
        const Result result = timedRun(digestArguments(output));
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.out.find(item), std::string::npos) << result.out;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

TEST_F(KDMVozururarKeptFiles, ChainItemNameCannotForgeAReportLine) {
    // Missing, and present but holding no certificate: both messages name the file.
    const std::string item = m_data->file("a.crt\nERROR: forged report line\nx.crt");
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "present" : "missing");
        if (present)
            TestSupport::writeFile(item, "no certificate here\n");
        std::string settings = TestSupport::readFile(settingsFile());
        const std::string key = "SignerCertificateChainItem_1=";
        const std::size_t at = settings.find(key);
        ASSERT_NE(at, std::string::npos);
        // As QSettings writes a line break inside a value.
        settings.replace(at + key.size(), settings.find('\n', at) - at - key.size(),
                         m_data->file("a.crt") + "\\nERROR: forged report line\\nx.crt");
        TestSupport::writeFile(settingsFile(), settings);

        const std::string output = m_data->file("out");
        const Result result = timedRun(digestArguments(output));
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.out.find("a.crt\\x0aERROR: forged report line\\x0ax.crt"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("\nERROR: forged"), std::string::npos) << result.out;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

TEST_F(KDMVozururarKeptFiles, StoredPasswordFileThatIsNoFileIsNamedAndNotWaitedFor) {
    const std::string input = writeDistributionKdm(0, 30);
    const std::string passwordFile = m_certificates + "/" + s_ownPrefix + "_" + s_ownId + ".privkey.passwd";
    for (const Hostile::Case& c : {Hostile::s_cases[0], Hostile::s_cases[2]}) {
        SCOPED_TRACE(c.name);
        Hostile::make(c, passwordFile, usersFile());
        const std::string output = m_data->file("out");
        // No -m: the password would come from the stored file.
        const Result result =
            timedRun({"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()), "-o",
                      QString::fromStdString(output), "-p", s_passPhrase, "-s", day(1), "-e", day(5)});
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        // Once, though the run reads the set at its start and again once it knows that it uses it.
        const std::string named = "\"" + passwordFile + " cannot be opened.";
        EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(named), result.err.rfind(named)) << result.err;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

TEST_F(KDMVozururarKeptFiles, OwnSetWithAKeyOfAnotherSetEndsTheRunSayingSo) {
    const std::string input = writeDistributionKdm(0, 30);
    const std::string keyFile = m_certificates + "/" + s_ownPrefix + "_" + s_ownId + ".privkey.pem";
    const std::string leafFile = m_certificates + "/" + s_ownPrefix + "_" + s_ownId + ".cert.sha256.crt";
    // Another key under the same password, as the program derives its pass phrase.
    ZAzuvUdi::DCSUserPassword password;
    password.setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
    password.setUserPassword(s_ownPassword);
    ZAzuvUdi::DCSPrivateKey().save(keyFile, password.getCryptedPassword());

    const std::string output = m_data->file("out");
    const Result result =
        timedRun({"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()), "-o",
                  QString::fromStdString(output), "-p", s_passPhrase, "-m",
                  QString::fromStdString(s_ownPassword), "-s", day(1), "-e", day(5)});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_NE(result.out.find("The private key \"" + keyFile + "\" does not fit the certificate \"" +
                              leafFile + "\"."),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

// The lock that starts take to make the own set, or to wait for a set that another start is making, is
// refused when it is no lock, at once, or names a holder on another computer, once its maker would
// have written it: the window start ends with a message that names the lock file and
// says what it is, makes no set without the lock, and leaves the thing as it was.
TEST_F(KDMVozururarKeptFiles, WindowStartRefusesACertificateSetLockThatIsNoLock) {
    enum class Kind { Fifo, OtherComputer };
    const std::string made = "The own certificate set cannot be made: ";
    const std::string waited = "The certificate set is incomplete and cannot be waited for: ";
    // A home folder shared by two computers: the holder cannot be checked from here.
    const std::string otherComputer =
        "names a process on another computer (\"far-host\"), which this computer "
        "cannot check. If no program there uses it any more, please remove it.";
    // Every shape of lock file is judged by the lock taker's own test; here each way the start meets
    // one: making the set or waiting beside a part of it, refused at once or after the grace.
    const struct {
        const char* name;
        Kind kind;
        bool partOfASet; // the key and leaf without the chain, as a maker may leave them for a moment
        std::string says;
    } cases[] = {
        {"fifo", Kind::Fifo, false, made + "$ is a FIFO (named pipe), not a lock file. Please remove it."},
        {"fifo beside a part of a set", Kind::Fifo, true,
         waited + "$ is a FIFO (named pipe), not a lock file. Please remove it."},
        {"another computer's lock", Kind::OtherComputer, false, made + "$ " + otherComputer},
        {"another computer's lock beside a part of a set", Kind::OtherComputer, true,
         waited + "$ " + otherComputer},
    };
    const std::string lock =
        QFileInfo(QString::fromStdString(settingsFile())).absolutePath().toStdString() + "/Certificates.lock";
    TestSupport::writeFile(settingsFile(), TestSupport::readFile(settingsFile()) +
                                               "[SoftwareUpdate]\ncheckOnStartup=false\n");
    m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    m_environment.insert("XDG_CACHE_HOME", QString::fromStdString(m_data->file("cache")));
    const QDir set(QString::fromStdString(m_certificates));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : set.entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(set.filePath(name)));
        for (const char* part : {".privkey.pem", ".cert.sha256.crt"}) {
            const std::string name = std::string(s_ownPrefix) + "_" + s_ownId + part;
            if (c.partOfASet)
                ASSERT_TRUE(QFile::copy(QString::fromStdString(ownSet().file(name)),
                                        set.filePath(QString::fromStdString(name))));
        }
        std::filesystem::remove_all(lock);
        QProcess program;
        if (c.kind == Kind::Fifo)
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        else
            TestSupport::writeFile(lock, "4242\nkelvora-kdm-vozururar\nfar-host\n");
        const QStringList before = set.entryList(QDir::Files);
        struct stat thing {};
        ASSERT_EQ(::lstat(lock.c_str(), &thing), 0);

        start(program, {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // The message is printed as the failure box opens; the box then waits for the user. The bound
        // only catches a start that waits on the lock.
        std::string expected = c.says;
        expected.replace(expected.find('$'), 1, "the lock file \"" + lock + "\"");
        std::string out;
        QElapsedTimer timer;
        timer.start();
        while (out.find(expected) == std::string::npos && timer.elapsed() < 60000 &&
               program.state() == QProcess::Running) {
            program.waitForReadyRead(200);
            out += program.readAllStandardOutput().toStdString();
        }
        out += program.readAllStandardOutput().toStdString();
        program.kill();
        program.waitForFinished(5000);
        EXPECT_NE(out.find(expected), std::string::npos)
            << out << program.readAllStandardError().toStdString();
        EXPECT_EQ(set.entryList(QDir::Files), before) << "no set is made without the lock";
        struct stat after {};
        EXPECT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, thing.st_mode);
    }
}

// Every file a setting names, in each state that keeps it from being read: the report names the file
// and says what is wrong with it, after the system's own text where there is one.
class KDMVozururarUnreadableFiles : public KDMVozururarKeptFiles {
protected:
    enum class State { Fifo, TooLarge, Unreadable, Missing };

    struct Case {
        const char* name;
        State state;
        // The file as the run meets it, and the run's input (the own set's files need a distribution KDM).
        std::string file;
        bool distributionKdm = false;
        int exitCode = 2;
        // The system's own text, then what is said about the file.
        std::string partText;
        std::string reason;
    };

    static std::string notRegular(const std::string& opening) {
        return opening + " It is a FIFO, not a regular file.";
    }
    static std::string tooLarge(const std::string& file) {
        return "File \"" + file +
               "\" is larger than 1048576 bytes; it is not a certificate, key or password file.";
    }

    // Puts the state in place of the file; what was there comes back with restore().
    void makeState(const std::string& file, State state) {
        m_saved = std::filesystem::exists(file) ? std::optional(TestSupport::readFile(file)) : std::nullopt;
        switch (state) {
        case State::Fifo:
            std::filesystem::remove(file);
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            break;
        case State::TooLarge:
            TestSupport::writeFile(file, std::string(1024 * 1024 + 1, 'A'));
            break;
        case State::Unreadable:
            if (!m_saved)
                TestSupport::writeFile(file, "");
            ASSERT_EQ(::chmod(file.c_str(), 0), 0);
            break;
        case State::Missing:
            std::filesystem::remove(file);
            break;
        }
        m_changed = file;
    }

    void restore() {
        std::filesystem::remove(m_changed);
        if (m_saved)
            TestSupport::writeFile(m_changed, *m_saved);
    }

    void setSetting(const std::string& key, const std::string& value) {
        replaceSetting(settingsFile(), key, value);
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        if (c.state == State::Unreadable && ::geteuid() == 0) {
            std::cout << c.name << ": not run, root reads every file\n";
            return;
        }
        makeState(c.file, c.state);
        const std::string output = m_data->file("out");
        const Result result =
            c.distributionKdm
                ? timedRun({"-d", QString::fromStdString(m_input), "-i", QString::fromStdString(serverDir()),
                            "-o", QString::fromStdString(output), "-p", s_passPhrase, "-s", day(1), "-e",
                            day(5)})
                : timedRun(digestArguments(output));
        restore();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.out.find(c.partText + c.reason), std::string::npos)
            << "expected: " << c.partText << c.reason << "\nout: " << result.out;
        // However often the run reads the file, what is wrong with it is said once.
        if (m_reasonSaidOnce && !c.reason.empty())
            EXPECT_EQ(result.err.find(c.reason), result.err.rfind(c.reason)) << result.err;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }

    std::string m_input;
    // The own set is read by the start and again under its lock by the run.
    bool m_reasonSaidOnce = false;
    std::optional<std::string> m_saved;
    std::string m_changed;
};

TEST_F(KDMVozururarUnreadableFiles, SignerFilesAreNamedWithWhatIsWrong) {
    const std::string file = m_data->file("named by settings.pem");
    const std::string keyText =
        "ERROR: The signer private key file could not be loaded. Please check your password!\n";
    const std::string certificateText =
        "ERROR: The signer certificate file \"" + file + "\" could not be loaded: ";
    const std::string opening = "Opening file \"" + file + "\" failed.";
    const std::string chainOpening = "Cannot open file \"" + file + "\".";
    const std::string unreadable = " The file is not readable (permission denied).";
    const struct {
        const char* key;
        std::vector<Case> cases;
    } settings[] = {
        {"SignerPrivateKeyFile",
         {{"key fifo", State::Fifo, file, false, 2, keyText, notRegular(opening)},
          {"key too large", State::TooLarge, file, false, 2, keyText, tooLarge(file)},
          {"key unreadable", State::Unreadable, file, false, 2, keyText, opening + unreadable},
          {"key missing", State::Missing, file, false, 2,
           "ERROR: Signer private key file cannot be found at \"" + file + "\"", ""}}},
        {"SignerCertificateFile",
         {{"certificate fifo", State::Fifo, file, false, 2, certificateText, notRegular(opening)},
          {"certificate too large", State::TooLarge, file, false, 2, certificateText, tooLarge(file)},
          {"certificate unreadable", State::Unreadable, file, false, 2, certificateText,
           opening + unreadable},
          {"certificate missing", State::Missing, file, false, 2,
           "ERROR: Signer certificate file cannot be found at \"" + file + "\"", ""}}},
        {"SignerCertificateChainItem_1",
         {{"chain item fifo", State::Fifo, file, false, 2, "\nError: ", notRegular(chainOpening)},
          {"chain item too large", State::TooLarge, file, false, 2, "\nError: ", tooLarge(file)},
          {"chain item unreadable", State::Unreadable, file, false, 2,
           "\nError: ", chainOpening + unreadable},
          {"chain item missing", State::Missing, file, false, 2,
           "ERROR: A certificate of the signer certificate chain cannot be found at \"" + file + "\"", ""}}},
    };
    const std::string original = TestSupport::readFile(settingsFile());
    for (const auto& setting : settings) {
        // A copy of the file the setting named, which the states then replace.
        const std::size_t at = original.find(std::string(setting.key) + "=");
        const std::size_t from = original.find('=', at) + 1;
        const std::string named = original.substr(from, original.find('\n', at) - from);
        for (const Case& c : setting.cases) {
            TestSupport::writeFile(file, TestSupport::readFile(named));
            setSetting(setting.key, file);
            check(c);
            TestSupport::writeFile(settingsFile(), original);
        }
    }
}

TEST_F(KDMVozururarUnreadableFiles, OwnSetFilesAreNamedWithWhatIsWrong) {
    m_input = writeDistributionKdm(0, 30);
    m_reasonSaidOnce = true;
    const std::string set = m_certificates + "/" + s_ownPrefix + "_" + s_ownId;
    const std::string key = set + ".privkey.pem";
    const std::string leaf = set + ".cert.sha256.crt";
    const std::string password = set + ".privkey.passwd";
    const std::string noSet = "ERROR:No server certificates have been loaded during program initialization. "
                              "Please contact customer support and ask for your server certificate.\r\n\r\n";
    const std::string keyOpening = "Private key file \"" + key + "\" cannot be used.";
    const std::string noPassword =
        "User password for accessing the private server certificate key is not available or cannot be "
        "verified.\n";
    const std::string passwordOpening = "File \"" + password + " cannot be opened.";
    const std::string unreadable = " The file is not readable (permission denied).";
    // A set whose leaf certificate cannot be read ends start-up; one whose key cannot be read is no set.
    const Case cases[] = {
        {"own key fifo", State::Fifo, key, true, 2, noSet, notRegular(keyOpening)},
        {"own key too large", State::TooLarge, key, true, 2, noSet, tooLarge(key)},
        {"own key unreadable", State::Unreadable, key, true, 2, noSet, keyOpening + unreadable},
        {"own certificate fifo", State::Fifo, leaf, true, 1, "",
         notRegular("Opening file \"" + leaf + "\" failed.")},
        {"own certificate too large", State::TooLarge, leaf, true, 1, "", tooLarge(leaf)},
        {"own certificate unreadable", State::Unreadable, leaf, true, 1, "",
         "Opening file \"" + leaf + "\" failed." + unreadable},
        {"own certificate missing", State::Missing, leaf, true, 1, "",
         "Leaf certificate \"" + leaf + "\" not found"},
        {"stored password fifo", State::Fifo, password, true, 2, noPassword, notRegular(passwordOpening)},
        {"stored password too large", State::TooLarge, password, true, 2, noPassword, tooLarge(password)},
        {"stored password unreadable", State::Unreadable, password, true, 2, noPassword,
         passwordOpening + unreadable},
    };
    for (const Case& c : cases)
        check(c);
}

} // namespace

// The settings' lock and the own set's lock with a ".rmlock" beside them, both of processes that are
// gone, and below those a ".rmlock.rmlock" that no lock taker may open: a FIFO, a link to an endless
// device, a file of a gigabyte. The run takes each lock at once and leaves that file as it was.
TEST_F(KDMVozururarKeptFiles, LocksOfGoneHoldersAreTakenWithoutOpeningWhatLiesBelowTheirRmlock) {
    const std::string folder = QFileInfo(QString::fromStdString(settingsFile())).absolutePath().toStdString();
    const std::string host = QSysInfo::machineHostName().toStdString();
    const auto goneLock = [&](const std::string& path) {
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        TestSupport::writeFile(path, std::to_string(gone) + "\nkelvora-kdm-vozururar\n" + host + "\n");
    };
    const struct {
        const char* name;
        mode_t kind;
        std::function<void(const std::string&)> make;
    } belows[] = {
        {"a FIFO", S_IFIFO, [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", S_IFLNK,
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a sparse file of a gigabyte", S_IFREG,
         [](const std::string& path) {
             TestSupport::writeFile(path, "");
             ASSERT_EQ(::truncate(path.c_str(), 1024 * 1024 * 1024), 0);
         }},
    };
    const QStringList chains = QDir(QString::fromStdString(m_certificates)).entryList({"*.chain.sha256.pem"});
    ASSERT_EQ(chains.size(), 1);
    const std::string chain = m_certificates + "/" + chains.front().toStdString();
    const std::string input = writeDistributionKdm(0, 30);
    const std::string settings = TestSupport::readFile(settingsFile());
    for (const bool ownSet : {false, true}) {
        // The own set's lock is taken at the command line where part of a set waits for its maker.
        const std::string lock = folder + (ownSet ? "/Certificates.lock" : "/settings.ini.lock");
        for (const auto& below : belows) {
            SCOPED_TRACE(std::string(ownSet ? "own set, " : "settings, ") + below.name);
            goneLock(lock);
            goneLock(lock + ".rmlock");
            below.make(lock + ".rmlock.rmlock");
            // Without the keys that a run adds, so that each run writes the settings.
            TestSupport::writeFile(settingsFile(), settings);
            const std::string kept = ownSet ? TestSupport::readFile(chain) : std::string();
            if (ownSet)
                std::filesystem::remove(chain);
            const std::string output = m_data->file("out");
            const Result result =
                timedRun({"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()),
                          "-o", QString::fromStdString(output), "-p", s_passPhrase, "-m",
                          QString::fromStdString(s_ownPassword), "-s", day(1), "-e", day(5)});
            EXPECT_NE(result.exitCode, -1) << "the run did not end";
            if (!ownSet) {
                EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
                EXPECT_NE(TestSupport::readFile(settingsFile()), settings) << "the settings were not written";
            }
            EXPECT_EQ((result.out + result.err).find(".rmlock"), std::string::npos)
                << result.out << result.err;
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(lock))) << "the lock was not taken";
            struct stat status {};
            ASSERT_EQ(::lstat((lock + ".rmlock.rmlock").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, below.kind);
            std::error_code ignored;
            std::filesystem::remove_all(output, ignored);
            for (const char* end : {"", ".rmlock", ".rmlock.rmlock"})
                std::filesystem::remove(lock + end, ignored);
            if (ownSet)
                TestSupport::writeFile(chain, kept);
        }
    }
}

// A window imports a set or replaces it, holding the own set's lock while it asks for the password (an
// import has moved the old set aside by then). A run from a distribution KDM reads the set only once the
// lock is free, says once on standard error what it waits for, and goes on with the set as it stands
// then; a run from a digest, which does not use the set, does not wait for it.
TEST_F(KDMVozururarKeptFiles, ARunThatUsesTheOwnSetReadsItOnlyOnceItsLockIsFree) {
    static const std::string s_savedMeanwhile = "Saved while the run waited";
    enum class Meanwhile { MovedAsideAndBack, ReplacedByTheKdmsRecipient, Unchanged };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        bool digest;
    } cases[] = {
        {"the set moved aside, then put back", Meanwhile::MovedAsideAndBack, false},
        {"a whole set replaced by the one the KDM is for", Meanwhile::ReplacedByTheKdmsRecipient, false},
        {"a run from a digest", Meanwhile::Unchanged, true},
    };
    const std::string lock =
        QFileInfo(QString::fromStdString(settingsFile())).absolutePath().toStdString() + "/Certificates.lock";
    QDir set(QString::fromStdString(m_certificates));
    const std::string own = writeDistributionKdm(0, 30);
    TestSupport::TempDir otherSet;
    makeOwnSet(otherSet.path(), "f0e1d2c3-b4a5-4968-8776-655443322110");
    const QDir other(QString::fromStdString(otherSet.path()));
    const QStringList otherLeaf = other.entryList({"*.cert.sha256.crt"});
    ASSERT_EQ(otherLeaf.size(), 1);
    const std::string forOther =
        distributionKdm().write(m_data->file("other.kdm.xml"),
                                ZAzuvUdi::DCSCertificate(other.filePath(otherLeaf.front()).toStdString()));
    const std::string aside = m_data->file("aside");
    // Moves every file of the set (but a password file) from one folder into another.
    const auto move = [](const QDir& from, const std::string& to) {
        QDir().mkpath(QString::fromStdString(to));
        for (const QString& name : from.entryList(QDir::Files))
            if (!name.endsWith(".passwd"))
                ASSERT_TRUE(QFile::rename(from.filePath(name), QString::fromStdString(to) + "/" + name));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess holder;
        holder.start("sleep", {"60"});
        ASSERT_TRUE(holder.waitForStarted(10000));
        const auto endHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(5000);
        });
        TestSupport::writeFile(lock, std::to_string(holder.processId()) + "\nsleep\n" +
                                         QSysInfo::machineHostName().toStdString() + "\n" +
                                         QSysInfo::machineUniqueId().toStdString() + "\n");
        if (c.meanwhile == Meanwhile::MovedAsideAndBack)
            move(set, aside);
        const std::string output = m_data->file("out");
        const std::string input = c.digest                                               ? digest(1)
                                  : c.meanwhile == Meanwhile::ReplacedByTheKdmsRecipient ? forOther
                                                                                         : own;
        QProcess program;
        QElapsedTimer clock;
        clock.start();
        start(program, {"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()), "-o",
                        QString::fromStdString(output), "-p", s_passPhrase, "-m",
                        QString::fromStdString(s_ownPassword), "-s", day(1), "-e", day(5)});
        std::string err;
        if (c.meanwhile != Meanwhile::Unchanged) {
            // The holder lets go 2 seconds after the start, and not before the run says that it waits.
            while (err.find("Waiting for") == std::string::npos && clock.elapsed() < 60000 &&
                   program.state() != QProcess::NotRunning) {
                program.waitForReadyRead(50);
                err += program.readAllStandardError().toStdString();
            }
            while (clock.elapsed() < 2000)
                QThread::msleep(50);
            if (c.meanwhile == Meanwhile::MovedAsideAndBack) {
                move(QDir(QString::fromStdString(aside)), m_certificates);
                // Saved while the run waited: the run goes on with it.
                replaceSetting(settingsFile(), "DefaultAnnotationText", s_savedMeanwhile);
            } else {
                for (const QString& name : set.entryList(QDir::Files))
                    ASSERT_TRUE(set.remove(name));
                move(other, m_certificates);
            }
            std::filesystem::remove(lock);
        }
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(120000));
        err += program.readAllStandardError().toStdString();
        const std::string out = program.readAllStandardOutput().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << out << err;
        EXPECT_NE(out.find("2/2 KDM(s) successfully generated."), std::string::npos) << out;
        EXPECT_EQ(kdmFiles(output).size(), 2);
        for (const QString& kdm : kdmFiles(output))
            EXPECT_EQ(TestSupport::readFile(output + "/" + kdm.toStdString()).find(s_savedMeanwhile) !=
                          std::string::npos,
                      c.meanwhile == Meanwhile::MovedAsideAndBack)
                << kdm.toStdString();
        replaceSetting(settingsFile(), "DefaultAnnotationText", "");
        if (c.digest) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(TestSupport::readFile(lock).rfind(std::to_string(holder.processId()) + "\n", 0), 0u)
                << "the holder's lock was left as it was";
        } else {
            // One line, then the run's own output: the wait ended once the lock was free.
            const std::string waiting = "Waiting for the tool's own certificate set: the lock file \"" +
                                        lock + "\" names process " + std::to_string(holder.processId()) +
                                        " (\"sleep\") of this computer. The wait ends within ";
            EXPECT_EQ(err.rfind(waiting, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_FALSE(std::filesystem::exists(lock));
        }
        std::filesystem::remove_all(output);
        std::filesystem::remove(lock);
        if (c.meanwhile == Meanwhile::ReplacedByTheKdmsRecipient) {
            // The fixture's set back for the next case.
            for (const QString& name : set.entryList(QDir::Files))
                ASSERT_TRUE(set.remove(name));
            const QDir made(QString::fromStdString(ownSet().path()));
            for (const QString& name : made.entryList(QDir::Files))
                if (!name.endsWith(".passwd"))
                    ASSERT_TRUE(QFile::copy(made.filePath(name), set.filePath(name)));
        }
    }
}
