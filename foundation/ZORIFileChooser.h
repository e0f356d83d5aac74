#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace Hux {

// How the program asks the user for files and folders, so that tests can answer without a dialog.
// The widget library installs the QFileDialog-based chooser as the default. An empty answer means
// the user cancelled.
class ZORIFileChooser {
public:
    virtual ~ZORIFileChooser() = default;

    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QStringList openFiles(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QString existingFolder(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // The chooser that dialogs use; main thread only. Never null once the widget library's
    // installDefault() ran or a test set one.
    static void setDefault(std::shared_ptr<ZORIFileChooser> chooser) {
        defaultChooser() = std::move(chooser);
    }
    static std::shared_ptr<ZORIFileChooser> getDefault() { return defaultChooser(); }

private:
    static std::shared_ptr<ZORIFileChooser>& defaultChooser() {
        static std::shared_ptr<ZORIFileChooser> chooser;
        return chooser;
    }
};

} // namespace Hux
