/*
 * Shows a run's log in a text view while keeping the document's size bounded. Reports from
 * addReport are queued and laid out in batches, either when a single-shot timer fires or when
 * append flushes them, and each is cut to a size by bounded. Text sits after m_trimPoint as items:
 * appended text and the first report stay, while later reports are trimmable and are removed
 * oldest first once they pass the kept limit. What is removed is counted in one line after the
 * first report, and a limited number of failures keep their failure lines.
 */
#include "gui/KDMVozururarRunLog.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <utility>
#include <vector>

namespace Hux::KDMVozururar {

namespace {

// A report without this marker counts as a failure (isFailure).
const QString s_strWritten = QStringLiteral("\nKDM successfully written to file: ");
const QString s_strGenerating = QStringLiteral("\nGenerating KDM ");

bool isFailure(const QString& report) {
    return !report.contains(s_strWritten);
}

// The line that numbers a failed KDM and the failure itself, as the report has them.
QString failureLines(const QString& report) {
    // Failure lines start at the last "Generating KDM"; with none, the whole report is used,
    // bounded.
    const qsizetype at = report.lastIndexOf(s_strGenerating);
    return KDMVozururarRunLog::bounded(at < 0 ? report : report.mid(at),
                                       KDMVozururarRunLog::s_maxFailureCharacters);
}

// A cut never splits a character in two.
qsizetype atCharacter(const QString& text, qsizetype at) {
    // A cut that lands on the low half of a surrogate pair steps back one, so the whole pair falls
    // after the cut.
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

// Each line longer than the limit keeps its first characters (one fewer at a surrogate pair) and a
// note of how many were dropped. For example, a line of limit + 10 characters says 10 more
// characters were left out. Line breaks are kept as they were.
QString cutLines(const QString& text) {
    const qsizetype longest = KDMVozururarRunLog::s_maxLineCharacters;
    QString out;
    for (qsizetype start = 0;;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > longest) {
            const qsizetype kept = atCharacter(text, start + longest) - start;
            out += QStringView(text).mid(start, kept);
            out += QStringLiteral(" [... %1 more characters of this line left out of this view]")
                       .arg(end - start - kept);
        } else {
            out += QStringView(text).mid(start, end - start);
        }
        if (end == text.size())
            return out;
        out += u'\n';
        start = end + 1;
    }
}

QString leftOutLine(int reports, int failuresNotShown) {
    const QString failures = failuresNotShown > 0
                                 ? QStringLiteral(", %1 failures among them not listed").arg(failuresNotShown)
                                 : QString();
    return QStringLiteral("[%1 KDM reports left out of this view%2; every KDM written is in the output "
                          "folder.]")
        .arg(reports)
        .arg(failures);
}

} // namespace

// After the lines are cut, text that is still too long keeps a head and a tail. With a maximum of
// 1600, the tail is 100 and the head ends at the last break before 1500.
QString KDMVozururarRunLog::bounded(const QString& text, qsizetype maxCharacters) {
    // Most reports are short: no line of them can be too long, nor the whole.
    if (text.size() <= s_maxLineCharacters && text.size() <= maxCharacters)
        return text;
    QString lines = cutLines(text);
    if (lines.size() <= maxCharacters)
        return lines;
    // The beginning and the end of a text say most: a header and a count line.
    const qsizetype tail = maxCharacters / 16;
    qsizetype headEnd = lines.lastIndexOf(u'\n', maxCharacters - tail);
    // No usable break lies in reach, so the head is cut mid-line, at a character.
    if (headEnd <= 0)
        headEnd = atCharacter(lines, maxCharacters - tail);
    qsizetype tailStart = lines.indexOf(u'\n', lines.size() - tail);
    if (tailStart < 0)
        tailStart = atCharacter(lines, lines.size() - tail);
    return lines.left(headEnd) +
           QStringLiteral("\n[... %1 characters left out of this view ...]").arg(tailStart - headEnd) +
           lines.mid(tailStart);
}

KDMVozururarRunLog::KDMVozururarRunLog(QTextEdit* view, QObject* parent) : QObject(parent), m_view(view) {
    // Removed text is freed only when no undo step holds it.
    m_view->document()->setUndoRedoEnabled(false);
    // Reports that come within the interval are laid out in one flush.
    m_timer.setSingleShot(true);
    m_timer.setInterval(s_batchMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &KDMVozururarRunLog::flush);
}

void KDMVozururarRunLog::restart(const QString& text) {
    m_timer.stop();
    m_pending.clear();
    m_items.clear();
    m_trimmableCharacters = 0;
    m_firstReport = true;
    m_leftOutLength = 0;
    m_leftOut = 0;
    m_failuresKept = 0;
    m_failuresNotShown = 0;
    m_failureCharacters = 0;
    m_view->setPlainText(text);
    // characterCount counts the final paragraph separator, so subtracting one gives the end. The
    // restart text lies before the trim point and is never trimmed.
    m_trimPoint = m_view->document()->characterCount() - 1;
    // The left-out line goes right after the first report (reset at 632).
    m_leftOutAt = m_trimPoint;
}

void KDMVozururarRunLog::append(const QString& text) {
    flush();
    // Appended text is not trimmable.
    addItem({insertParagraph(bounded(text, s_maxTextCharacters)), false, {}});
    m_view->moveCursor(QTextCursor::End);
    m_view->ensureCursorVisible();
}

void KDMVozururarRunLog::addReport(const QString& report) {
    m_pending << bounded(report, s_maxTextCharacters);
    if (!m_timer.isActive())
        m_timer.start();
}

void KDMVozururarRunLog::flush() {
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    // A report added while the flush runs starts a new batch.
    const QStringList batch = std::exchange(m_pending, {});
    // A report that later ones of the same batch would push out at once is never laid out whole.
    std::vector<qsizetype> after(batch.size() + 1, 0);
    for (qsizetype i = batch.size() - 1; i >= 0; --i)
        after[i] = after[i + 1] + batch[i].size();

    // Room is made before the new reports are appended: text removed above text that was just laid
    // out would have it laid out again.
    qsizetype incoming = 0;
    // Only reports laid out whole count, plus one for each break. The first report is skipped
    // because it is never trimmed.
    for (qsizetype i = m_firstReport ? 1 : 0; i < batch.size(); ++i)
        if (after[i + 1] < s_keptReportCharacters)
            incoming += batch[i].size() + 1;
    QTextCursor edit(m_view->document());
    edit.beginEditBlock();
    trim(incoming);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QString& report = batch[i];
        const bool failed = isFailure(report);
        if (m_firstReport) {
            m_firstReport = false;
            addItem({insertParagraph(report), false, {}});
            m_leftOutAt = m_trimPoint;
        } else if (after[i + 1] >= s_keptReportCharacters) {
            const QString lines = failed ? failureLines(report) : QString();
            if (leaveOut(failed, lines.size()))
                addItem({insertParagraph(lines), false, {}});
        } else {
            addItem({insertParagraph(report), true, failed ? failureLines(report) : QString()});
        }
    }
    // Trims again in case the inserted reports went past the limit.
    trim(0);
    updateLeftOutLine();
    edit.endEditBlock();
    m_view->moveCursor(QTextCursor::End);
    m_view->ensureCursorVisible();
}

int KDMVozururarRunLog::insertParagraph(const QString& text) {
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    const int start = cursor.position();
    // Only the first paragraph has no leading break, so the returned length includes the break of
    // each later one.
    if (!m_view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    return cursor.position() - start;
}

void KDMVozururarRunLog::addItem(Item item) {
    // Nothing before it can be trimmed: the trim point moves past it.
    if (!item.trimmable && m_items.empty()) {
        m_trimPoint += item.length;
        return;
    }
    if (item.trimmable)
        m_trimmableCharacters += item.length;
    m_items.push_back(std::move(item));
}

// Each item's text begins with the break that made it a paragraph, so removing it leaves the
// paragraphs around it as they were.
void KDMVozururarRunLog::trim(qsizetype room) {
    QTextCursor cursor(m_view->document());
    while (m_trimmableCharacters + room > s_keptReportCharacters && !m_items.empty()) {
        Item item = std::move(m_items.front());
        m_items.pop_front();
        if (!item.trimmable) {
            m_trimPoint += item.length;
            continue;
        }
        m_trimmableCharacters -= item.length;
        cursor.setPosition(m_trimPoint);
        cursor.setPosition(m_trimPoint + item.length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // A failure's kept lines replace its report as fixed text, and the trim point moves past
        // them.
        if (leaveOut(!item.kept.isEmpty(), item.kept.size())) {
            cursor.insertBlock();
            cursor.insertText(item.kept);
            m_trimPoint = cursor.position();
        }
    }
    // Leading fixed items are folded into the trim point, so the next trim starts at a trimmable
    // item.
    while (!m_items.empty() && !m_items.front().trimmable) {
        m_trimPoint += m_items.front().length;
        m_items.pop_front();
    }
}

// Counts every left-out report. It returns true only for a failure that fits both the count of
// kept failures and their character budget; other failures count as not shown.
bool KDMVozururarRunLog::leaveOut(bool failed, qsizetype keptCharacters) {
    ++m_leftOut;
    if (!failed)
        return false;
    if (m_failuresKept < s_keptFailures && m_failureCharacters + keptCharacters <= s_keptFailureCharacters) {
        ++m_failuresKept;
        m_failureCharacters += keptCharacters;
        return true;
    }
    ++m_failuresNotShown;
    return false;
}

// Replaces the old line, including its break, in place. The trim point lies after it and shifts by
// the change in length, so an old line of 60 and a new one of 61 move it by 1.
void KDMVozururarRunLog::updateLeftOutLine() {
    if (m_leftOut == 0)
        return;
    QTextCursor cursor(m_view->document());
    cursor.setPosition(m_leftOutAt);
    cursor.setPosition(m_leftOutAt + m_leftOutLength, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertBlock();
    cursor.insertText(leftOutLine(m_leftOut, m_failuresNotShown));
    const int length = cursor.position() - m_leftOutAt;
    m_trimPoint += length - m_leftOutLength;
    m_leftOutLength = length;
}

} // namespace Hux::KDMVozururar
