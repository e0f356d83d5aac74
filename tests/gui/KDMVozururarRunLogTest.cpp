// The window's log view fed by a large run: batches in order, exact texts, a bounded view that keeps
// the header, the end, the first failures and a count of what it left out.
#include "gui/KDMVozururarRunLog.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <gtest/gtest.h>

using Hux::KDMVozururar::KDMVozururarRunLog;

namespace {

// A run's reports: how many, and which of them fail.
struct ReportRun {
    int reports;
    bool (*fails)(int);
};

bool threeFail(int i) {
    return i == 2 || i == 1500 || i == 2998;
}

// Every KDM fails, as in an output folder on a full disk.
bool allFail(int) {
    return true;
}

// About the size of a real report; a failed one ends with the failure instead of the file line.
QString report(const ReportRun& run, int i) {
    QString text =
        i == 0 ? QStringLiteral("Kelvora KDM Vozururar+, Version 1.4.7\nCPL(s) found : 1000\n") : QString();
    text += "\n" + QString(79, '_') + "\n\nCPL\n CPL Id                  : " + QString::number(i) + "\n";
    text += QString(" filler line of the report body\n").repeated(40);
    text += QString("\nGenerating KDM %1/%2...").arg(i + 1).arg(run.reports);
    if (run.fails(i))
        text +=
            QString("\nCould not write.\nERROR: While trying to create KDM: \"/out/%1.kdm.xml\". \r\n\r\n")
                .arg(i);
    else
        text += QString("\nKDM successfully written to file: /out/%1.kdm.xml\nGenerating KDM took 0.01 "
                        "seconds.\n%2\n\n\n\n")
                    .arg(i)
                    .arg(QString(79, '_'));
    return text;
}

// The log view shows a report's line breaks as paragraphs, "\r\n" as one.
QString shown(const QString& text) {
    QString copy = text;
    return copy.replace("\r\n", "\n").replace('\r', '\n');
}

QString failureLines(const ReportRun& run, int i) {
    const QString text = report(run, i);
    return text.mid(text.lastIndexOf("\nGenerating KDM "));
}

// Feeds the run in batches of `batch` reports and checks what the view shows: the start, the first
// report whole, one line counting the reports left out, the failure lines of the first 1,000 failed
// ones among them, the latest reports whole and the closing text.
void expectBoundedView(const ReportRun& run, int batch) {
    SCOPED_TRACE(batch);
    const QString closing = "Aborted by user.\n1/2 KDM(s) successfully generated.\n\n";
    QTextEdit view;
    KDMVozururarRunLog log(&view);
    log.restart("KDM generation process started...");
    for (int i = 0; i < run.reports; ++i) {
        log.addReport(report(run, i));
        if ((i + 1) % batch == 0)
            log.flush();
    }
    log.append(closing);
    const QString text = view.toPlainText();

    // Whole reports from some point on, before it only failure lines.
    int firstWhole = 1;
    while (firstWhole < run.reports &&
           !text.contains(QString(" CPL Id                  : %1\n").arg(firstWhole)))
        ++firstWhole;
    ASSERT_GT(firstWhole, 1) << "the run is long enough to leave reports out";
    int failed = 0;
    QString listed;
    for (int i = 1; i < firstWhole; ++i)
        if (run.fails(i) && ++failed <= KDMVozururarRunLog::s_keptFailures)
            listed += "\n" + failureLines(run, i);
    const int notListed = std::max(0, failed - KDMVozururarRunLog::s_keptFailures);
    QString expected =
        "KDM generation process started...\n" + report(run, 0) + "\n[" + QString::number(firstWhole - 1) +
        " KDM reports left out of this view" +
        (notListed ? QString(", %1 failures among them not listed").arg(notListed) : QString()) +
        "; every KDM written is in the output folder.]" + listed;
    for (int i = firstWhole; i < run.reports; ++i)
        expected += "\n" + report(run, i);
    expected += "\n" + closing;
    ASSERT_TRUE(text == shown(expected)) << "whole from report " << firstWhole << ":\n"
                                         << text.left(3000).toStdString() << "\n...\n"
                                         << text.right(600).toStdString();
    qsizetype whole = 0;
    for (int i = firstWhole; i < run.reports; ++i)
        whole += report(run, i).size();
    EXPECT_LE(whole, KDMVozururarRunLog::s_keptReportCharacters);
    EXPECT_GT(whole, KDMVozururarRunLog::s_keptReportCharacters - 2 * report(run, 1).size());
}

} // namespace

TEST(KDMVozururarRunLog, KeepsTheHeadTheFailuresAndTheLatestReportsInOrder) {
    const ReportRun run{3000, threeFail};
    for (const int batch : {1, 37, run.reports})
        expectBoundedView(run, batch);
}

TEST(KDMVozururarRunLog, ListsTheFirstThousandFailuresAndCountsTheRest) {
    const ReportRun run{2600, allFail};
    for (const int batch : {1, 250, run.reports})
        expectBoundedView(run, batch);
}

TEST(KDMVozururarRunLog, DeliversQueuedReportsOnItsOwn) {
    QTextEdit view;
    KDMVozururarRunLog log(&view);
    log.restart("KDM generation process started...");
    log.addReport("first");
    log.addReport("second");
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...") << "a batch waits";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.toPlainText().endsWith("second"); }, 10000));
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...\nfirst\nsecond");
    // A text that is no report goes after the reports that wait.
    log.addReport("third");
    log.append("closing");
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...\nfirst\nsecond\nthird\nclosing");
    log.restart("new run");
    EXPECT_EQ(view.toPlainText(), "new run");
}

// Reports that quote a name of thousands of escaped control characters, and a first report with a
// thousand warning lines: the view keeps a bounded number of characters, each cut marked, and still
// counts what it leaves out and ends with the closing text.
TEST(KDMVozururarRunLog, StaysBoundedInCharactersWhateverTheReportsQuote) {
    const QString path = "/out/" + QString("\\x01").repeated(3500);
    const auto hostile = [&](int i) {
        return QString(" filler line of the report body\n").repeated(40) +
               QString(
                   "\nGenerating KDM %1/3000...\nFile \"%2/%1.kdm.xml\" could not be written completely.\n"
                   "ERROR: While trying to create KDM: \"%2/%1.kdm.xml\". \r\n\r\n")
                   .arg(i + 1)
                   .arg(path);
    };
    const QString closing = "3/3000 KDM(s) successfully generated.\n\n";
    QTextEdit view;
    KDMVozururarRunLog log(&view);
    log.restart("KDM generation process started...");
    log.addReport("Server Certificates found  : 3\n" +
                  QString("WARNING: Not read as a server certificate: \"" + path + "\" (hidden file)\n")
                      .repeated(1000) +
                  hostile(0));
    for (int i = 1; i < 3000; ++i) {
        log.addReport(hostile(i));
        if (i % 100 == 0)
            log.flush();
    }
    log.append(closing);
    const QString text = view.toPlainText();

    const qsizetype bound = KDMVozururarRunLog::s_keptFailureCharacters +
                            2 * KDMVozururarRunLog::s_maxTextCharacters +
                            KDMVozururarRunLog::s_keptReportCharacters + 8192;
    EXPECT_LT(text.size(), bound);
    EXPECT_TRUE(text.startsWith("KDM generation process started...\nServer Certificates found  : 3\n"));
    EXPECT_TRUE(text.endsWith("\n" + closing)) << text.right(300).toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\\n\\[\\d+ KDM reports left out of this view, \\d+ failures among them not listed; every KDM")))
        << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(
        QRegularExpression("\\n\\[\\.\\.\\. \\d+ characters left out of this view \\.\\.\\.\\]\\n")));
    const QString cut = " more characters of this line left out of this view]";
    EXPECT_TRUE(text.contains(cut));
    for (const QString& line : text.split('\n'))
        EXPECT_LE(line.size(), KDMVozururarRunLog::s_maxLineCharacters + cut.size() + 12);
}

// Failures of hundreds of lines each, far over what one failure may take (8 KiB), in a run that leaves
// them out: each is listed cut in its middle to that size, its first and last lines kept and the cut
// counted, so that the first of them do not take all the room kept for failures.
TEST(KDMVozururarRunLog, CutsTheLinesOfOneFailureToEightKiB) {
    const qsizetype limit = 8 * 1024;
    const int reports = 200;
    const auto failure = [&](int i) {
        QString text = QString("\nGenerating KDM %1/%2...\nCould not sign the KDM.").arg(i + 1).arg(reports);
        for (int step = 0; step < 400; ++step)
            text += QString("\nERROR: step %1 of KDM %2 failed in the signing library").arg(step).arg(i + 1);
        return text + QString("\nERROR: While trying to create KDM: \"/out/%1.kdm.xml\".").arg(i);
    };
    const auto report = [&](int i) {
        return QString("CPL Id: %1\n").arg(i) + QString(" filler line of the report body\n").repeated(40) +
               failure(i);
    };
    ASSERT_GT(failure(1).size(), 2 * limit);
    const QRegularExpression middleCut(
        "\\n\\[\\.\\.\\. (\\d+) characters left out of this view \\.\\.\\.\\]");

    for (const int batch : {1, reports}) {
        SCOPED_TRACE(batch);
        QTextEdit view;
        KDMVozururarRunLog log(&view);
        log.restart("KDM generation process started...");
        for (int i = 0; i < reports; ++i) {
            log.addReport(report(i));
            if ((i + 1) % batch == 0)
                log.flush();
        }
        log.append("0/200 KDM(s) successfully generated.\n\n");
        const QString text = view.toPlainText();

        const QRegularExpressionMatch leftOut =
            QRegularExpression("\\n\\[(\\d+) KDM reports left out of this view, (\\d+) failures among them "
                               "not listed; every KDM written is in the output folder\\.\\]")
                .match(text);
        ASSERT_TRUE(leftOut.hasMatch()) << text.left(2000).toStdString();
        const qsizetype listedEnd = text.indexOf("\nCPL Id: ", leftOut.capturedEnd());
        ASSERT_GT(listedEnd, 0);
        // Each listed failure is a paragraph of its own after an empty one.
        const QStringList listed = text.mid(leftOut.capturedEnd(), listedEnd - leftOut.capturedEnd())
                                       .split("\n\nGenerating KDM ", Qt::SkipEmptyParts);
        // The room kept for failures holds more than a hundred of them at 8 KiB each.
        EXPECT_GE(listed.size(), 100);
        EXPECT_EQ(listed.size() + leftOut.captured(2).toInt(), leftOut.captured(1).toInt());
        for (qsizetype n = 0; n < listed.size(); ++n) {
            const QString shown = "\nGenerating KDM " + listed[n];
            const QString whole = failure(int(n) + 1);
            const QRegularExpressionMatch cut = middleCut.match(shown);
            ASSERT_TRUE(cut.hasMatch()) << n << ": " << shown.left(300).toStdString();
            const QString head = shown.left(cut.capturedStart());
            const QString tail = shown.mid(cut.capturedEnd());
            EXPECT_TRUE(whole.startsWith(head) && whole.mid(head.size(), 1) == "\n") << n;
            EXPECT_TRUE(whole.endsWith(tail) && tail.startsWith('\n')) << n;
            EXPECT_TRUE(tail.endsWith(QString("\"/out/%1.kdm.xml\".").arg(n + 1))) << n;
            EXPECT_EQ(head.size() + cut.captured(1).toInt() + tail.size(), whole.size()) << n;
            EXPECT_LE(head.size() + tail.size(), limit) << n;
            EXPECT_GT(head.size() + tail.size(), limit - 200) << n;
            // The first failure that is shown wrong tells enough.
            if (::testing::Test::HasFailure())
                break;
        }
        EXPECT_LT(text.size(), KDMVozururarRunLog::s_keptFailureCharacters +
                                   KDMVozururarRunLog::s_keptReportCharacters + 2 * report(1).size() + 8192);
        EXPECT_TRUE(text.endsWith("\n0/200 KDM(s) successfully generated.\n\n"));
    }
}
