// The real program as a subprocess (no shell), with its data folder in a temporary folder: the KDMs it
// writes are judged by xmllint, xmlsec1 and openssl, not by our own reader.
#include "tests/app/EndToEndFixture.h"

#include <QLockFile>

#include <map>
#include <set>

using namespace TestSupport::EndToEnd;

namespace {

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

    // No key source given, and none is stored: a missing key source, also a usage error.
    const Result none = run({"-i", QString::fromStdString(serverDir()), "-o",
                             QString::fromStdString(m_data->file("out")), "-p", s_passPhrase});
    EXPECT_EQ(none.exitCode, 1) << none.out << none.err;
    EXPECT_NE(none.out.find("ERROR: Digest file cannot be found at \"\"."), std::string::npos) << none.out;
    EXPECT_TRUE(kdmFiles(m_data->file("out")).isEmpty());
}

// Every file of the recipient folder that is not read is named with its reason, also when none is left
// to read: then before the refusals, the run's and the one about "-i".
TEST_F(KDMVozururarEndToEnd, NamesEveryRecipientFileItDoesNotRead) {
    const std::string digestFile = DigestBuilder(1, 1).write(m_data->file("feature.dcpdig"));
    const std::string certificate = TestSupport::readFile(serverDir() + "/Example Server 001.pem");
    const std::string rule = " (only .crt, .pem, .cer and .der files are read)\n";
    const struct Case {
        const char* name;
        std::vector<std::string> files;
        int exitCode;
        std::string tail;
    } cases[] = {
        {"one left", {"good.pem", "notes.txt"}, 0, "CPL(s) found               : 1\n"},
        {"none left", {"Cinema Screen1.cert", "screen2.pem.txt"}, 2, "No server certificate found!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TempDir folder;
        for (const std::string& file : c.files)
            TestSupport::writeFile(folder.file(file), certificate);
        const Result result =
            run({"-d", QString::fromStdString(digestFile), "-i", QString::fromStdString(folder.path()), "-o",
                 QString::fromStdString(m_data->file("out")), "-v", "2"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        std::string named;
        for (const std::string& file : c.files)
            if (file.size() < 4 || file.substr(file.size() - 4) != ".pem")
                named += "WARNING: Not read as a server certificate: \"" + folder.file(file) + "\"" + rule;
        const std::size_t namedAt = result.out.find(named + c.tail);
        EXPECT_NE(namedAt, std::string::npos) << result.out;
        const std::size_t refusalAt =
            result.out.find("No valid input server certificate found! Please check your parameter \"-i\".\n");
        if (c.exitCode == 0) {
            EXPECT_EQ(refusalAt, std::string::npos) << result.out;
        } else {
            EXPECT_NE(refusalAt, std::string::npos) << result.out;
            EXPECT_GT(refusalAt, namedAt) << result.out;
        }
    }
}

// The notes name the recipient folder the run reads, also when the settings file could not take the
// start's defaults: another writer held its lock until the notes were out.
TEST_F(KDMVozururarEndToEnd, NotesNameTheRecipientFolderInUseWhenTheSettingsKeptNone) {
    std::string settings = TestSupport::readFile(settingsFile());
    settings.erase(settings.find("[KDMDefaultDevices]"));
    TestSupport::writeFile(settingsFile(), settings);
    QLockFile lock(QString::fromStdString(settingsFile()) + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    // Where the program looks for the example recipients when no setting names a folder.
    const std::string examples = QDir::cleanPath(QFileInfo(KDM_PROGRAM).absolutePath() +
                                                 "/../Example Certificates/Example Server Certificates")
                                     .toStdString();
    const std::string note = "The default server certificate input folder is: " + examples + "\n";
    QProcess program;
    start(program, {"-d", QString::fromStdString(digest(1)), "-o",
                    QString::fromStdString(m_data->file("out")), "-v", "2"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The start waits for the lock (ten seconds) and then goes on without storing; the bound only
    // catches a hang.
    std::string out;
    QElapsedTimer waited;
    waited.start();
    while (out.find("The default server certificate input folder is: ") == std::string::npos &&
           waited.elapsed() < 120000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        out += program.readAllStandardOutput().toStdString();
    }
    lock.unlock();
    ASSERT_TRUE(program.waitForFinished(120000));
    out += program.readAllStandardOutput().toStdString();
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("was left as it was"), std::string::npos) << err;
    EXPECT_NE(out.find(note), std::string::npos) << out;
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

// The example makers answer --help and -h with their usage, and refuse an option where the folder or
// file they make is named, before they make anything.
TEST_F(KDMVozururarEndToEnd, ExampleMakersAnswerHelpAndRefuseAnOptionAsTheirFirstArgument) {
    const QString certificates = KDM_EXAMPLE_CERTIFICATES, digest = KDM_EXAMPLE_DIGEST;
    struct Case {
        QString maker;
        QStringList arguments;
        int exitCode;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {certificates, {"--help"}, 0, "usage: make_example_certificates <Example Certificates folder>", ""},
        {certificates, {"-h"}, 0, "usage: make_example_certificates", ""},
        {certificates, {}, 1, "", "No folder given.\nusage: make_example_certificates"},
        {certificates, {"--recipients", "2"}, 1, "", "The first argument is the folder, not an option: --recipients"},
        {digest, {"--help"}, 0, "usage: make_example_digest <file.dcpdig>", ""},
        {digest, {"-h"}, 0, "usage: make_example_digest", ""},
        {digest, {"--keys", "2"}, 1, "", "The first argument is the file, not an option: --keys"},
    };
    const TestSupport::TempDir here;
    for (const Case& c : cases) {
        const std::string label = (QFileInfo(c.maker).fileName() + " " + c.arguments.join(' ')).toStdString();
        QProcess maker;
        maker.setWorkingDirectory(QString::fromStdString(here.path()));
        maker.start(c.maker, c.arguments);
        ASSERT_TRUE(maker.waitForFinished(120000)) << label;
        EXPECT_EQ(maker.exitStatus(), QProcess::NormalExit) << label;
        EXPECT_EQ(maker.exitCode(), c.exitCode) << label;
        const std::string out = maker.readAllStandardOutput().toStdString();
        const std::string err = maker.readAllStandardError().toStdString();
        EXPECT_NE(out.find(c.inOut), std::string::npos) << label << ": " << out;
        EXPECT_NE(err.find(c.inErr), std::string::npos) << label << ": " << err;
    }
    EXPECT_TRUE(QDir(QString::fromStdString(here.path()))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << "a maker made something";
}

// The form of the written KDMs follows -t and -r; with both, or with neither, the recipient's certificate
// decides (the example recipients are SMPTE), whatever form the settings keep for the window.
TEST_F(KDMVozururarEndToEnd, KdmFormFollowsTheOptions) {
    const DigestBuilder digest(1, 2);
    const std::string digestFile = digest.write(m_data->file("feature.dcpdig"));
    struct Case {
        QStringList options;
        bool interOp;
        const char* storedForm = "";
    } const cases[] = {
        {{"-t"}, true},
        {{"-r"}, false},
        {{"-t", "-r"}, false},
        {{"-r"}, false, "ForceInterOpMode=true\n"},
        {{}, false, "ForceInterOpMode=true\n"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString() + (*c.storedForm ? ", Interop stored" : ""));
        writeSettings(s_passPhrase);
        TestSupport::writeFile(settingsFile(),
                               TestSupport::readFile(settingsFile()) + "[KDMDefaults]\n" + c.storedForm);
        const std::string output = m_data->file("out" + std::to_string(++run));
        const Result result =
            this->run(QStringList{"-d", QString::fromStdString(digestFile), "-o",
                                  QString::fromStdString(output), "-v", "3", "-p", s_passPhrase} +
                      c.options);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        const QStringList files = kdmFiles(output);
        ASSERT_EQ(files.size(), 2);
        for (const QString& name : files) {
            const std::string file = output + "/" + name.toStdString();
            const QRegularExpression messageType("<(?:\\w+:)?MessageType>([^<]*)<");
            EXPECT_EQ(messageType.match(QString::fromStdString(TestSupport::readFile(file))).captured(1),
                      c.interOp ? "http://www.digicine.com/PROTO-ASDCP-KDM-20040311#"
                                : "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type");
            KdmChecks::Expectation expected =
                KdmChecks::exampleExpectation(s_keys, signerDir(), name.toStdString());
            expected.interOp = c.interOp;
            expected.cplId = digest.compositions[0].cplUuid;
            expected.keys = expectedKeys(digest.compositions[0]);
            EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected)) << name.toStdString();
            if (!c.interOp && KdmChecks::schemaCheckUnavailable().empty()) {
                EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file));
            }
        }
    }
}

// The notes printed before a run: each shows exactly when its options (or their absence) call for it.
TEST_F(KDMVozururarDistributionKdm, NotesBeforeARunNameWhatTheOptionsLeaveOrOverrule) {
    const std::string defaultOutput = m_data->file("default-out");
    TestSupport::writeFile(settingsFile(), TestSupport::readFile(settingsFile()) +
                                               "[KDMDefaults]\nDefaultOutputFolder=" + defaultOutput + "\n");
    const std::string settings = TestSupport::readFile(settingsFile());
    const QString digestFile = QString::fromStdString(digest(1));
    const QString distribution = QString::fromStdString(writeDistributionKdm(0, 30));
    const QString output = QString::fromStdString(m_data->file("out"));
    const std::map<std::string, std::string> notes = {
        {"please", "\nPLEASE NOTE: Unassigned command line arguments will be replaced by default values "
                   "defined in settings file \"" +
                       settingsFile() + "\"\n.\n"},
        {"-m", "No password found for encrypting the private key file. Please use the parameter \"-m\".\n\n"},
        {"-v", "Caution: Parameter \"-v\" will be ignored since start and end dates were explicitly set.\n"},
        {"start", "Caution: No valid start time was set. Check your parameter \"-s\". The default start time "
                  "from the configuration file will be used!\nStart time is: "},
        {"end", "Caution: No valid end time was set. Check your parameter \"-e\". The default end time from "
                "the configuration file will be used!\nEnd time is: "},
        {"-t -r",
         "Caution: Parameters \"-t\" and \"-r\" are mutually exclusive. InterOp or SMPTE mode will be "
         "auto-detected from the target server certificates!\n"},
        {"-t -l", "Caution: Parameters \"-t\" and \"-l\" are mutually exclusive. \"Assume Trust TDL\" is "
                  "ignored for InterOp KDMs.\n"},
        {"-t -c",
         "Caution: Parameters \"-t\" and \"-c\" are mutually exclusive. Forensic marking options are "
         "ignored for InterOp KDMs.\n"},
        {"-i",
         "Caution: The default server certificate input folder will be used. Use the parameter \"-i\" to "
         "set specific server certificates!\n\nThe default server certificate input folder is: " +
             serverDir() + "\n\n"},
        {"-o",
         "Caution: The default KDM output folder will be used. Use the parameter \"-o\" to set a specific "
         "KDM output folder.\nThe default KDM output folder is: " +
             defaultOutput + "\n\n"},
        {"-d",
         "Caution: The default Digest/DistributionKDM Path will be used. Use the parameter \"-d\" to set "
         "a specific Digest/DistributionKDM.\nThe default Digest/DistributionKDM Path is: \n\n"},
    };
    const QStringList period = {"-s", day(1), "-e", day(5)};
    const QStringList paths = {"-d", digestFile, "-i", QString::fromStdString(serverDir()), "-o", output};
    const QStringList password = {"-p", s_passPhrase};
    const QStringList own = {"-m", QString::fromStdString(s_ownPassword)};
    const QStringList dkdm = {"-d", distribution, "-i", QString::fromStdString(serverDir()), "-o", output};
    const struct Case {
        QStringList arguments;
        std::set<std::string> shown;
    } cases[] = {
        {paths + period + password, {"please"}},
        {paths + period + password + QStringList{"-t"}, {"please", "-t -l"}},
        {paths + period + password + QStringList{"-t", "-l"}, {"please", "-t -l"}},
        {paths + period + password + QStringList{"-t", "-c", "8"}, {"please", "-t -l", "-t -c"}},
        {paths + period + password + QStringList{"-t", "-r"}, {"please", "-t -r"}},
        {paths + period + password + QStringList{"-r", "-l", "-c", "8"}, {"please"}},
        {paths + period + password + QStringList{"-v", "3"}, {"please", "-v"}},
        {paths + password + QStringList{"-v", "3"}, {"please"}},
        {paths + password + QStringList{"-s", day(1)}, {"please", "end"}},
        {paths + password + QStringList{"-e", day(5)}, {"please", "start"}},
        {paths + password, {"please", "start", "end"}},
        {period + password, {"please", "-i", "-o", "-d"}},
        {dkdm + period + password, {"please", "-m"}},
        {dkdm + period + password + own, {"please"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.arguments.join(' ').toStdString();
        SCOPED_TRACE(label);
        TestSupport::writeFile(settingsFile(), settings);
        const Result result = run(c.arguments);
        ASSERT_NE(result.exitCode, -1) << "the program did not end";
        // Without "-d" no key source is there: the notes still come, and the run ends as for a missing one.
        EXPECT_EQ(result.exitCode == 1, !c.arguments.contains("-d")) << result.out << result.err;
        for (const auto& [name, text] : notes)
            EXPECT_EQ(result.out.find(text) != std::string::npos, c.shown.count(name) == 1)
                << name << " in:\n"
                << result.out;
    }
}

// A -m beside a saved password is tried expecting that it may not open the key: the saved password
// opens the set whatever -m says, and the wrong try says nothing on standard error. A wrong -m without a
// saved password ends the run with its refusal, and nothing more.
TEST_F(KDMVozururarDistributionKdm, OwnPasswordTriedAsExpectedSaysNothingOnStandardError) {
    const std::string refusal = "User password for accessing the private server certificate key is not "
                                "available or cannot be verified.";
    const QString input = QString::fromStdString(writeDistributionKdm(0, 30));
    const std::string passwordFile = s_ownPrefix + std::string("_") + s_ownId + ".privkey.passwd";
    const struct Case {
        const char* name;
        bool saved;
        std::optional<std::string> ownPassword;
        int exitCode;
        std::string err;
    } cases[] = {
        {"right -m", false, s_ownPassword, 0, ""},
        {"wrong -m", false, "wrong pass", 2, refusal + "\n\n"},
        {"wrong -m beside a saved password", true, "wrong pass", 0, ""},
        {"saved password alone", true, std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString saved = QString::fromStdString(m_certificates + "/" + passwordFile);
        QFile::remove(saved);
        if (c.saved) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(ownSet().path() + "/" + passwordFile), saved));
        }
        const std::string output = m_data->file(std::string("out-") + c.name);
        QStringList arguments = {"-d", input,
                                 "-i", QString::fromStdString(serverDir()),
                                 "-o", QString::fromStdString(output),
                                 "-s", day(1),
                                 "-e", day(5)};
        if (c.ownPassword)
            arguments << "-m" << QString::fromStdString(*c.ownPassword);
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(kdmFiles(output).size(), c.exitCode == 0 ? 2 : 0);
    }
}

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
        KdmChecks::Expectation expected =
            KdmChecks::exampleExpectation(s_keys, signerDir(), name.toStdString());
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
