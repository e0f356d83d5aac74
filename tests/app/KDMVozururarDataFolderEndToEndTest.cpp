// The home and data folders as the environment names them: every message that quotes one of their
// paths shows it escaped, on standard output and standard error alike; a folder that no file name can
// name, or none at all, is refused before anything is made; a relative XDG_DATA_HOME is ignored and an
// unset HOME is the account's home, never the file-system root.
#include "tests/app/EndToEndFixture.h"

#include "foundation/ZORString.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestSupport::EndToEnd;
using Hux::ZORString;

namespace {

// A line break and a right-to-left override: unescaped, either forges or reorders a report line.
const std::string s_forged = "FORGED LINE\n\u202e";
// The data folder below HOME.
const std::string s_appData = "/.local/share/Wendelmark ZOR/Kelvora KDM Vozururar+";

class KDMVozururarDataFolder : public KDMVozururarDistributionKdm {
protected:
    void SetUp() override {
        KDMVozururarDistributionKdm::SetUp();
        // The prepared data folder moves under a name that would forge a line.
        m_home = m_data->file(s_forged + "home");
        std::filesystem::create_directory(m_home);
        std::filesystem::rename(m_data->file("Wendelmark ZOR"), m_home + "/Wendelmark ZOR");
        m_environment.insert("XDG_DATA_HOME", QString::fromStdString(m_home));
        m_certificates = m_home + "/Wendelmark ZOR/Kelvora KDM Vozururar+/Certificates";
    }

    std::string settings() const { return m_home + "/Wendelmark ZOR/Kelvora KDM Vozururar+/settings.ini"; }
    std::string ownFile(const char* part) const {
        return m_certificates + "/" + s_ownPrefix + "_" + s_ownId + part;
    }

    static void makeFifo(const std::string& path) {
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }

    std::string m_home;
};

TEST_F(KDMVozururarDataFolder, MessagesQuotingItsPathsAreEscapedOnBothStreams) {
    const auto shown = [](const std::string& path) { return ZORString::printableName(path); };
    const std::string fifo = " It is a FIFO, not a regular file.";
    const struct {
        const char* name;
        std::function<void()> make;
        bool withOwnPassword; // -m, else the stored password is read
        int exitCode;
        std::string says;
    } cases[] = {
        {"own key a FIFO", [&] { makeFifo(ownFile(".privkey.pem")); }, true, 2,
         "Private key file \"" + shown(ownFile(".privkey.pem")) + "\" cannot be used." + fifo},
        {"own key of another set",
         [&] {
             ZAzuvUdi::DCSUserPassword password;
             password.setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
             password.setUserPassword(s_ownPassword);
             ZAzuvUdi::DCSPrivateKey().save(ownFile(".privkey.pem"), password.getCryptedPassword());
         },
         true, 2,
         "The private key \"" + shown(ownFile(".privkey.pem")) + "\" does not fit the certificate \"" +
             shown(ownFile(".cert.sha256.crt")) + "\"."},
        {"own leaf a FIFO", [&] { makeFifo(ownFile(".cert.sha256.crt")); }, true, 1,
         "Opening file \"" + shown(ownFile(".cert.sha256.crt")) + "\" failed." + fifo},
        {"own leaf missing", [&] { std::filesystem::remove(ownFile(".cert.sha256.crt")); }, true, 1,
         "Leaf certificate \"" + shown(ownFile(".cert.sha256.crt")) + "\" not found"},
        {"own chain with a certificate left out",
         [&] {
             // Leaf, second and first intermediate, root: without the first intermediate the chain
             // has a gap at depth 2.
             const std::string marker = "-----BEGIN CERTIFICATE-----";
             std::string chain = TestSupport::readFile(ownFile(".chain.sha256.pem"));
             std::vector<std::size_t> starts;
             for (std::size_t at = chain.find(marker); at != std::string::npos;
                  at = chain.find(marker, at + 1))
                 starts.push_back(at);
             ASSERT_EQ(starts.size(), 4u);
             chain.erase(starts[2], starts[3] - starts[2]);
             TestSupport::writeFile(ownFile(".chain.sha256.pem"), chain);
         },
         true, 1,
         "Certificate chain verification of file \"" + shown(ownFile(".chain.sha256.pem")) + "\" failed"},
        {"stored password a FIFO", [&] { makeFifo(ownFile(".privkey.passwd")); }, false, 2,
         "File \"" + shown(ownFile(".privkey.passwd")) + " cannot be opened." + fifo},
        {"signer key a FIFO in the data folder",
         [&] {
             const std::string key = m_home + "/signer.privkey.pem";
             makeFifo(key);
             // As QSettings writes a line break inside a value.
             std::string value = key;
             value.replace(value.find('\n'), 1, "\\n");
             replaceSetting(settings(), "SignerPrivateKeyFile", value);
         },
         true, 2, "Opening file \"" + shown(m_home + "/signer.privkey.pem") + "\" failed." + fifo},
        {"signer chain numbered with a gap",
         [&] {
             std::string text = TestSupport::readFile(settings());
             const std::size_t at = text.find("SignerCertificateChainItem_0=");
             ASSERT_NE(at, std::string::npos);
             text.erase(at, text.find('\n', at) + 1 - at);
             TestSupport::writeFile(settings(), text);
         },
         true, 1,
         "Setting \"Signature/SignerCertificateChainItem_0\" is missing in \"" + shown(settings()) + "\""},
    };
    const std::string original = TestSupport::readFile(settings());
    const QDir set(QString::fromStdString(m_certificates));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(settings(), original);
        for (const QString& name : set.entryList(QDir::Files | QDir::System))
            ASSERT_TRUE(QFile::remove(set.filePath(name)));
        for (const QString& name : QDir(QString::fromStdString(ownSet().path())).entryList(QDir::Files))
            if (!c.withOwnPassword || !name.endsWith(".passwd"))
                ASSERT_TRUE(
                    QFile::copy(QString::fromStdString(ownSet().path() + "/") + name, set.filePath(name)));
        c.make();
        const std::string output = m_data->file("out");
        QStringList arguments = {"-d", QString::fromStdString(writeDistributionKdm(0, 30)),
                                 "-i", QString::fromStdString(serverDir()),
                                 "-o", QString::fromStdString(output),
                                 "-p", s_passPhrase,
                                 "-s", day(1),
                                 "-e", day(5)};
        if (c.withOwnPassword)
            arguments << "-m" << s_ownPassword;
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.out.find(c.says), std::string::npos)
            << "expected: " << c.says << "\nout: " << result.out;
        EXPECT_NE(result.err.find(c.says), std::string::npos)
            << "expected: " << c.says << "\nerr: " << result.err;
        for (const std::string* stream : {&result.out, &result.err}) {
            EXPECT_EQ(stream->find("\u202e"), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("FORGED LINE\n"), std::string::npos) << *stream;
        }
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

// Variables that hold bytes no file name can, which QProcessEnvironment cannot carry, or that are
// removed: the program is spawned with them as they are.
class KDMVozururarFoldersFromTheEnvironment : public KDMVozururarEndToEnd {
protected:
    using Variables = std::map<std::string, std::optional<std::string>>;
    // A start refused for what the variables hold, and what its message says.
    struct Refusal {
        const char* name;
        Variables variables;
        std::string says;
    };

    // Starts the program with the fixture's environment changed by variables (nullopt removes one), in
    // the folder `workingDir` when given; standard output and error go to files of the test's own.
    pid_t spawn(const std::vector<std::string>& arguments, const Variables& variables,
                const std::string& workingDir = {}) {
        std::vector<std::string> words = {KDM_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> entries = environmentEntries(variables);
        const std::vector<char*> argv = nullTerminated(words);
        const std::vector<char*> envp = nullTerminated(entries);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!workingDir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, KDM_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return spawned == 0 ? pid : -1;
    }

    // Waits until the program ends or its output holds the text (then it is killed); the bound only
    // catches a hang. The exit code, or -1 when it was killed.
    int waitFor(pid_t pid, const std::string& untilOutputHolds = {}) {
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        while (waited.elapsed() < 60000) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (!untilOutputHolds.empty() &&
                TestSupport::readFile(outFile()).find(untilOutputHolds) != std::string::npos)
                break;
            QThread::msleep(20);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    // Every path under the folder, folders marked with a slash.
    static std::vector<std::string> treeOf(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(entry.path().string() + (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr int s_noNamespace = 97;

    // Runs the program in a user and mount namespace of its own, as the user id `insideUid` there,
    // with `standIn` bound over `home` when given and the file-system root read-only: what it writes
    // outside the stand-in fails. The exit code, -1 after a hang, or s_noNamespace where the system
    // offers no such namespace to this user.
    int runConfined(const std::vector<std::string>& arguments, const Variables& variables, uid_t insideUid,
                    const std::string& standIn, const std::string& home) {
        std::vector<std::string> words = {KDM_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> entries = environmentEntries(variables);
        const std::vector<char*> argv = nullTerminated(words);
        const std::vector<char*> envp = nullTerminated(entries);
        const std::string uidMap = std::to_string(insideUid) + " " + std::to_string(::getuid()) + " 1";
        const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
        // Flags the root keeps: a namespace may not loosen them.
        struct statvfs root {};
        ::statvfs("/", &root);
        unsigned long kept = 0;
        for (const auto& [statFlag, mountFlag] : {std::pair{ST_NOSUID, MS_NOSUID},
                                                  {ST_NODEV, MS_NODEV},
                                                  {ST_NOEXEC, MS_NOEXEC},
                                                  {ST_NOATIME, MS_NOATIME},
                                                  {ST_NODIRATIME, MS_NODIRATIME},
                                                  {ST_RELATIME, MS_RELATIME}})
            if (root.f_flag & statFlag)
                kept |= mountFlag;
        const std::string out = outFile();
        const std::string err = errFile();
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid < 0 ? -1 : waitFor(pid);
        // The child: system calls only, on what the parent prepared.
        const auto writeTo = [](const char* file, const std::string& text) {
            const int descriptor = ::open(file, O_WRONLY);
            const bool written =
                descriptor >= 0 && ::write(descriptor, text.data(), text.size()) == ssize_t(text.size());
            ::close(descriptor);
            return written;
        };
        const auto noNamespace = [](const char* step) {
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, step, std::strlen(step));
            const char* reason = std::strerror(error);
            [[maybe_unused]] const ssize_t more = ::write(STDERR_FILENO, reason, std::strlen(reason));
            ::_exit(s_noNamespace);
        };
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            noNamespace("unshare: ");
        if (!writeTo("/proc/self/setgroups", "deny") || !writeTo("/proc/self/uid_map", uidMap) ||
            !writeTo("/proc/self/gid_map", gidMap))
            noNamespace("user id map: ");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            noNamespace("private mounts: ");
        if (!standIn.empty() && ::mount(standIn.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0)
            noNamespace("home stand-in: ");
        if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept, nullptr) != 0)
            noNamespace("read-only root: ");
        ::execve(KDM_PROGRAM, argv.data(), envp.data());
        ::_exit(127);
    }

    std::string outFile() const { return m_streams.file("out.txt"); }
    std::string errFile() const { return m_streams.file("err.txt"); }

    TestSupport::TempDir m_streams;
};

// Without -o and from the test's folder, so that a home used under another name, or against the
// current folder, would show as a folder made there.
TEST_F(KDMVozururarFoldersFromTheEnvironment, CommandLineRefusesItNamingTheVariableAndMakesNothing) {
    const std::string parent = m_data->path();
    const std::string home = parent + "/home";
    const Refusal cases[] = {
        {"XDG_DATA_HOME",
         {{"XDG_DATA_HOME", parent + "/data\xff"}, {"HOME", home}},
         "The data folder cannot be named: XDG_DATA_HOME is \"" + parent + "/data\\xff\""},
        {"HOME with XDG_DATA_HOME unset",
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", home + "\xc3"}},
         "The data folder cannot be named: HOME is \"" + home + "\\xc3\""},
        {"HOME with XDG_DATA_HOME empty",
         {{"XDG_DATA_HOME", ""}, {"HOME", home + "\xed\xa0\x80"}},
         "The data folder cannot be named: HOME is \"" + home + "\\xed\\xa0\\x80\""},
        {"HOME with XDG_DATA_HOME fine, the default output folder",
         {{"HOME", home + "\xff\n"}},
         "The home folder cannot be named: HOME is \"" + home +
             "\\xff\\x0a\", which holds bytes that are "
             "not valid UTF-8"},
        {"HOME relative with XDG_DATA_HOME fine",
         {{"HOME", "relative/home"}},
         "The home folder cannot be used: HOME is \"relative/home\", which is not an absolute path."},
        {"HOME relative with XDG_DATA_HOME relative",
         {{"XDG_DATA_HOME", "relative/data"}, {"HOME", "relative/home"}},
         "The data folder cannot be used: HOME is \"relative/home\", which is not an absolute path."},
        // Below a file no folder can be made, not even by root.
        {"HOME below a file",
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", parent + "/file/\"home\""}},
         "The data folder \"" + parent + "/file/\\\"home\\\"" + s_appData + "\" cannot be made: creating \"" +
             parent + "/file/\\\"home\\\"\" failed: Not a directory (HOME is \"" + parent +
             "/file/\\\"home\\\"\"). Please set HOME to a folder that can be written."},
        {"XDG_DATA_HOME below a file",
         {{"XDG_DATA_HOME", parent + "/file/data"}, {"HOME", home}},
         "The data folder \"" + parent +
             "/file/data/Wendelmark ZOR/Kelvora KDM Vozururar+\" cannot be made: creating \"" + parent +
             "/file/data\" failed: Not a directory (XDG_DATA_HOME is \"" + parent +
             "/file/data\"). Please set XDG_DATA_HOME to a folder that can be written."},
    };
    const std::string input = digest(1);
    TestSupport::writeFile(parent + "/file", "no folder");
    const std::vector<std::string> before = treeOf(parent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = spawn({"-d", input, "-p", s_passPhrase}, c.variables, parent);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitFor(pid), 1);
        const std::string out = TestSupport::readFile(outFile());
        const std::string err = TestSupport::readFile(errFile());
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(treeOf(parent), before) << "nothing is made, under the name or under another";
    }
}

// Folders that can be named are the ones named: a relative XDG_DATA_HOME gives way to HOME/.local/share
// whatever the current folder, and an unset or empty HOME is the account's home. That home is checked
// where the program names it as the default output folder, in a run that ends for want of recipients
// before it makes anything there.
TEST_F(KDMVozururarFoldersFromTheEnvironment, HomeAndDataFolderAreTheFoldersNamed) {
    const std::string parent = m_data->path();
    const std::string home = parent + "/home";
    const std::string workingDir = parent + "/elsewhere";
    std::filesystem::create_directories(home + "/.local/share");
    std::filesystem::create_directories(workingDir);
    std::filesystem::create_directories(parent + "/no recipients");
    const std::string input = digest(1);
    std::filesystem::rename(m_data->file("Wendelmark ZOR"), home + "/.local/share/Wendelmark ZOR");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir && *account->pw_dir) << "this account has no home to compare with";
    const std::string accountHome = account->pw_dir;
    const std::string defaultOutput = "The default KDM output folder is: " + accountHome + "\n";
    const std::vector<std::string> dryRun = {"-d", input,       "-i", parent + "/no recipients",
                                             "-p", s_passPhrase};

    const struct {
        const char* name;
        Variables variables;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"XDG_DATA_HOME relative",
         {{"XDG_DATA_HOME", "relative/xdg"}, {"HOME", home}},
         {"-d", input, "-o", parent + "/out", "-p", s_passPhrase},
         0,
         {"settings file \"" + home + "/.local/share/Wendelmark ZOR/Kelvora KDM Vozururar+/settings.ini\"",
          "2/2 KDM(s) successfully generated."}},
        {"HOME unset", {{"HOME", std::nullopt}}, dryRun, 2, {defaultOutput, "No server certificate found!"}},
        {"HOME empty", {{"HOME", ""}}, dryRun, 2, {defaultOutput, "No server certificate found!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = spawn(c.arguments, c.variables, workingDir);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitFor(pid), c.exitCode) << TestSupport::readFile(outFile());
        const std::string out = TestSupport::readFile(outFile());
        for (const std::string& text : c.says)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\nin:\n" << out;
        EXPECT_TRUE(std::filesystem::is_empty(workingDir)) << "nothing is made against the current folder";
    }
    EXPECT_EQ(kdmFiles(parent + "/out").size(), 2);
}

// With HOME and XDG_DATA_HOME both unset (a service, a cron job) the data folder is in the account's
// home from the password database. The program runs in a user and mount namespace of its own where a
// folder of the test's is bound over that home and the rest of the file system is read-only: it uses
// the real home's path, and nothing it does reaches the real home or the file-system root. An account
// without a home (a user id the database does not know) is refused.
TEST_F(KDMVozururarFoldersFromTheEnvironment, WithoutHomeAndDataFolderTheAccountsHomeIsUsed) {
    const passwd* account = ::getpwuid(::getuid());
    if (!account || !account->pw_dir || !std::filesystem::is_directory(account->pw_dir) ||
        std::filesystem::equivalent(account->pw_dir, "/"))
        GTEST_SKIP() << "this account has no home folder to stand in for";
    const std::string accountHome = account->pw_dir;
    uid_t unknown = 54321;
    while (::getpwuid(unknown))
        ++unknown;
    const std::string standIn = m_data->file("account home");
    const std::string appData = "/.local/share/Wendelmark ZOR/Kelvora KDM Vozururar+";
    std::filesystem::create_directories(standIn + appData);
    std::filesystem::copy_file(settingsFile(), standIn + appData + "/settings.ini");
    const std::string input = digest(1);
    const Variables unset = {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}};

    const int known = runConfined({"-d", input, "-o", accountHome + "/out", "-p", s_passPhrase}, unset,
                                  ::getuid(), standIn, accountHome);
    if (known == s_noNamespace)
        GTEST_SKIP() << "user and mount namespaces are not available: " << TestSupport::readFile(errFile());
    const std::string out = TestSupport::readFile(outFile());
    EXPECT_EQ(known, 0) << out << TestSupport::readFile(errFile());
    EXPECT_NE(out.find("settings file \"" + accountHome + appData + "/settings.ini\""), std::string::npos)
        << out;
    EXPECT_EQ(kdmFiles(standIn + "/out").size(), 2);

    const std::vector<std::string> before = treeOf(m_data->path());
    EXPECT_EQ(runConfined({"-d", input, "-p", s_passPhrase}, unset, unknown, {}, {}), 1);
    const std::string says = "The data folder cannot be found: HOME is not set and the password database "
                             "names no home for user id " +
                             std::to_string(unknown) + ". Please set HOME to your home folder.";
    EXPECT_NE(TestSupport::readFile(outFile()).find(says), std::string::npos)
        << TestSupport::readFile(outFile());
    EXPECT_NE(TestSupport::readFile(errFile()).find(says), std::string::npos)
        << TestSupport::readFile(errFile());
    EXPECT_EQ(treeOf(m_data->path()), before);

    // Without the stand-in the account's home is read-only here: a data folder that is not there yet
    // cannot be made, and the refusal says where the home came from.
    if (std::filesystem::exists(accountHome + appData)) {
        std::cout << "the account's home holds a data folder already: its making is not tried\n";
        return;
    }
    EXPECT_EQ(runConfined({"-d", input, "-p", s_passPhrase}, unset, ::getuid(), {}, {}), 1);
    const std::string cannot = "Read-only file system (HOME is not set and the home of user id " +
                               std::to_string(::getuid()) + " in the password database is \"" + accountHome +
                               "\"). Please set HOME to a folder that can be written.";
    EXPECT_NE(TestSupport::readFile(outFile()).find(cannot), std::string::npos)
        << TestSupport::readFile(outFile());
    EXPECT_EQ(treeOf(m_data->path()), before);
}

// Also a data folder that cannot be made: refused before the first start asks for the new set's
// password, which would otherwise wait here for good.
TEST_F(KDMVozururarFoldersFromTheEnvironment, WindowStartUpRefusesIt) {
    const std::string parent = m_data->path();
    TestSupport::writeFile(parent + "/file", "no folder");
    const std::vector<std::string> before = treeOf(parent);
    const Refusal cases[] = {
        {"XDG_DATA_HOME",
         {{"XDG_DATA_HOME", parent + "/data\xff"}, {"HOME", parent + "/home"}},
         "The data folder cannot be named: XDG_DATA_HOME is \"" + parent + "/data\\xff\""},
        {"HOME with XDG_DATA_HOME fine",
         {{"HOME", parent + "/home\xff"}},
         "The home folder cannot be named: HOME is \"" + parent + "/home\\xff\""},
        {"HOME below a file",
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", parent + "/file/home"}},
         "The data folder \"" + parent + "/file/home" + s_appData + "\" cannot be made: creating \"" +
             parent + "/file/home\" failed: Not a directory (HOME is \"" + parent + "/file/home\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variables variables = c.variables;
        variables["QT_QPA_PLATFORM"] = "offscreen";
        variables["XDG_CACHE_HOME"] = m_streams.file("cache");
        const pid_t pid = spawn({}, variables, parent);
        ASSERT_GT(pid, 0);
        // The message is printed as the start-up box opens; the box then waits for the user.
        waitFor(pid, c.says);
        EXPECT_NE(TestSupport::readFile(outFile()).find(c.says), std::string::npos)
            << TestSupport::readFile(outFile());
        EXPECT_EQ(treeOf(parent), before);
    }
}

} // namespace
