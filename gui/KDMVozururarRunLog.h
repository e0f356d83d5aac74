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
// stay; one line after the first report says how many reports are left out.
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
    // Counts a report that the view does not show whole; true when its failure lines are to stay.
    bool leaveOut(bool failed);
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
    int m_failuresNotShown = 0;
};

} // namespace Hux::KDMVozururar
