// The program as a subprocess with the files it keeps or that its settings name replaced by what a
// tampered or synced copy may hold: it ends at once with a message naming the file, and changes
// nothing through a link.
#include "tests/app/EndToEndFixture.h"
#include "tests/support/HostileFiles.h"

#include <QElapsedTimer>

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
        EXPECT_LT(timer.elapsed(), 30000) << "the program must not wait on the file";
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(m_data->path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(KDM_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The message is printed as the failure box opens; the box then waits for the user.
    std::string out;
    QElapsedTimer timer;
    timer.start();
    while (out.find("is a symbolic link") == std::string::npos && timer.elapsed() < 20000 &&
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
        EXPECT_NE(result.err.find("\"" + passwordFile + " cannot be opened."), std::string::npos)
            << result.err;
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

} // namespace
