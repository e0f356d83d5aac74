// The real program as a subprocess (no shell), with its data folder in a temporary folder: the KDMs it
// writes are judged by xmllint, xmlsec1 and openssl, not by our own reader.
#include "foundation/ZORTime.h"
#include "kdm/DCSApplicationConstants.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/KdmChecks.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::DigestBuilder;
using TestSupport::KdmChecks;

namespace {

const char* const s_passPhrase = "dzobhnchieoqagmal";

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
        const auto made = TestSupport::runCommand(
            KDM_EXAMPLE_CERTIFICATES, {QString::fromStdString(s_examples), "--recipients", "2",
                                       "--shared-key", "--recipient-keys", QString::fromStdString(s_keys)});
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

    Result run(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_data->path()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(KDM_PROGRAM, arguments);
        process.closeWriteChannel();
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

    static std::unique_ptr<TestSupport::TempDir> s_dir;
    static std::string s_examples;
    static std::string s_keys;
    std::unique_ptr<TestSupport::TempDir> m_data;
};

std::unique_ptr<TestSupport::TempDir> KDMVozururarEndToEnd::s_dir;
std::string KDMVozururarEndToEnd::s_examples;
std::string KDMVozururarEndToEnd::s_keys;

// The keys of one composition in the order the digest lists them.
std::vector<KdmChecks::ExpectedKey> expectedKeys(const DigestBuilder::Composition& composition) {
    std::vector<KdmChecks::ExpectedKey> keys;
    for (const auto& reel : composition.reels)
        for (const auto* essence : {&reel.picture, &reel.sound, &reel.subtitle})
            if (*essence)
                keys.push_back({(*essence)->keyUuid, (*essence)->keyType, (*essence)->key.value_or("")});
    return keys;
}

TEST_F(KDMVozururarEndToEnd, WritesOneVerifiableKdmPerRecipientAndComposition) {
    const DigestBuilder digest(3, 3);
    const std::string digestFile = digest.write(m_data->file("feature.dcpdig"));
    const std::string output = m_data->file("out/nested");

    // No -p: the signer password comes from the settings, in its saved form.
    const Result result =
        run({"-d", QString::fromStdString(digestFile), "-i", QString::fromStdString(serverDir()), "-o",
             QString::fromStdString(output), "-v", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("6/6 KDM(s) successfully generated."), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("NOTE: Output folder \""), std::string::npos);
    // The report names every KDM in order: recipient 1 with compositions 1..3, then recipient 2.
    const QRegularExpression written(
        "KDM successfully written to file: .*/(Example Server 00\\d\\.pem)\\.([0-9a-f-]{36})\\.kdm\\.xml");
    auto matches = written.globalMatch(QString::fromStdString(result.out));
    QStringList order;
    while (matches.hasNext())
        order << matches.next().captured(1);
    EXPECT_EQ(order,
              QStringList({"Example Server 001.pem", "Example Server 001.pem", "Example Server 001.pem",
                           "Example Server 002.pem", "Example Server 002.pem", "Example Server 002.pem"}));

    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 6);
    const std::string signerLeaf = signerDir() + "/Example Signer Leaf.crt";
    for (const QString& name : files) {
        const std::string file = output + "/" + name.toStdString();
        const QRegularExpression form("^(Example Server "
                                      "00\\d)\\.pem\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                      "[0-9a-f]{12}\\.kdm\\.xml$");
        const auto named = form.match(name);
        ASSERT_TRUE(named.hasMatch()) << name.toStdString();
        if (KdmChecks::schemaCheckUnavailable().empty()) {
            EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file));
        }
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, signerDir() + "/Example Signer Root.crt"));

        const std::string text = TestSupport::readFile(file);
        int composition = -1;
        for (int c = 0; c < 3; ++c)
            if (text.find(digest.compositions[c].cplUuid) != std::string::npos)
                composition = c;
        ASSERT_GE(composition, 0) << name.toStdString();
        KdmChecks::Expectation expected;
        expected.recipientKeyFile = s_keys + "/" + named.captured(1).toStdString() + ".key.pem";
        expected.signerCertificateFile = signerLeaf;
        expected.cplId = digest.compositions[composition].cplUuid;
        expected.keys = expectedKeys(digest.compositions[composition]);
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected)) << name.toStdString();
        EXPECT_NE(text.find(digest.compositions[composition].contentTitle.value_or("?")), std::string::npos);
    }
}

TEST_F(KDMVozururarEndToEnd, RefusesAnInputThatIsNeitherDigestNorKdm) {
    const std::string notXml = m_data->file("notes.txt");
    TestSupport::writeFile(notXml, "just some words\n");
    const Result result =
        run({"-d", QString::fromStdString(notXml), "-i", QString::fromStdString(serverDir())});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("No valid input file. Please choose a Digest file or a Distribution KDM!\n"),
              std::string::npos);
    EXPECT_EQ(result.out.find("usage:"), std::string::npos) << "no help text after a refused input";
}

TEST_F(KDMVozururarEndToEnd, PeriodOutsideTheSignerCertificateEndsWithItsText) {
    const std::string digestFile = DigestBuilder(1, 2).write(m_data->file("feature.dcpdig"));
    const std::string output = m_data->file("out");
    const Result result = run({"-d", QString::fromStdString(digestFile), "-o", QString::fromStdString(output),
                               "-s", "2099-01-01", "-e", "2099-01-05"});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.out.find(
                  "\nError: The validity period of the new KDM(s) must be within the validity period of "
                  "the signer certificate!\nValidity period of the signer certificate: \nStart: "),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nGenerating KDM failed!\n"), std::string::npos);
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

TEST_F(KDMVozururarEndToEnd, FailedSaveIsReportedAndTheRunGoesOn) {
    const std::string digestFile = DigestBuilder(1, 2).write(m_data->file("feature.dcpdig"));
    const std::string output = m_data->file("out");
    // A recipient that is the signer itself: the writer refuses it, the two others are written.
    const std::string recipients = m_data->file("recipients");
    QDir().mkpath(QString::fromStdString(recipients));
    for (const char* name : {"Example Server 001.pem", "Example Server 002.pem"})
        QFile::copy(QString::fromStdString(serverDir() + "/" + name),
                    QString::fromStdString(recipients + "/" + name));
    QFile::copy(QString::fromStdString(signerDir() + "/Example Signer Leaf.crt"),
                QString::fromStdString(recipients + "/Signer As Recipient.crt"));

    const Result result =
        run({"-d", QString::fromStdString(digestFile), "-i", QString::fromStdString(recipients), "-o",
             QString::fromStdString(output), "-p", s_passPhrase});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.out.find("2/3 KDM(s) successfully generated."), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ERROR: While trying to create KDM: \"" + output + "/Signer As Recipient.crt."),
              std::string::npos);
    EXPECT_EQ(kdmFiles(output).size(), 2) << "a failed save leaves no file behind";
}

TEST_F(KDMVozururarEndToEnd, WrongSignerPasswordFailsTheInputCheck) {
    const std::string digestFile = DigestBuilder(1, 1).write(m_data->file("feature.dcpdig"));
    const Result result = run({"-d", QString::fromStdString(digestFile), "-o",
                               QString::fromStdString(m_data->file("out")), "-p", "wrong"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.out.find(
                  "ERROR: The signer private key file could not be loaded. Please check your password!\n"),
              std::string::npos)
        << result.out;
}

TEST_F(KDMVozururarEndToEnd, UsageExitCodes) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{"-h"}, 0, "usage: Kelvora KDM Vozururar+ -d <DigestFile>", ""},
        {{"-n", "-x"}, 1, "usage: ", ""},
        {{"-q", "-n"}, 1, "usage: ", "WARNING -> this option is not valid \"-? \"\n"},
        {{"-n", "-d"}, 1, "usage: ", "option requires an argument -- d\n"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, c.exitCode) << label;
        EXPECT_NE(result.out.find(c.inOut), std::string::npos) << label;
        EXPECT_NE(result.err.find(c.inErr), std::string::npos) << label << ": " << result.err;
    }
    EXPECT_NE(run({"-q", "-n"}).err.find(": illegal option -- q\n"), std::string::npos);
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

    // The tool's own set as the program makes it, once per binary: its key opens with the password
    // given by -m through the same user- and machine-bound derivation as in the program.
    static const TestSupport::TempDir& ownSet() {
        static const TestSupport::TempDir* dir = [] {
            auto* folder = new TestSupport::TempDir;
            ZAzuvUdi::DCSKeyPairFileSet set(s_ownPrefix, ZAzuvUdi::DCSCertUsageServer, nullptr);
            auto* encrypter = new ZAzuvUdi::DCSUserPassword();
            encrypter->setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
            set.setUserPasswordEncrypter(encrypter, true);
            set.assembleFileNames(s_ownId, folder->path(), folder->path());
            const ZAzuvUdi::DCSPrivateKey key;
            set.setPrivateKeyPassword(s_ownPassword, true, true);
            set.createPrivateKey(&key, "");
            set.createPublicCertificates(&key, ZAzuvUdi::s_strCertificateRoles.toStdString(),
                                         ZAzuvUdi::s_strCertificateApplication.toStdString(),
                                         ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString());
            return folder;
        }();
        return *dir;
    }

    // Written by our own writer with the example signer, valid from the own certificate's start.
    std::string writeDistributionKdm(int flags, Hux::ZORMoment days) {
        const ZAzuvUdi::DCSCertificate signer(signerDir() + "/Example Signer Leaf.crt");
        std::vector<std::unique_ptr<ZAzuvUdi::DCSCertificate>> chain;
        std::vector<const ZAzuvUdi::DCSCertificate*> chainPointers;
        for (const char* name : {"Example Signer Intermediate 2.crt", "Example Signer Intermediate 1.crt",
                                 "Example Signer Root.crt"}) {
            chain.push_back(std::make_unique<ZAzuvUdi::DCSCertificate>(signerDir() + "/" + name));
            chainPointers.push_back(chain.back().get());
        }
        ZAzuvUdi::DCSKDM kdm;
        kdm.setPeriod(m_ownLeaf->getBegin(), m_ownLeaf->getBegin() + days * 86400);
        ZAzuvUdi::DCSContentKeyMap keys;
        for (const auto& key : m_keys)
            keys.push_back(Hux::Tools::ZORContentKey(key.keyId, key.keyHex, key.keyType));
        kdm.fromKeySource(keys, m_cplId, "Distributed Feature");
        kdm.setForensicMarkFlags(flags, -1);
        kdm.setAnnotationText("Annotation of the distribution KDM");
        const std::string file = m_data->file("distribution.kdm.xml");
        kdm.save(file, *m_ownLeaf, signer, signerDir() + "/Example Signer Leaf.privkey.pem", s_passPhrase,
                 chainPointers);
        return file;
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

TEST_F(KDMVozururarDistributionKdm, CarriesItsKeysFlagsAndAnnotationOver) {
    const std::string input = writeDistributionKdm(ZAzuvUdi::DCSKDM::s_forensicPictureDisabled, 30);
    const std::string output = m_data->file("out");
    const Result result = runWith(input, 1, 5, output);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("2/2 KDM(s) successfully generated."), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("picture off, "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" (Auto-Detected from input DKDM)"), std::string::npos);

    const QStringList files = kdmFiles(output);
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files) {
        const std::string file = output + "/" + name.toStdString();
        const std::string text = TestSupport::readFile(file);
        EXPECT_NE(text.find("#mrkflg-picture-disable</ForensicMarkFlag>"), std::string::npos) << text;
        EXPECT_EQ(text.find("#mrkflg-audio-disable"), std::string::npos);
        EXPECT_NE(text.find("<AnnotationText>Annotation of the distribution KDM</AnnotationText>"),
                  std::string::npos);
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, signerDir() + "/Example Signer Root.crt"));
        KdmChecks::Expectation expected;
        expected.recipientKeyFile = s_keys + "/" + name.section(".pem.", 0, 0).toStdString() + ".key.pem";
        expected.signerCertificateFile = signerDir() + "/Example Signer Leaf.crt";
        expected.cplId = m_cplId;
        expected.keys = m_keys;
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected)) << name.toStdString();
    }
}

TEST_F(KDMVozururarDistributionKdm, FailedChecksEndTheRunWithTheirText) {
    const std::string input = writeDistributionKdm(0, 10);
    std::string tampered = TestSupport::readFile(input);
    tampered.replace(tampered.find("Distributed Feature"), 19, "Distributed Feature!");
    const std::string tamperedFile = m_data->file("tampered.kdm.xml");
    TestSupport::writeFile(tamperedFile, tampered);
    struct Case {
        const char* name;
        std::string input;
        int endDay;
        std::string expected;
    };
    const Case cases[] = {
        {"period not contained", input, 20,
         "The new KDMs' validity period is not included within the Distribution KDM's validity period.\n"
         "DKDM Validity period: "},
        {"tampered signature", tamperedFile, 5, "Distribution KDM's signature is not valid.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = m_data->file(std::string("out-") + c.name);
        const Result result = runWith(c.input, 1, c.endDay, output);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
        EXPECT_TRUE(kdmFiles(output).isEmpty());
    }
}

} // namespace
