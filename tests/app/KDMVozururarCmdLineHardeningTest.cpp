// The program as a subprocess under bad input and rough handling: values that are not whole, runs that
// are interrupted, outputs that fail, and what it leaves behind for other users.
#include "tests/app/EndToEndFixture.h"

#include "app/KDMVozururarProcess.h"

#include <QElapsedTimer>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace TestSupport::EndToEnd;

namespace {

// Each test gets a fresh data folder whose settings name the example signer with its password in
// saved form.
class KDMVozururarCmdLineHardening : public KDMVozururarEndToEnd {
protected:
};

TEST_F(KDMVozururarCmdLineHardening, UsageErrorsNameTheOptionAndWriteNothing) {
    const QString input = QString::fromStdString(digest(1));
    const QString servers = QString::fromStdString(serverDir());
    const std::string output = m_data->file("out");
    // Each case's fragment must appear on standard error; fragments ending in ": " check only that
    // the value and the option are named, not the reason given.
    struct Case {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{"extra", "-i", servers}, "Unexpected argument \"extra\": options were expected"},
        {{"-v", "8x"}, "Invalid value \"8x\" for option -v: "},
        {{"-v", "1e3"}, "Invalid value \"1e3\" for option -v: "},
        {{"-v", "0"}, "Invalid value \"0\" for option -v: "},
        {{"-v", "99999999999"}, "Invalid value \"99999999999\" for option -v: "},
        {{"-v", "40000"}, "Invalid value \"40000\" for option -v: A period of 40000 days leads outside"},
        {{"-c", "9x"}, "Invalid value \"9x\" for option -c: A whole number from 8 to 16 is expected."},
        {{"-c", "17"}, "Invalid value \"17\" for option -c: "},
        {{"-s", "1969-12-31"},
         "Invalid value \"1969-12-31\" for option -s: Time \"1969-12-31\" lies outside"},
        {{"-e", "2107-01-01"},
         "Invalid value \"2107-01-01\" for option -e: Time \"2107-01-01\" lies outside"},
        {{"-s", "tomorrow"}, "Invalid value \"tomorrow\" for option -s: A time in the form"},
        {{"-s", "2030-01-02", "-e", "2030-01-02"},
         "Invalid value \"2030-01-02\" for option -e: The end time is not after the start time of option -s"},
        // Alone, each meets the other end from the settings, which lies two days from now.
        {{"-s", "2099-01-01"},
         "Invalid value \"2099-01-01\" for option -s: The start time is not before the end time from the "
         "settings"},
        {{"-e", "2001-01-01"},
         "Invalid value \"2001-01-01\" for option -e: The end time is not after the start time from the "
         "settings"},
    };
    for (const Case& c : cases) {
        const std::string label = c.arguments.join(' ').toStdString();
        // Input and output come first, so every error is caused by the appended words; without -i,
        // the server folder comes from the settings.
        QStringList arguments = {"-d", input, "-o", QString::fromStdString(output)};
        // The stray word stands where the next option belongs.
        arguments.append(c.arguments);
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << label << "\n" << result.out;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << label << ": " << result.err;
        EXPECT_EQ(result.out.find("KDM(s) successfully generated"), std::string::npos) << label;
        // A usage error must come before anything is written, so the output folder must not even
        // exist.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(output))) << label;
    }
}

TEST_F(KDMVozururarCmdLineHardening, TimesWithTheirZoneAsTheHelpShowsThem) {
    const std::string output = m_data->file("out");
    // Tomorrow in UTC, so that the day given and the day of moment() are the same date.
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    const QString day = tomorrow.toString("yyyy-MM-dd");
    const Result result =
        run({"-d", QString::fromStdString(digest(1)), "-i",
             QString::fromStdString(serverDir() + "/Example Server 001.pem"), "-o",
             QString::fromStdString(output), "-s", day + "T12:00:00+02:00", "-e", day + "T18:30:00Z"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // The expected moments are built in UTC: 12:00+02:00 is 10:00 UTC, and 18:30Z stays 18:30.
    const auto moment = [&tomorrow](int hour, int minute) {
        return static_cast<Hux::ZORMoment>(
            QDateTime(tomorrow.date(), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch());
    };
    EXPECT_NE(result.out.find(" KDM Validity Start Time : " + Hux::ZORTime::toIsoTimeString(moment(10, 0))),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" KDM Validity End Time   : " + Hux::ZORTime::toIsoTimeString(moment(18, 30))),
              std::string::npos);

    // The very first moment is a start like any other: the signer certificate's period refuses it, on
    // standard error as well, as the other refusals are.
    const Result first = run({"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(output),
                              "-s", "1970-01-01T00:00:00Z", "-e", "2027-01-10"});
    EXPECT_EQ(first.exitCode, 2) << first.out << first.err;
    EXPECT_EQ(first.out.find("Either both or no validity dates must be set."), std::string::npos)
        << first.out;
    const std::string refusal = "Error: The validity period of the new KDM(s) must be within the validity "
                                "period of the signer certificate!\n";
    EXPECT_NE(first.out.find("\n" + refusal), std::string::npos) << first.out;
    // find equal to rfind means the refusal appears at most once on standard error; the next check
    // requires it to appear, so together they require exactly once.
    EXPECT_EQ(first.err.find(refusal), first.err.rfind(refusal)) << first.err;
    EXPECT_NE(first.err.find(refusal), std::string::npos) << first.err;
}

TEST_F(KDMVozururarCmdLineHardening, EmptyOutputFolderIsRefused) {
    // An empty output folder is a run error (code 2), not a usage error (code 1).
    const Result result = run({"-d", QString::fromStdString(digest(1)), "-o", ""});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.out.find("ERROR: No KDM output folder is set."), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("KDM successfully written"), std::string::npos);
}

TEST_F(KDMVozururarCmdLineHardening, WindowModeWithoutDisplayEndsWithOneLine) {
    // The fixture removes the display variables, so each of these starts window mode; even a lone
    // -d ends with exactly the no-display line and code 1.
    for (const QStringList& arguments : {QStringList{}, QStringList{"-q"}, QStringList{"-d"}}) {
        const Result result = run(arguments);
        const std::string label = arguments.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, 1) << label << result.err;
        EXPECT_EQ(result.out, std::string(Hux::KDMVozururar::KDMVozururarProcess::s_strNoDisplay) + "\n")
            << label;
    }
}

TEST_F(KDMVozururarCmdLineHardening, WindowModeWithAnUnreachableDisplayEndsWithOneLine) {
    // A display is named but cannot be reached, which must end in the same single line as having
    // none.
    m_environment.insert("DISPLAY", ":4711");
    const Result result = run({});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, std::string(Hux::KDMVozururar::KDMVozururarProcess::s_strNoDisplay) + "\n");
}

TEST_F(KDMVozururarCmdLineHardening, SignerKeyOfAnotherCertificateEndsTheRunBeforeAnyKdm) {
    const std::string otherKey = m_data->file("other.privkey.pem");
    // A new key saved with the same passphrase opens without error but does not match the signer
    // certificate; a result above zero is taken as a saved file.
    ASSERT_GT(ZAzuvUdi::DCSPrivateKey().save(otherKey, s_passPhrase), 0);
    const std::string output = m_data->file("out");
    const Result result = run({"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(output),
                               "-k", QString::fromStdString(otherKey), "-p", s_passPhrase});
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_NE(result.out.find("ERROR: The signer private key file \"" + otherKey +
                              "\" does not belong to the signer certificate file \"" + signerDir() +
                              "/Example Signer Leaf.crt\".\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(kdmFiles(output).isEmpty());
}

TEST_F(KDMVozururarCmdLineHardening, ShownPasswordHoldsForThatRunOnly) {
    const QStringList arguments = {"-d", QString::fromStdString(digest(1)),
                                   "-i", QString::fromStdString(serverDir() + "/Example Server 001.pem"),
                                   "-o", QString::fromStdString(m_data->file("out"))};
    // -w shows the password in the report of this run only.
    const Result shown = run(QStringList(arguments) << "-w");
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_NE(shown.out.find(std::string(" Signer Private Password : ") + s_passPhrase + "\n"),
              std::string::npos);
    const Result next = run(arguments);
    ASSERT_EQ(next.exitCode, 0) << next.out;
    // The next run from the same settings shows only the masked form, so -w left the stored
    // password as it was.
    EXPECT_EQ(next.out.find(s_passPhrase), std::string::npos) << next.out;
    EXPECT_NE(next.out.find(" Signer Private Password : *****************\n"), std::string::npos);
}

// Under umask 000 the folders for the settings and keys are still owner-only; under 077 the KDMs are.
TEST_F(KDMVozururarCmdLineHardening, FoldersAndFilesFollowTheUmaskWithoutChangingIt) {
    const std::string organisation = m_data->file("Wendelmark ZOR");
    // The organisation folder is removed, so the program must create its folders and settings
    // afresh under umask 0.
    QDir(QString::fromStdString(organisation)).removeRecursively();
    // The child takes the umask in force when it starts; the umask is restored right after each
    // run, so the test process keeps its own.
    const mode_t previous = ::umask(0);
    const Result fresh =
        run({"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(m_data->file("x"))});
    ::umask(previous);
    // Under umask 0 the folders could be 0777, so 0700 shows the program setting the modes itself.
    EXPECT_EQ(TestSupport::modeOf(organisation), 0700u) << fresh.out;
    EXPECT_EQ(TestSupport::modeOf(organisation + "/Kelvora KDM Vozururar+"), 0700u);
    EXPECT_EQ(TestSupport::modeOf(settingsFile()), 0600u);

    // The removal also took away the signer settings; they are written again so that the second
    // run can sign.
    writeSettings(s_passPhrase);
    const std::string output = m_data->file("out");
    ::umask(077);
    const Result result =
        run({"-d", QString::fromStdString(digest(2)), "-o", QString::fromStdString(output)});
    ::umask(previous);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const QStringList files = kdmFiles(output);
    // Two server certificates and two compositions give four KDMs.
    ASSERT_EQ(files.size(), 4);
    for (const QString& name : files)
        EXPECT_EQ(TestSupport::modeOf(output + "/" + name.toStdString()), 0600u) << name.toStdString();
}

TEST_F(KDMVozururarCmdLineHardening, StopSignalsEndTheRunWithItsCountAndNoTemporaryFile) {
    // 200 compositions for two servers means 400 KDMs, enough for the run to still be going after
    // its first file.
    const std::string input = digest(200);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string output = m_data->file("out-" + std::to_string(signal));
        QProcess process;
        start(process, {"-d", QString::fromStdString(input), "-o", QString::fromStdString(output), "-p",
                        s_passPhrase});
        ASSERT_TRUE(process.waitForStarted(10000));
        const pid_t pid = static_cast<pid_t>(process.processId());
        ASSERT_TRUE(waitForFirstKdm(process, output)) << process.readAllStandardOutput().toStdString();

        // While it runs: no password in the process list, no core file possible.
        const std::string commandLine = TestSupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
        EXPECT_EQ(commandLine.find(s_passPhrase), std::string::npos);
        const std::string limits = TestSupport::readFile("/proc/" + std::to_string(pid) + "/limits");
        // Both the soft and the hard core file size limits must be 0.
        EXPECT_TRUE(
            QString::fromStdString(limits).contains(QRegularExpression("Max core file size\\s+0\\s+0")))
            << limits;

        // The signal is sent only once a KDM exists; a normal exit with code 2 shows that the
        // program handled it and stopped on its own.
        ASSERT_EQ(::kill(pid, signal), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string out = process.readAllStandardOutput().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2) << out;
        const int written = static_cast<int>(kdmFiles(output).size());
        EXPECT_LT(written, 400);
        // The count line must match the files actually left on disk.
        EXPECT_NE(
            out.find("Aborted by user.\n" + std::to_string(written) + "/400 KDM(s) successfully generated."),
            std::string::npos)
            << out.substr(out.size() > 400 ? out.size() - 400 : 0);
        EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
    }
}

TEST_F(KDMVozururarCmdLineHardening, RunRemovesStaleTemporaryFilesOfItsOwnPattern) {
    const std::string output = m_data->file("out");
    QDir().mkpath(QString::fromStdString(output));
    // Both names carry the ".tmp-" suffix, but only the one shaped like a KDM file may be removed.
    TestSupport::writeFile(output + "/Example Server 001.pem.x.kdm.xml.tmp-Ab12Cd", "<half");
    TestSupport::writeFile(output + "/notes.txt.tmp-Ab12Cd", "kept");
    const Result result =
        run({"-d", QString::fromStdString(digest(1)), "-o", QString::fromStdString(output)});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(QDir(QString::fromStdString(output)).entryList({"*.tmp-*"}, QDir::Files),
              QStringList{"notes.txt.tmp-Ab12Cd"});
}

// Past the file-size limit (ulimit -f) no KDM is written, as on a full disk: each says why, the run goes
// on and ends with its count line, and no temporary file is left. The program gets the limit's signal
// at its default, as a shell hands it on, so it must not end the process.
TEST_F(KDMVozururarCmdLineHardening, KdmsPastTheFileSizeLimitFailWithTheirReason) {
    const std::string output = m_data->file("out");
    QProcess process;
    // Runs in the child before it executes the program: SIGXFSZ goes back to its default action,
    // and the soft limit drops to 4096 bytes while the hard limit stays as it was.
    process.setChildProcessModifier([] {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGXFSZ, &standard, nullptr);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    start(process, {"-d", QString::fromStdString(digest(2)), "-i", QString::fromStdString(serverDir()), "-o",
                    QString::fromStdString(output), "-p", s_passPhrase});
    ASSERT_TRUE(process.waitForFinished(120000));
    const std::string out = process.readAllStandardOutput().toStdString();
    // Under the default action SIGXFSZ would end the process, so a normal exit shows that the
    // program dealt with the signal.
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal\n" << out;
    EXPECT_EQ(process.exitCode(), 2) << out;
    // The reason ends its line: the ERROR line that follows starts one of its own.
    std::size_t reasons = 0;
    // Each match moves the search one byte past its start, so every occurrence is counted; 4 means
    // that every KDM failed with this reason.
    for (std::size_t at = 0; (at = out.find("\" could not be written completely. File too large.\nERROR: "
                                            "While trying to create KDM: \"",
                                            at)) != std::string::npos;
         ++at)
        ++reasons;
    EXPECT_EQ(reasons, 4u) << out;
    EXPECT_NE(out.find("\n0/4 KDM(s) successfully generated.\n"), std::string::npos) << out;
    // Hidden files are listed too, so a temporary file starting with a dot would also fail the
    // check.
    EXPECT_TRUE(QDir(QString::fromStdString(output)).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "neither a KDM nor a temporary file";
}

// The window writes files as well (its state, the settings): there too the signal has no effect from the
// start, whatever disposition the program was given. It is caught by a handler that does nothing, not
// ignored, so that a program the window starts gets the default back.
TEST_F(KDMVozururarCmdLineHardening, WindowModeIgnoresTheFileSizeLimitSignalToo) {
    QProcess window;
    // The default is set before the program starts, so any catching seen later is the program's
    // own doing.
    window.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_DFL); });
    // The offscreen platform lets window mode start without a display.
    m_environment.insert("QT_QPA_PLATFORM", "offscreen");
    start(window, {});
    ASSERT_TRUE(window.waitForStarted(10000));
    const std::string status = "/proc/" + std::to_string(window.processId()) + "/status";
    const auto ignored = [&status] {
        const QString text = QString::fromStdString(TestSupport::readFile(status));
        // SigCgt is a hex mask of caught signals, with signal n at bit n - 1; a caught signal
        // shows there, an ignored one does not.
        const QRegularExpressionMatch mask = QRegularExpression("\\nSigCgt:\\s*([0-9a-f]+)").match(text);
        return mask.hasMatch() && (mask.captured(1).toULongLong(nullptr, 16) >> (SIGXFSZ - 1) & 1) != 0;
    };
    QElapsedTimer waited;
    waited.start();
    while (!ignored() && waited.elapsed() < 60000 && window.state() == QProcess::Running)
        window.waitForFinished(20);
    EXPECT_TRUE(ignored()) << window.readAllStandardOutput().toStdString();
    // The window does not end by itself, so it is killed once the check is done.
    window.kill();
    window.waitForFinished(60000);
}

TEST_F(KDMVozururarCmdLineHardening, ReportThatCannotBeWrittenFailsTheRun) {
    QProcess process;
    // Every write to /dev/full fails, so the report on standard output cannot be written at all.
    process.setStandardOutputFile("/dev/full");
    start(process, {"-d", QString::fromStdString(digest(1)), "-i",
                    QString::fromStdString(serverDir() + "/Example Server 001.pem"), "-o",
                    QString::fromStdString(m_data->file("out"))});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    // The KDM is still written, so the nonzero exit comes from the failed report alone.
    EXPECT_EQ(kdmFiles(m_data->file("out")).size(), 1) << "the KDM itself was written";
}

} // namespace
