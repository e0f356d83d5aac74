/*
 * Runs the two halves of an update check for the main window. checkForUpdates reads the feed
 * location from the settings and asks the checker to start, handing it the silently flag as the
 * check's data. finishCheckForUpdate reads that flag back, then reports a failure or "up to date"
 * only for a check that was not silent. A newer version goes to showNewVersion, which weighs the
 * last announced version and the caller's show-again flag before opening the dialog.
 */
#include "gui/KDMVozururarUpdateFlow.h"

#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "gui/ZORUpdateChecker.h"
#include "gui/ZORUpdateDialog.h"
#include "kdm/DCSApplicationConstants.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <exception>

namespace Hux::KDMVozururar {

namespace {

using Tools::ZORSettingsFile;

// Where the feed lies; an empty value turns the check off without a message.
const QString s_locationKey = QStringLiteral("SoftwareUpdate/location");
// The version last announced in the dialog, stored before the dialog opens, so a later silent
// check can tell whether a version is new to the user.
const QString s_lastNewVersionKey = QStringLiteral("SoftwareUpdate/lastNewVersion");

// Texts here may quote the server or the feed (a reason phrase, a parser's message), so they are never
// read as markup, and every line is escaped as reports escape outside texts: only the message's own
// line ends break it.
void showBox(QWidget* window, QMessageBox::Icon icon, const QString& text) {
    // Split first so that each line is escaped on its own and the joins stay real line breaks.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = ZORString::printableText(line);
    QMessageBox box(icon, ZAzuvUdi::s_strApplicationTitle, lines.join(QLatin1Char('\n')), QMessageBox::Ok,
                    window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showNewVersion(QSettings* settings, Tools::ZORUpdateChecker* checker, QAction* homepage,
                    bool& showNewVersionDialog, bool silently, const QString& newVersion) {
    // Compared number by number, so that 1.4.10 counts as newer than 1.4.9.
    const QString last = ZORSettingsFile::text(*settings, s_lastNewVersionKey);
    // With last "1.4.9" and new "1.4.10" this is true and the dialog opens even when silent; with
    // both "1.4.10" a silent check shows it only while showNewVersionDialog is set.
    const bool newerThanLast = !Tools::ZORUpdateChecker::isVersionNotNewer(newVersion, last);
    if (silently && !newerThanLast && !showNewVersionDialog)
        return;
    ZORSettingsFile::setValueOrWarn(*settings, s_lastNewVersionKey, newVersion);

    Tools::ZORUpdateDialog dialog(nullptr, Qt::Dialog);
    dialog.setLogo(QPixmap(ZAzuvUdi::s_strApplicationLogo));
    dialog.fill(checker);
    if (homepage)
        QObject::connect(dialog.homepageButton(), &QPushButton::clicked, homepage, &QAction::trigger);
    // A version newer than the last one announced always starts with the box unchecked; otherwise
    // the box shows the caller's flag inverted.
    dialog.checkBox()->setChecked(newerThanLast ? false : !showNewVersionDialog);
    dialog.exec();
    // Written back through the reference, so the caller keeps the user's choice for the next
    // check.
    showNewVersionDialog = !dialog.checkBox()->isChecked();
}

} // namespace

ZORRetVal KDMVozururarUpdateFlow::checkForUpdates(QWidget* window, QSettings* settings,
                                                  Tools::ZORUpdateChecker* checker, bool silently) {
    // Without settings or a checker there is nothing to check, and that is no error.
    if (!settings || !checker)
        return ZORRetVal::success();
    try {
        std::string refusal;
        const QString location = ZORSettingsFile::text(*settings, s_locationKey, QString(), &refusal);
        // A refusal wins over whatever location came back: the check does not start and the
        // refusal is returned as the error.
        if (!refusal.empty()) {
            if (!silently)
                showBox(window, QMessageBox::Critical, QString::fromStdString(refusal));
            return ZORRetVal(-1, refusal);
        }
        if (location.isEmpty())
            return ZORRetVal::success();
        // The silently flag rides along as the check's data and comes back in
        // finishCheckForUpdate.
        const ZORRetVal result = checker->checkForUpdate(location, QVariant(silently));
        if (result.isError() && !silently)
            showBox(window, QMessageBox::Critical, QString::fromStdString(result.getMessage()));
        return result;
    } catch (const std::exception& e) {
        // Called from a slot: nothing may leave it.
        if (!silently)
            showBox(window, QMessageBox::Critical, QString::fromUtf8(e.what()));
        return ZORRetVal(-1, e.what());
    }
}

void KDMVozururarUpdateFlow::finishCheckForUpdate(QWidget* window, QSettings* settings,
                                                  Tools::ZORUpdateChecker* checker, QAction* homepage,
                                                  bool& showNewVersionDialog, const QVariant& data) {
    // Read before the try so that the catch can still honour it.
    const bool silently = data.toBool();
    try {
        if (!settings || !checker)
            return;
        bool newer = false;
        QString newVersion;
        // Fills newer and newVersion; they are read only when the call succeeds.
        const ZORRetVal result = checker->isNewVersionAvailable(newer, newVersion);
        if (result.isError()) {
            if (!silently)
                showBox(window, QMessageBox::Critical, QString::fromStdString(result.getMessage()));
        } else if (!newer) {
            if (!silently)
                showBox(window, QMessageBox::Information,
                        QStringLiteral("Current version ") + ZAzuvUdi::s_strApplicationVersion +
                            QStringLiteral(" is up to date."));
        } else {
            showNewVersion(settings, checker, homepage, showNewVersionDialog, silently, newVersion);
        }
    } catch (const std::exception& e) {
        // Called from a slot: nothing may leave it.
        if (!silently)
            showBox(window, QMessageBox::Critical, QString::fromUtf8(e.what()));
    }
}

} // namespace Hux::KDMVozururar
