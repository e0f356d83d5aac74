// Pictures of the stand-alone dialogs in the program's style, filled as the main window fills them:
// dlg-about.png, dlg-datetime.png and dlg-donotshowagain.png in the folder given.
#include "gui/ZORAboutDialog.h"
#include "gui/ZORDateTimeDialog.h"
#include "gui/ZORDoNotShowAgainMessageBox.h"
#include "kdm/DCSApplicationConstants.h"
#include "style/ZORQCineStyle.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QTest>
#include <QTimeEdit>
#include <cstdio>

namespace {

// Shows the widget, waits until it is exposed, and allows 100 ms for painting before grabbing it.
// A window that is never exposed is only reported, and the grab still happens. It is hidden again
// so each picture shows one dialog. Returns whether the PNG was written and prints a line either
// way.
bool save(QWidget& widget, const QString& path) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        std::fprintf(stderr, "window not exposed: %s\n", qPrintable(path));
    QTest::qWait(100);
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    widget.hide();
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    // With neither a platform nor a display named, the offscreen platform lets the pictures be
    // drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawn as the program draws them: its own dark style and palette, never the desktop's.
    QApplication::setDesktopSettingsAware(false);
    // The style and palette can only be set once the application exists.
    QApplication app(argc, argv);
    auto* style = new ZORQCineStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    // Checked after QApplication is built, because QApplication removes the Qt options it
    // recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_dialog_screenshots <folder>\n");
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath with "." creates the given folder itself, including any missing parents.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Set as the main window sets them, so titles and the window icon match the program's.
    QApplication::setOrganizationName(ZAzuvUdi::s_strOrganizationName);
    QApplication::setApplicationName(ZAzuvUdi::s_strApplicationTitle);
    QApplication::setWindowIcon(QIcon(ZAzuvUdi::s_strApplicationIcon));
    bool ok = true;

    Hux::Tools::ZORAboutDialog about(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint);
    about.setTitle(ZAzuvUdi::s_strOrganizationName + QLatin1Char('\n') + ZAzuvUdi::s_strApplicationTitle);
    about.setContact(ZAzuvUdi::s_strSupportEmail);
    about.setVersion(ZAzuvUdi::s_strApplicationVersion);
    about.setLogo(QPixmap(ZAzuvUdi::s_strApplicationLogo));
    // A fixed serial number, so the picture does not change between runs.
    about.setSerialNumber(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    ok &= save(about, folder.filePath(QStringLiteral("dlg-about.png")));

    Hux::Tools::ZORDateTimeDialog dateTime;
    // A fixed date and time, so the picture does not depend on today's date.
    dateTime.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2027, 3, 15));
    dateTime.findChild<QTimeEdit*>()->setTime(QTime(9, 45));
    ok &= save(dateTime, folder.filePath(QStringLiteral("dlg-datetime.png")));
    // A moment past what a KDM holds, refused as the window refuses it.
    dateTime.setRefusal([](const QDate& date, const QTime&) {
        // An empty string accepts the choice. Any date in 2106 or later is refused; for example,
        // 2200-01-01 gives "Time "2200-01-01T00:00:00" lies outside…".
        return date.year() < 2106
                   ? QString()
                   : QStringLiteral("Time \"%1T00:00:00\" lies outside the period a KDM can hold "
                                    "(1970-01-01 to 2106-02-07, UTC).")
                         .arg(date.toString(QStringLiteral("yyyy-MM-dd")));
    });
    // Selecting a refused day after the refusal is installed makes the dialog show its reason,
    // captured as dlg-datetime-refused.png.
    dateTime.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2200, 1, 1));
    dateTime.findChild<QTimeEdit*>()->setTime(QTime(0, 0));
    ok &= save(dateTime, folder.filePath(QStringLiteral("dlg-datetime-refused.png")));

    // The box stores its "do not show again" choice in a throwaway INI file inside the output
    // folder, not in the program's settings. The file is deleted after the picture.
    QSettings settings(folder.filePath(QStringLiteral("dlg-settings.ini")), QSettings::IniFormat);
    Hux::Tools::ZORDoNotShowAgainMessageBox box(
        &settings, QMessageBox::Question, ZAzuvUdi::s_strApplicationTitle,
        QStringLiteral(
            "You have not yet imported your unique server certificates, required to receive DKDMs. "
            "Do you want to request them now?"),
        QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    ok &= save(box, folder.filePath(QStringLiteral("dlg-donotshowagain.png")));
    QFile::remove(folder.filePath(QStringLiteral("dlg-settings.ini")));
    // One failed picture makes the exit code 1.
    return ok ? 0 : 1;
}
