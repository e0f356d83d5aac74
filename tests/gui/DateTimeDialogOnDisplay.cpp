// The date and time dialog as the main window opens it (no parent, modal, the program's style), on the
// display the environment names, for tests that watch it under a window manager. Driven by lines on
// standard input: "refuse" pages to a day past what a KDM can hold, "take" back to one it can hold; each is
// answered with "done" on standard output once the dialog has handled it. End of input closes the dialog.
#include "gui/ZORDateTimeDialog.h"
#include "style/ZORQCineStyle.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    auto* style = new ZORQCineStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());

    Hux::Tools::ZORDateTimeDialog dialog(nullptr);
    // The window's words for a moment past what a KDM holds, so that the reason wraps as it does there.
    dialog.setRefusal([](const QDate& date, const QTime& time) {
        return date <= QDate(2106, 2, 7)
                   ? QString()
                   : QStringLiteral("Time \"%1T%2\" lies outside the period a KDM can hold (1970-01-01 to "
                                    "2106-02-07, UTC).")
                         .arg(date.toString(QStringLiteral("yyyy-MM-dd")),
                              time.toString(QStringLiteral("HH:mm:ss")));
    });
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    calendar->setSelectedDate(QDate(2106, 1, 5));

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false);
            dialog.reject();
            return;
        }
        input.append(buffer, got);
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QByteArray line = input.left(end).trimmed();
            input.remove(0, end + 1);
            // Month by month, as a person pages through the calendar: some months need a row more.
            const QDate to = line == "refuse" ? QDate(2106, 12, 13) : QDate(2106, 1, 13);
            const int step = to < calendar->selectedDate() ? -1 : 1;
            for (QDate at = calendar->selectedDate(); at != to;) {
                at = std::abs(at.daysTo(to)) < 28 ? to : at.addMonths(step);
                calendar->setSelectedDate(at);
                QApplication::processEvents();
            }
            std::printf("done\n");
            std::fflush(stdout);
        }
    });
    dialog.exec();
    return 0;
}
