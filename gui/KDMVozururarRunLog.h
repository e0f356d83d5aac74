#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>

class QTextEdit;

namespace Hux::KDMVozururar {

// Feeds the window's log view. A large run reports thousands of KDMs: their reports are appended in
// batches, so that the window keeps up with the run and a click reaches it at once, and the view keeps
// only the latest reports whole, so that it does not grow with the run. Texts that are no KDM report,
// the first report of a run (it carries the header) and the failure lines of the first failed KDMs
// stay; one line after the first report says how many reports are left out. Whatever outside input a
// report quotes, the view stays bounded in characters too: a line is cut at s_maxLineCharacters, one
// text at s_maxTextCharacters and the failure lines kept at s_keptFailureCharacters, each cut marked.
class KDMVozururarRunLog : public QObject {
    Q_OBJECT
public:
    explicit KDMVozururarRunLog(QTextEdit* view, QObject* parent = nullptr);

    // Replaces the whole log with the text; the next report is the first of a run.
    void restart(const QString& text);
    // Appends the text as a new paragraph at once, after the reports that wait.
    void append(const QString& text);
    // Queues a KDM's report for the next batch.
    void addReport(const QString& report);
    // Appends the reports that wait, each as a new paragraph, in their order.
    void flush();

    // Characters of the latest reports that the view keeps whole.
    static constexpr qsizetype s_keptReportCharacters = 32 * 1024;
    static constexpr int s_batchMilliseconds = 200;
    // Failed KDMs whose failure lines stay after their report is left out; later ones are counted.
    static constexpr int s_keptFailures = 1000;
    static constexpr qsizetype s_keptFailureCharacters = 1024 * 1024;
    static constexpr qsizetype s_maxLineCharacters = 4096;
    static constexpr qsizetype s_maxTextCharacters = 256 * 1024;
    // What a failed KDM's lines may take in the view; a report that is trimmed keeps at most this.
    static constexpr qsizetype s_maxFailureCharacters = 8 * 1024;

    // The text with each line longer than s_maxLineCharacters cut, and, when it is still longer than
    // maxCharacters, its middle left out; every cut is marked in the text.
    static QString bounded(const QString& text, qsizetype maxCharacters);

private:
    // A stretch of the view after the trim point, in the document's order.
    struct Item {
        int length = 0;
        bool trimmable = false;
        // What stays of a trimmed report: empty for a written KDM, the failure lines for a failed one.
        QString kept;
    };

    int insertParagraph(const QString& text);
    void addItem(Item item);
    // Counts a report that the view does not show whole; true when its failure lines (keptCharacters
    // of them) are to stay.
    bool leaveOut(bool failed, qsizetype keptCharacters);
    // Writes the line that counts the reports left out, right after the first report.
    void updateLeftOutLine();
    // Drops the oldest reports until `room` more characters fit.
    void trim(qsizetype room);

    QTextEdit* m_view;
    QTimer m_timer;
    QStringList m_pending;
    std::deque<Item> m_items;
    // Where the first item begins; everything before it stays.
    int m_trimPoint = 0;
    qsizetype m_trimmableCharacters = 0;
    bool m_firstReport = true;
    // The line that counts left-out reports begins here, with its paragraph break; empty until one is.
    int m_leftOutAt = 0;
    int m_leftOutLength = 0;
    int m_leftOut = 0;
    int m_failuresKept = 0;
    qsizetype m_failureCharacters = 0;
    int m_failuresNotShown = 0;
};

} // namespace Hux::KDMVozururar
