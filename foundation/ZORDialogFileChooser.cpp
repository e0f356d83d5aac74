#include "foundation/ZORDialogFileChooser.h"

#include <QFileDialog>

namespace Hux {

QString ZORDialogFileChooser::openFile(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList ZORDialogFileChooser::openFiles(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString ZORDialogFileChooser::saveFile(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString ZORDialogFileChooser::existingFolder(QWidget* parent, const QString& caption, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

void ZORDialogFileChooser::installDefault() {
    if (!getDefault())
        setDefault(std::make_shared<ZORDialogFileChooser>());
}

} // namespace Hux
