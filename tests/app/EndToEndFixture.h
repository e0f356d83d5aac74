#pragma once

// The real program as a subprocess (no shell), with its data folder in a temporary folder, and a
// distribution KDM addressed to the tool's own certificate set. Shared by the end-to-end test files.
#include "foundation/ZORTime.h"
#include "kdm/DCSApplicationConstants.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/DistributionKdm.h"
#include "tests/support/KdmChecks.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport::EndToEnd {

using TestSupport::DigestBuilder;
using TestSupport::KdmChecks;

inline const char* const s_passPhrase = "dzobhnchieoqagmal";

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class KDMVozururarEndToEnd : public ::testing::Test {
protected:
    // One set of certificates for the whole binary, made by the project's own maker.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TestSupport::TempDir>();
        s_examples = s_dir->file("Example Certificates");
        s_keys = s_dir->file("keys");
        const auto made =
            TestSupport::makeExampleCertificates(KDM_EXAMPLE_CERTIFICATES, s_examples, 2, s_keys);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        m_data = std::make_unique<TestSupport::TempDir>();
        writeSettings(s_passPhrase);
    }

    static std::string signerDir() { return s_examples + "/Example Signer Certificates"; }
    static std::string serverDir() { return s_examples + "/Example Server Certificates"; }
    std::string settingsFile() const {
        return m_data->file("Wendelmark ZOR/Kelvora KDM Vozururar+/settings.ini");
    }

    // The signer set up as the signature setup stores it: the password in its saved form.
    void writeSettings(const std::string& signerPassword, bool savedForm = true) {
        std::string stored = signerPassword;
        if (savedForm) {
            ZAzuvUdi::DCSUserPassword password;
            stored = password.setUserPassword(signerPassword)->getSavePassword();
        }
        QDir().mkpath(QFileInfo(QString::fromStdString(settingsFile())).absolutePath());
        TestSupport::writeFile(settingsFile(),
                               "[Signature]\n"
                               "SignerCertificateFile=" +
                                   signerDir() +
                                   "/Example Signer Leaf.crt\n"
                                   "SignerPrivateKeyFile=" +
                                   signerDir() +
                                   "/Example Signer Leaf.privkey.pem\n"
                                   "SignerPrivateKeyFilePassword=" +
                                   stored +
                                   "\n"
                                   "SignerCertificateChainItem_0=" +
                                   signerDir() +
                                   "/Example Signer Intermediate 2.crt\n"
                                   "SignerCertificateChainItem_1=" +
                                   signerDir() +
                                   "/Example Signer Intermediate 1.crt\n"
                                   "SignerCertificateChainItem_2=" +
                                   signerDir() +
                                   "/Example Signer Root.crt\n"
                                   "[KDMDefaultDevices]\nDefaultServerCertificatesInputFolder=" +
                                   serverDir() + "\n");
    }

    // The program's environment: its own data folder, no display.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_data->path()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        for (const QString& key : m_environment.keys())
            environment.insert(key, m_environment.value(key));
        return environment;
    }

    // The environment as "NAME=value" entries for a spawned program, with the variables of raw set to
    // bytes that QProcessEnvironment cannot carry, or removed where they hold nullopt.
    std::vector<std::string>
    environmentEntries(const std::map<std::string, std::optional<std::string>>& raw = {}) const {
        std::vector<std::string> entries;
        const QProcessEnvironment kept = environment();
        for (const QString& key : kept.keys())
            if (!raw.count(key.toStdString()))
                entries.push_back((key + "=" + kept.value(key)).toStdString());
        for (const auto& [name, value] : raw)
            if (value)
                entries.push_back(name + "=" + *value);
        return entries;
    }

    // The words as an argument or environment vector: pointers into them, then a null pointer.
    static std::vector<char*> nullTerminated(std::vector<std::string>& words) {
        std::vector<char*> pointers;
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Sets key=value in the settings file, where the key is written already.
    static void replaceSetting(const std::string& file, const std::string& key, const std::string& value) {
        std::string settings = TestSupport::readFile(file);
        const std::size_t at = settings.find(key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t from = at + key.size() + 1;
        settings.replace(from, settings.find('\n', at) - from, value);
        TestSupport::writeFile(file, settings);
    }

    // The program started as run() starts it, for tests that act on it while it runs.
    void start(QProcess& process, const QStringList& arguments) const {
        process.setProcessEnvironment(environment());
        process.start(KDM_PROGRAM, arguments);
        process.closeWriteChannel();
    }

    // Waits (up to a minute) until the started run has written its first KDM into output.
    static bool waitForFirstKdm(QProcess& process, const std::string& output) {
        QElapsedTimer waited;
        waited.start();
        while (kdmFiles(output).isEmpty() && waited.elapsed() < 60000 && process.state() == QProcess::Running)
            process.waitForReadyRead(5);
        return !kdmFiles(output).isEmpty();
    }

    std::string digest(int compositions) const {
        return DigestBuilder(compositions, 1).write(m_data->file("feature.dcpdig"));
    }

    Result run(const QStringList& arguments) const {
        QProcess process;
        start(process, arguments);
        Result result;
        if (!process.waitForFinished(120000))
            return result;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    static QStringList kdmFiles(const std::string& folder) {
        return QDir(QString::fromStdString(folder)).entryList({"*.kdm.xml"}, QDir::Files, QDir::Name);
    }

    inline static std::unique_ptr<TestSupport::TempDir> s_dir;
    inline static std::string s_examples;
    inline static std::string s_keys;
    std::unique_ptr<TestSupport::TempDir> m_data;
    // Set over the program's environment after the display variables are removed.
    QProcessEnvironment m_environment;
};

// The keys of one composition in the order the digest lists them.
inline std::vector<KdmChecks::ExpectedKey> expectedKeys(const DigestBuilder::Composition& composition) {
    std::vector<KdmChecks::ExpectedKey> keys;
    for (const auto& reel : composition.reels)
        for (const auto* essence : {&reel.picture, &reel.sound, &reel.subtitle})
            if (*essence)
                keys.push_back({(*essence)->keyUuid, (*essence)->keyType, (*essence)->key.value_or("")});
    return keys;
}

// A distribution KDM addressed to the tool's own certificate set, which lives in the data folder.
class KDMVozururarDistributionKdm : public KDMVozururarEndToEnd {
protected:
    void SetUp() override {
        KDMVozururarEndToEnd::SetUp();
        // Without the password file: the password of the own key comes with -m.
        m_certificates = m_data->file("Wendelmark ZOR/Kelvora KDM Vozururar+/Certificates");
        QDir().mkpath(QString::fromStdString(m_certificates));
        const QDir made(QString::fromStdString(ownSet().path()));
        for (const QString& name : made.entryList(QDir::Files)) {
            if (!name.endsWith(".passwd"))
                QFile::copy(made.filePath(name), QString::fromStdString(m_certificates + "/") + name);
        }
        m_ownLeaf = std::make_unique<ZAzuvUdi::DCSCertificate>(m_certificates + "/" + s_ownPrefix + "_" +
                                                               s_ownId + ".cert.sha256.crt");
    }

    // A set of the tool as the program makes it, under `id` in `folder`: its key opens with the password
    // given by -m through the same user- and machine-bound derivation as in the program.
    static void makeOwnSet(const std::string& folder, const std::string& id) {
        ZAzuvUdi::DCSKeyPairFileSet set(s_ownPrefix, ZAzuvUdi::DCSCertUsageServer, nullptr);
        auto* encrypter = new ZAzuvUdi::DCSUserPassword();
        encrypter->setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
        set.setUserPasswordEncrypter(encrypter, true);
        set.assembleFileNames(id, folder, folder);
        const ZAzuvUdi::DCSPrivateKey key;
        set.setPrivateKeyPassword(s_ownPassword, true, true);
        set.createPrivateKey(&key, "");
        set.createPublicCertificates(&key, ZAzuvUdi::s_strCertificateRoles.toStdString(),
                                     ZAzuvUdi::s_strCertificateApplication.toStdString(),
                                     ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString());
    }

    // The tool's own set, once per binary (removed when it ends).
    static const TestSupport::TempDir& ownSet() {
        static const std::unique_ptr<const TestSupport::TempDir> dir = [] {
            auto folder = std::make_unique<TestSupport::TempDir>();
            makeOwnSet(folder->path(), s_ownId);
            return folder;
        }();
        return *dir;
    }

    // The fixture's keys and composition as the example signer writes them for the own set.
    TestSupport::DistributionKdm distributionKdm() const {
        return {.signerFolder = signerDir(), .passPhrase = s_passPhrase, .cplId = m_cplId, .keys = m_keys};
    }

    std::string writeDistributionKdm(int flags, Hux::ZORMoment days) {
        TestSupport::DistributionKdm kdm = distributionKdm();
        kdm.forensicFlags = flags;
        kdm.days = days;
        return kdm.write(m_data->file("distribution.kdm.xml"), *m_ownLeaf);
    }

    // Local day texts for -s and -e, days from now.
    static QString day(int fromNow) {
        return QDateTime::currentDateTime().addDays(fromNow).toString("yyyy-MM-ddT12:00:00");
    }

    Result runWith(const std::string& input, int startDay, int endDay, const std::string& output) const {
        return run({"-d", QString::fromStdString(input), "-i", QString::fromStdString(serverDir()), "-o",
                    QString::fromStdString(output), "-p", s_passPhrase, "-m",
                    QString::fromStdString(s_ownPassword), "-s", day(startDay), "-e", day(endDay)});
    }

    static constexpr const char* s_ownPrefix = "kelvorakdmgen";
    static constexpr const char* s_ownId = "0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
    static constexpr const char* s_ownPassword = "own set password";
    std::string m_certificates;
    std::unique_ptr<ZAzuvUdi::DCSCertificate> m_ownLeaf;
    const std::string m_cplId = "5f0e0d0c-0b0a-4908-8706-050403020199";
    const std::vector<KdmChecks::ExpectedKey> m_keys = {
        {"a1111111-1111-4111-8111-111111111111", "MDIK", "00112233445566778899aabbccddeeff"},
        {"a2222222-2222-4222-8222-222222222222", "MDAK", "ffeeddccbbaa99887766554433221100"}};
};

} // namespace TestSupport::EndToEnd
