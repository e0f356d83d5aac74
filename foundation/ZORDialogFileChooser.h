#pragma once

#include "foundation/ZORIFileChooser.h"

namespace Hux {

// The file chooser of the desktop: Qt's file dialogs.
class ZORDialogFileChooser : public ZORIFileChooser {
public:
    QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QStringList openFiles(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override;
    QString existingFolder(QWidget* parent, const QString& caption, const QString& dir) override;

    // Makes the dialog chooser the default unless one is set already (tests set theirs first).
    static void installDefault();
};

} // namespace Hux
