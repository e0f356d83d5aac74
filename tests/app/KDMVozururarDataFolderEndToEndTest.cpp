// The data folder as the environment names it: every message that quotes one of its paths shows it
// escaped, on standard output and standard error alike, and a folder that no file name can name is
// refused before anything is made.
#include "tests/app/EndToEndFixture.h"

#include "foundation/ZORString.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace TestSupport::EndToEnd;
using Hux::ZORString;

namespace {

// A line break and a right-to-left override: unescaped, either forges or reorders a report line.
const std::string s_forged = "FORGED LINE\n\u202e";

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

// Variables that hold bytes no file name can, which QProcessEnvironment cannot carry: the program is
// spawned with them as they are.
class KDMVozururarUnnamableDataFolder : public KDMVozururarEndToEnd {
protected:
    // Starts the program with the fixture's environment changed by variables (nullopt removes one);
    // standard output and error go to files of the test's own.
    pid_t spawn(const std::vector<std::string>& arguments,
                const std::map<std::string, std::optional<std::string>>& variables) {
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

    std::string outFile() const { return m_streams.file("out.txt"); }
    std::string errFile() const { return m_streams.file("err.txt"); }

    TestSupport::TempDir m_streams;
};

TEST_F(KDMVozururarUnnamableDataFolder, CommandLineRefusesItNamingTheVariableAndMakesNothing) {
    const std::string parent = m_data->path();
    const struct {
        const char* name;
        std::map<std::string, std::optional<std::string>> variables;
        std::string says;
    } cases[] = {
        {"XDG_DATA_HOME",
         {{"XDG_DATA_HOME", parent + "/data\xff"}},
         "The data folder cannot be named: XDG_DATA_HOME is \"" + parent + "/data\\xff\""},
        {"HOME with XDG_DATA_HOME unset",
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", parent + "/home\xc3"}},
         "The data folder cannot be named: HOME is \"" + parent + "/home\\xc3\""},
        {"HOME with XDG_DATA_HOME empty",
         {{"XDG_DATA_HOME", ""}, {"HOME", parent + "/home\xed\xa0\x80"}},
         "The data folder cannot be named: HOME is \"" + parent + "/home\\xed\\xa0\\x80\""},
    };
    const std::string output = m_data->file("out");
    const std::string input = digest(1);
    const std::vector<std::string> before = treeOf(parent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = spawn({"-d", input, "-o", output, "-p", s_passPhrase}, c.variables);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitFor(pid), 1);
        const std::string out = TestSupport::readFile(outFile());
        const std::string err = TestSupport::readFile(errFile());
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(treeOf(parent), before) << "nothing is made, under the name or under another";
    }
}

TEST_F(KDMVozururarUnnamableDataFolder, WindowStartUpRefusesIt) {
    const std::string parent = m_data->path();
    const std::vector<std::string> before = treeOf(parent);
    const std::string says = "The data folder cannot be named: XDG_DATA_HOME is \"" + parent + "/data\\xff\"";
    const pid_t pid = spawn({}, {{"XDG_DATA_HOME", parent + "/data\xff"},
                                 {"QT_QPA_PLATFORM", "offscreen"},
                                 {"XDG_CACHE_HOME", m_streams.file("cache")}});
    ASSERT_GT(pid, 0);
    // The message is printed as the start-up box opens; the box then waits for the user.
    waitFor(pid, says);
    EXPECT_NE(TestSupport::readFile(outFile()).find(says), std::string::npos)
        << TestSupport::readFile(outFile());
    EXPECT_EQ(treeOf(parent), before);
}

} // namespace
