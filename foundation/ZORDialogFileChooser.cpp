#include "foundation/ZORDialogFileChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QUrl>
#include <optional>

namespace Hux {

namespace {

// Qt's own dialog, as its static functions make it, with one difference: what the person typed last
// into the name field is what the dialog goes by. While a path is typed, Qt selects the list's row of
// each entry the text names on the way, and drops the earlier ones only while the field has the focus
// in an active window; without that focus it also writes the selected row's name over the typed text.
// On accepting, it prefers the selection to the text. A window that loses its activation for a moment
// (a busy machine, a window manager's hand-over, the name completer's list) would so take the parent
// of a typed folder, or a folder on the way to a typed file. A pick in the list after the typing still
// wins, as in Qt's own dialog.
class TypedNameFileDialog : public QFileDialog {
public:
    TypedNameFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        FileMode mode, AcceptMode acceptMode, Options options)
        : QFileDialog(parent, caption, dir, filter) {
        setFileMode(mode);
        setOptions(options);
        setAcceptMode(acceptMode);
        setSupportedSchemes({QStringLiteral("file")});
        // As the static functions do: a dir that names a file starts with that file's name.
        if (!dir.isEmpty() && !QFileInfo(dir).isDir())
            selectFile(QFileInfo(dir).fileName());

        m_name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (view->objectName() != QLatin1String("listView") &&
                view->objectName() != QLatin1String("treeView"))
                continue;
            m_selection = view->selectionModel();
            connect(view, &QAbstractItemView::pressed, this, [this] { m_typedLast = false; });
            connect(m_selection, &QItemSelectionModel::currentChanged, this, [this] { m_typedLast = false; });
        }
        if (!m_name || !m_selection)
            return;
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_typedLast = true;
            m_typed = text;
            m_cursor = m_name->cursorPosition();
        });
        // After Qt's own handlers of the change, which may select rows and overwrite the text; the
        // change that carries the typed text itself comes last.
        connect(m_name, &QLineEdit::textChanged, this, [this](const QString& changedTo) {
            if (!m_typed)
                return;
            if (!m_name->hasFocus()) {
                m_selection->clearSelection();
                if (m_name->text() != *m_typed) {
                    const QSignalBlocker quiet(m_name);
                    m_name->setText(*m_typed);
                    m_name->setCursorPosition(m_cursor);
                }
            }
            if (changedTo == *m_typed)
                m_typed.reset();
        });
    }

    void accept() override {
        // Without a selection Qt takes the field's text, resolved against the shown folder as it does.
        if (m_typedLast && m_selection && !m_name->text().isEmpty())
            m_selection->clearSelection();
        QFileDialog::accept();
    }

    // The chosen paths, or none when the person cancelled. A typed "folder/" is the folder.
    QStringList choose() {
        if (exec() != QDialog::Accepted)
            return {};
        QStringList chosen;
        for (const QUrl& url : selectedUrls())
            chosen << (url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : url.toString());
        return chosen;
    }

private:
    QLineEdit* m_name = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    bool m_typedLast = false;
    // The text of a keystroke while Qt handles its change.
    std::optional<QString> m_typed;
    int m_cursor = 0;
};

} // namespace

QString ZORDialogFileChooser::openFile(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return TypedNameFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFile,
                               QFileDialog::AcceptOpen, {})
        .choose()
        .value(0);
}

QStringList ZORDialogFileChooser::openFiles(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter) {
    return TypedNameFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFiles,
                               QFileDialog::AcceptOpen, {})
        .choose();
}

QString ZORDialogFileChooser::saveFile(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return TypedNameFileDialog(parent, caption, dir, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave,
                               {})
        .choose()
        .value(0);
}

QString ZORDialogFileChooser::existingFolder(QWidget* parent, const QString& caption, const QString& dir) {
    return TypedNameFileDialog(parent, caption, dir, {}, QFileDialog::Directory, QFileDialog::AcceptOpen,
                               QFileDialog::ShowDirsOnly)
        .choose()
        .value(0);
}

void ZORDialogFileChooser::installDefault() {
    if (!getDefault())
        setDefault(std::make_shared<ZORDialogFileChooser>());
}

} // namespace Hux
