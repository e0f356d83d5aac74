/*
 * Provides a line edit that takes file paths from drag and drop, and installs a message box for
 * ZORFile's Yes/No questions. dragEnterEvent uses the wildcard patterns to decide whether to
 * accept a drop. dropEvent writes the resolved absolute paths into the text and does not match
 * them against the patterns again. Several dropped files are joined with '|'.
 */
#include "foundation/ZORLineEdit.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace Hux::Tools {

namespace {

QString resolvedPath(const QString& name) {
    QFileInfo info(name);
    // Only one step of the link is followed: if a.txt links to b.txt, the result is b.txt's
    // absolute path.
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

} // namespace

ZORLineEdit::ZORLineEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(false);
    setAcceptDrops(true);
}

ZORLineEdit::~ZORLineEdit() = default;

bool ZORLineEdit::matches(const QString& path) const {
    // An empty pattern list accepts every path.
    if (fileNamePatterns.isEmpty())
        return true;
    for (const QString& pattern : fileNamePatterns) {
        if (ZORString::wildcardMatch(path, pattern, false))
            return true;
    }
    return false;
}

void ZORLineEdit::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Plain text is accepted without any pattern check.
    if (!data->hasUrls()) {
        if (data->hasText())
            event->acceptProposedAction();
        return;
    }
    const QList<QUrl> urls = data->urls();
    // In single-file mode only the first URL is judged; the others are ignored.
    if (!acceptSeveralFiles) {
        if (!urls.isEmpty() && matches(resolvedPath(urls.first().toLocalFile())))
            event->acceptProposedAction();
        return;
    }
    // One path that matches no pattern refuses the whole drop.
    for (const QUrl& url : urls) {
        if (!matches(resolvedPath(url.toLocalFile())))
            return;
    }
    event->acceptProposedAction();
}

void ZORLineEdit::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (acceptSeveralFiles && data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls())
            paths << resolvedPath(url.toLocalFile());
        // Dropping /a/x.txt and /b/y.txt gives "/a/x.txt|/b/y.txt".
        setText(paths.join(QLatin1Char('|')));
        event->acceptProposedAction();
        return;
    }
    QString name;
    // URLs win over text; text is trimmed before it is resolved.
    if (data->hasUrls() && !data->urls().isEmpty())
        name = data->urls().first().toLocalFile();
    else if (data->hasText())
        name = data->text().trimmed();
    else
        return;
    setText(resolvedPath(name));
    event->acceptProposedAction();
}

void installMessageBoxQuestions() {
    ZORFile::setQuestionHandler([](QWidget* parent, const std::string& text) {
        return QMessageBox::question(parent, QApplication::applicationName(), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    });
}

} // namespace Hux::Tools
