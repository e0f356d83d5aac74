/*
 * Checks the analog clock's drawing and the date and time dialog built around it. The clock tests
 * render widgets onto white images and sample pixels at computed angles and radii: render sizes
 * and paints, pixelAt turns an angle and a distance into a pixel, and near compares colours with a
 * small tolerance. The dialog tests find its calendar, time field, buttons and refusal label as
 * children. They check what OK, Cancel and keys do, and how a refusal disables OK and resizes the
 * window. A helper process on a virtual X display checks that the window keeps its top left while
 * it grows.
 */
#include "gui/ZORDateTimeDialog.h"
#include "gui/ZORAnalogClock.h"
#include "tests/gui/ModalAnswer.h"
#include "tests/support/VirtualDisplay.h"

#include <QCalendarWidget>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using Hux::Tools::ZORAnalogClock;
using Hux::Tools::ZORDateTimeDialog;

namespace {

// The greys the tests expect for the hour and minute hands; the hour hand is the darker of the
// two.
const QColor s_hourColor(90, 90, 90);
const QColor s_minuteColor(120, 120, 120);

// Resizes before painting so the clock lays out at the size under test; the white fill is what any
// pixel off the hands keeps.
QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The pixel `units` from the centre of a face `scale` pixels per unit, `degrees` clockwise from twelve.
QColor pixelAt(const QImage& image, double degrees, double units, double scale) {
    const double radians = degrees * std::numbers::pi / 180.0;
    // width()/2 is integer division, so a 400 pixel image centres on 200. Sine gives x and minus
    // cosine gives y because screen y grows downwards: at 90 degrees, 30 units and scale 2 the
    // pixel is (260, 200).
    const int x = static_cast<int>(std::lround(image.width() / 2 + units * scale * std::sin(radians)));
    const int y = static_cast<int>(std::lround(image.height() / 2 - units * scale * std::cos(radians)));
    return image.pixelColor(x, y);
}

// Each channel may differ by up to 3, so antialiasing near a hand's edge does not fail the match.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// Formats the colour as "r,g,b" for failure messages.
std::string describe(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// The shorter way round the dial between two angles: 350 and 10 differ by 340, and 360 - 340 gives
// 20.
double angularDistance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// The first push button whose text is exactly `text`, or null when none matches; callers assert on
// it or click it.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Each case pairs a time with where the hands must point: the hour hand at 30 degrees per hour
// plus half a degree per minute, the minute hand at 6 degrees per minute plus a tenth per second.
// For 3:30:30 that is 105.25 and 183, and 15:00 matches 3:00 because the hour wraps at twelve.
TEST(ZORAnalogClock, HandsPointWhereTheTimeSays) {
    const struct {
        QTime time;
        double hourDegrees;
        double minuteDegrees;
    } cases[] = {
        {QTime(3, 0), 90.0, 0.0},     {QTime(6, 30), 195.0, 180.0},      {QTime(9, 45), 292.5, 270.0},
        {QTime(3, 30), 105.0, 180.0}, {QTime(3, 30, 30), 105.25, 183.0}, {QTime(15, 0), 90.0, 0.0},
    };
    // A 400 pixel face: two pixels per unit, so the samples sit well inside the hands.
    const double scale = 2.0;
    // A fresh clock per case, so no earlier time can show in the next image.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        ZORAnalogClock clock;
        clock.updateTime(c.time);
        const QImage image = render(clock, QSize(400, 400));

        // Samples 30 units out on the hour hand and 50 on the minute hand, 60 and 100 pixels at
        // scale 2.
        const QColor hour = pixelAt(image, c.hourDegrees, 30, scale);
        EXPECT_TRUE(near(hour, s_hourColor)) << describe(hour);
        const QColor minute = pixelAt(image, c.minuteDegrees, 50, scale);
        EXPECT_TRUE(near(minute, s_minuteColor)) << describe(minute);

        // Nothing where a hand turned the wrong way, or by half a turn, would be.
        for (double wrong : {c.hourDegrees + 180.0, 360.0 - c.hourDegrees}) {
            // A wrong angle can coincide with the right one: at 3:00 the minute hand's mirror 360
            // - 0 lies at no distance from 0. So a wrong angle closer than 10 degrees to the hour
            // hand, or 5 to the minute hand, is not checked.
            if (angularDistance(wrong, c.hourDegrees) >= 10.0) {
                EXPECT_FALSE(near(pixelAt(image, wrong, 30, scale), s_hourColor)) << "hour at " << wrong;
            }
        }
        for (double wrong : {c.minuteDegrees + 180.0, 360.0 - c.minuteDegrees}) {
            if (angularDistance(wrong, c.minuteDegrees) >= 5.0) {
                EXPECT_FALSE(near(pixelAt(image, wrong, 50, scale), s_minuteColor)) << "minute at " << wrong;
            }
        }
    }
}

// An unset clock reports an invalid time, yet it paints exactly as midnight, compared image to
// image.
TEST(ZORAnalogClock, KeepsOnlyWholeSecondsAndDrawsAnUnsetTimeAtTwelve) {
    ZORAnalogClock clock;
    EXPECT_FALSE(clock.time().isValid());
    const QImage unset = render(clock, QSize(200, 200));
    clock.updateTime(QTime(0, 0));
    EXPECT_EQ(unset, render(clock, QSize(200, 200)));

    clock.updateTime(QTime(3, 30, 30, 999));
    // The 999 milliseconds are dropped, so the stored time holds whole seconds only.
    EXPECT_EQ(clock.time(), QTime(3, 30, 30, 0));
}

TEST(ZORAnalogClock, DrawsAtTheSmallerSideAroundTheCentre) {
    ZORAnalogClock clock;
    clock.updateTime(QTime(3, 0));
    // 300 by 100: half size around (150, 50). The hour hand reaches 27.5 pixels to the right.
    const QImage image = render(clock, QSize(300, 100));
    // 15 pixels from the centre lies inside both hands at this half scale, while 30 to the right
    // lies past the hour hand's 27.5.
    EXPECT_TRUE(near(image.pixelColor(150 + 15, 50), s_hourColor)) << describe(image.pixelColor(165, 50));
    EXPECT_TRUE(near(image.pixelColor(150, 50 - 15), s_minuteColor)) << describe(image.pixelColor(150, 35));
    EXPECT_FALSE(near(image.pixelColor(150 + 30, 50), s_hourColor));
    // No minute grey is expected 40 pixels up at this size.
    EXPECT_FALSE(near(image.pixelColor(150, 50 - 40), s_minuteColor));
}

TEST(ZORDateTimeDialog, StartsOnTodayAtMidnightWithinTheCalendarRange) {
    ZORDateTimeDialog dialog;
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    auto* timeEdit = dialog.findChild<QTimeEdit*>();
    ASSERT_TRUE(calendar && timeEdit);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Calender"));
    EXPECT_TRUE(dialog.isModal());
    // A new dialog starts on today's date with the time field at midnight.
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
    EXPECT_EQ(timeEdit->time(), QTime(0, 0));
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_TRUE(calendar->isGridVisible());

    // The range is probed at its edges. A day before the first or after the last must leave the
    // selection inside the range, however the calendar treats the request, and the last day itself
    // can be chosen.
    calendar->setSelectedDate(QDate(2008, 12, 31));
    EXPECT_GE(calendar->selectedDate(), QDate(2009, 1, 1));
    calendar->setSelectedDate(QDate(3000, 1, 2));
    EXPECT_LE(calendar->selectedDate(), QDate(3000, 1, 1));
    calendar->setSelectedDate(QDate(3000, 1, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(3000, 1, 1));
}

TEST(ZORDateTimeDialog, TimeFieldMovesTheClock) {
    ZORDateTimeDialog dialog;
    auto* clock = dialog.findChild<ZORAnalogClock*>();
    auto* timeEdit = dialog.findChild<QTimeEdit*>();
    ASSERT_TRUE(clock && timeEdit);
    // The clock is read right after setTime with no event processing, so its update has to happen
    // within that call.
    timeEdit->setTime(QTime(9, 45, 10));
    EXPECT_EQ(clock->time(), QTime(9, 45, 10));
}

TEST(ZORDateTimeDialog, OkReturnsTheChosenMomentAndCancelKeepsTheResult) {
    ZORDateTimeDialog dialog;
    // Counts editingFinished; a close by OK and a close by Cancel each add one.
    QSignalSpy finished(&dialog, &ZORDateTimeDialog::editingFinished);
    dialog.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2031, 7, 14));
    dialog.findChild<QTimeEdit*>()->setTime(QTime(18, 5, 30));

    // exec blocks in its own event loop. The answerer clicks OK from inside that loop once the
    // dialog is up, which is what lets exec return Accepted.
    ModalAnswer ok(
        [](QWidget* modal) { QTest::mouseClick(button(modal, QStringLiteral("OK")), Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(ok.answered);
    EXPECT_EQ(dialog.getDateTime(), QDateTime(QDate(2031, 7, 14), QTime(18, 5, 30)));
    EXPECT_EQ(finished.count(), 1);

    // Changed before Cancel, so the check below shows that a rejected edit leaves the stored
    // result alone.
    dialog.findChild<QTimeEdit*>()->setTime(QTime(6, 0));
    ModalAnswer cancel(
        [](QWidget* modal) { QTest::mouseClick(button(modal, QStringLiteral("Cancel")), Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(cancel.answered);
    EXPECT_EQ(dialog.getDateTime(), QDateTime(QDate(2031, 7, 14), QTime(18, 5, 30)));
    // Cancel still emits editingFinished, which brings the count to two.
    EXPECT_EQ(finished.count(), 2);
}

TEST(ZORDateTimeDialog, EscapeReturnAndEnterDoNotCloseIt) {
    ZORDateTimeDialog dialog;
    QSignalSpy finished(&dialog, &ZORDateTimeDialog::editingFinished);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* timeEdit = dialog.findChild<QTimeEdit*>();
    // Each key goes to the time field, the dialog and each button in turn, with Enter sent as from
    // the keypad. Focus is set first so the press reaches that widget.
    const struct {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {
        {timeEdit, Qt::Key_Escape, Qt::NoModifier},
        {timeEdit, Qt::Key_Return, Qt::NoModifier},
        {timeEdit, Qt::Key_Enter, Qt::KeypadModifier},
        {&dialog, Qt::Key_Escape, Qt::NoModifier},
        {&dialog, Qt::Key_Return, Qt::NoModifier},
        {button(&dialog, QStringLiteral("OK")), Qt::Key_Return, Qt::NoModifier},
        {button(&dialog, QStringLiteral("Cancel")), Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto& p : presses) {
        ASSERT_NE(p.target, nullptr);
        p.target->setFocus();
        QTest::keyClick(p.target, p.key, p.modifiers);
        EXPECT_TRUE(dialog.isVisible()) << "key " << p.key << " on " << p.target->metaObject()->className();
    }
    // No key closed it, so nothing was emitted and no moment was taken, which leaves getDateTime
    // invalid.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(dialog.getDateTime().isValid());
}

// A reason as long as the window's own wraps over lines; the dialog grows for it instead of cutting the
// calendar's last row or the reason, and gives the room back when the choice is good again.
TEST(ZORDateTimeDialog, GrowsToShowTheCalendarAndTheReasonWhole) {
    ZORDateTimeDialog dialog;
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    auto* reason = dialog.findChild<QLabel*>(QStringLiteral("refusalLabel"));
    QPushButton* ok = button(&dialog, QStringLiteral("OK"));
    ASSERT_TRUE(calendar && reason && ok);
    // Any date after 2106-02-07 is refused with a message long enough to wrap at the dialog's
    // width; an empty string accepts the choice.
    dialog.setRefusal([](const QDate& date, const QTime&) {
        return date <= QDate(2106, 2, 7)
                   ? QString()
                   : QStringLiteral("Time \"%1T00:00:00\" lies outside the period a KDM can "
                                    "hold (1970-01-01 to 2106-02-07, UTC).")
                         .arg(date.toString(QStringLiteral("yyyy-MM-dd")));
    });
    // Set before show, so `before` is the size with no reason showing.
    calendar->setSelectedDate(QDate(2106, 1, 5));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QSize before = dialog.size();
    const int calendarHeight = calendar->height();

    calendar->setSelectedDate(QDate(2106, 12, 13));
    // The short wait lets queued layout and resize events settle before sizes are read.
    QTest::qWait(50);
    ASSERT_TRUE(reason->isVisible());
    // The calendar must not give up height to the reason, and the label must get the height its
    // wrapped text needs at its width.
    EXPECT_GE(calendar->height(), calendarHeight) << "the calendar's last week row is cut";
    EXPECT_GE(calendar->height(), calendar->sizeHint().height());
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width())) << "the reason is cut";
    // The label's bottom edge must lie no lower than the OK button's top, both in dialog
    // coordinates.
    EXPECT_LE(reason->geometry().bottom(), ok->mapTo(&dialog, QPoint(0, 0)).y())
        << "it runs into the buttons";
    EXPECT_GT(dialog.height(), before.height());

    calendar->setSelectedDate(QDate(2106, 1, 13));
    QTest::qWait(50);
    EXPECT_FALSE(reason->isVisible());
    // Back on an accepted date, the label hides and the dialog returns to exactly its first size.
    EXPECT_EQ(dialog.size(), before);
}

TEST(ZORDateTimeDialog, ARefusedChoiceDisablesOkAndShowsTheReason) {
    ZORDateTimeDialog dialog;
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    auto* timeEdit = dialog.findChild<QTimeEdit*>();
    auto* reason = dialog.findChild<QLabel*>(QStringLiteral("refusalLabel"));
    QPushButton* ok = button(&dialog, QStringLiteral("OK"));
    ASSERT_TRUE(calendar && timeEdit && reason && ok);
    // Refused only when the year is 2100 or later and the hour is 12 or later, so either field
    // alone can flip the outcome.
    dialog.setRefusal([](const QDate& date, const QTime& time) {
        return date.year() >= 2100 && time.hour() >= 12 ? QStringLiteral("Too late: %1").arg(date.year())
                                                        : QString();
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(reason->isVisible());

    // Either field can make the choice one that is refused, and either can make it good again.
    calendar->setSelectedDate(QDate(2150, 3, 1));
    // 2150 at the initial midnight has hour 0, so OK stays enabled.
    EXPECT_TRUE(ok->isEnabled());
    timeEdit->setTime(QTime(12, 0));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), "Too late: 2150");
    // Clicking the disabled OK does nothing, and the dialog stays open.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "a refused moment is not taken";
    calendar->setSelectedDate(QDate(2050, 3, 1));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(reason->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    // With the date back in 2050 the click is taken, and the moment keeps 12:00 from the field.
    EXPECT_EQ(dialog.getDateTime(), QDateTime(QDate(2050, 3, 1), QTime(12, 0)));
}

namespace {

// The dialog in a process of its own on a display (tests/gui/DateTimeDialogOnDisplay.cpp), ended
// when the test leaves, also early.
class DialogOnDisplay {
public:
    // Starts the helper program named by the KDM_DATE_DIALOG_ON_DISPLAY macro with the display's
    // environment, so its window opens on that display.
    explicit DialogOnDisplay(const TestSupport::VirtualDisplay& screen) {
        m_process.setProcessEnvironment(screen.environment());
        m_process.start(QStringLiteral(KDM_DATE_DIALOG_ON_DISPLAY), {});
    }
    // Ending in the destructor stops the helper even when an ASSERT leaves the test early.
    ~DialogOnDisplay() { end(); }

    // Picks a day ("refuse" or "take"); true once the dialog has handled it.
    bool choose(const char* choice) {
        // One choice per line goes to the helper's standard input, and the helper answers with a
        // line once it is done. That line is read and dropped so the next choose waits for a fresh
        // one. After 30 seconds without one, handled is false.
        m_process.write(QByteArray(choice) + '\n');
        const bool handled = QTest::qWaitFor([this] { return m_process.canReadLine(); }, 30000);
        m_process.readLine();
        return handled;
    }
    // Closes it; false when it had to be killed.
    bool end() {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        // Closing standard input tells the helper to quit. It gets 30 seconds, then it is killed
        // and given 5 more to finish, and false reports the kill.
        m_process.closeWriteChannel();
        if (m_process.waitForFinished(30000))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }
    // Whatever the helper has written to standard error so far, for failure messages.
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

} // namespace

// On a real X server the dialog grows for a refusal where it stands, with a window manager as without
// one: its frame keeps its top left. Each dialog is opened as the window opens one; under a window manager
// the first growth of a dialog went to the screen's corner in most tries.
TEST(ZORDateTimeDialog, GrowsWhereItStandsOnAScreen) {
    using TestSupport::VirtualDisplay;
    // Runs the check once without a window manager and once under Openbox. GTEST_SKIP returns from
    // the whole test, so programs missing for one manager skip that manager and any after it.
    for (const auto manager : {VirtualDisplay::WindowManager::None, VirtualDisplay::WindowManager::Openbox}) {
        SCOPED_TRACE(manager == VirtualDisplay::WindowManager::None ? "no window manager" : "openbox");
        const QString missing = VirtualDisplay::missingPrograms(manager);
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed: the dialog is not tried on a screen";
        VirtualDisplay screen(manager);
        ASSERT_TRUE(screen.problem().isEmpty()) << screen.problem().toStdString();
        // Eight separate openings per manager, each in a new helper process.
        for (int opened = 1; opened <= 8; ++opened) {
            SCOPED_TRACE(opened);
            DialogOnDisplay dialog(screen);
            const auto shown = screen.waitForWindow(QStringLiteral("Calender"));
            ASSERT_TRUE(shown) << "the dialog did not show: " << dialog.errors().toStdString();
            // The frame's size as first shown. Each step below waits until the frame size differs
            // from the last one seen.
            QSize size = shown->frame.size();
            // Refused, taken and refused again: it grows, gives the room back and grows again.
            for (const char* choice : {"refuse", "take", "refuse"}) {
                SCOPED_TRACE(choice);
                ASSERT_TRUE(dialog.choose(choice)) << dialog.errors().toStdString();
                std::optional<VirtualDisplay::Window> now;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        // Assigns inside the wait, so `now` keeps the last window found once the
                        // size has changed; a failed find keeps the wait polling.
                        return (now = screen.find(QStringLiteral("Calender"))) && now->frame.size() != size;
                    },
                    30000))
                    << "the dialog's size did not change";
                // The frame's top left must stay where it first appeared through all three
                // changes.
                ASSERT_EQ(now->frame.topLeft(), shown->frame.topLeft())
                    << "moved from " << shown->frame.x() << "," << shown->frame.y() << " to "
                    << now->frame.x() << "," << now->frame.y();
                size = now->frame.size();
            }
            // With its input closed, the helper must exit by itself within the timeout.
            EXPECT_TRUE(dialog.end()) << "the dialog did not close at the end of its input";
        }
    }
}
