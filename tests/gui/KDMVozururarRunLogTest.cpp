// The window's log view fed by a large run: batches in order, exact texts, a bounded view that keeps
// the header, the end and every failure.
#include "gui/KDMVozururarRunLog.h"

#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

using Hux::KDMVozururar::KDMVozururarRunLog;

namespace {

constexpr int s_reports = 3000;

bool fails(int i) {
    return i == 2 || i == 1500 || i == 2998;
}

// About the size of a real report; a failed one ends with the failure instead of the file line.
QString report(int i) {
    QString text =
        i == 0 ? QStringLiteral("Kelvora KDM Vozururar+, Version 1.4.7\nCPL(s) found : 1000\n") : QString();
    text += "\n" + QString(79, '_') + "\n\nCPL\n CPL Id                  : " + QString::number(i) + "\n";
    text += QString(" filler line of the report body\n").repeated(40);
    text += QString("\nGenerating KDM %1/%2...").arg(i + 1).arg(s_reports);
    if (fails(i))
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

QString failureLines(int i) {
    const QString text = report(i);
    return text.mid(text.lastIndexOf("\nGenerating KDM "));
}

} // namespace

TEST(KDMVozururarRunLog, KeepsTheHeadTheFailuresAndTheLatestReportsInOrder) {
    const QString closing = "Aborted by user.\n2999/3000 KDM(s) successfully generated.\n\n";
    for (const int batch : {1, 37, s_reports}) {
        SCOPED_TRACE(batch);
        QTextEdit view;
        KDMVozururarRunLog log(&view);
        log.restart("KDM generation process started...");
        for (int i = 0; i < s_reports; ++i) {
            log.addReport(report(i));
            if ((i + 1) % batch == 0)
                log.flush();
        }
        log.append(closing);
        const QString text = view.toPlainText();
        EXPECT_LT(text.size(), KDMVozururarRunLog::s_keptReportCharacters + 2 * report(1).size() + 4096);

        // Whole reports from some point on, before it only the failure lines.
        int firstWhole = 1;
        while (firstWhole < s_reports &&
               !text.contains(QString(" CPL Id                  : %1\n").arg(firstWhole)))
            ++firstWhole;
        QString expected = "KDM generation process started...\n" + report(0);
        for (int i = 1; i < s_reports; ++i)
            if (i >= firstWhole)
                expected += "\n" + report(i);
            else if (fails(i))
                expected += "\n" + failureLines(i);
        expected += "\n" + closing;
        ASSERT_TRUE(text == shown(expected)) << "whole from report " << firstWhole << ":\n"
                                             << text.right(600).toStdString();
        qsizetype whole = 0;
        for (int i = firstWhole; i < s_reports; ++i)
            whole += report(i).size();
        EXPECT_LE(whole, KDMVozururarRunLog::s_keptReportCharacters);
        EXPECT_GT(whole, KDMVozururarRunLog::s_keptReportCharacters - 2 * report(1).size());
    }
}

TEST(KDMVozururarRunLog, DeliversQueuedReportsWithinAFractionOfASecond) {
    QTextEdit view;
    KDMVozururarRunLog log(&view);
    log.restart("KDM generation process started...");
    log.addReport("first");
    log.addReport("second");
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...") << "a batch waits";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.toPlainText().endsWith("second"); }, 500));
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...\nfirst\nsecond");
    // A text that is no report goes after the reports that wait.
    log.addReport("third");
    log.append("closing");
    EXPECT_EQ(view.toPlainText(), "KDM generation process started...\nfirst\nsecond\nthird\nclosing");
    log.restart("new run");
    EXPECT_EQ(view.toPlainText(), "new run");
}
