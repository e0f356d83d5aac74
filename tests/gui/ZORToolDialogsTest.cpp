// The window's tool dialogs on their own: About, the date and time dialog with its clock, and the message
// box that can be told not to show again.
#include "gui/ZORAboutDialog.h"
#include "gui/ZORAnalogClock.h"
#include "gui/ZORDateTimeDialog.h"
#include "gui/ZORDoNotShowAgainMessageBox.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Hux::Tools;

namespace {

// Runs `answer` on every modal widget that shows while it lives, and counts them.
class ModalAnswer {
public:
    // State is shared with every pending timer, so a timer that fires after this object is gone
    // still reads stop and returns.
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : m_state(std::make_shared<State>()) {
        m_state->answer = std::move(answer);
        poll(m_state);
    }
    // Only sets the flag; the next timer tick sees it and stops polling.
    ~ModalAnswer() { m_state->stop = true; }
    // Counts the timer ticks that found a modal widget, so a box left open is counted again on
    // each tick.
    int seen() const { return m_state->seen; }

private:
    struct State {
        std::function<void(QWidget*)> answer;
        int seen = 0;
        bool stop = false;
    };
    // Polls every 10 milliseconds through qApp's event loop, which also runs inside the nested
    // loop of exec. That is how answers arrive while a dialog blocks.
    static void poll(std::shared_ptr<State> state) {
        QTimer::singleShot(10, qApp, [state] {
            if (state->stop)
                return;
            // Armed again first: an answer may open a nested modal loop.
            poll(state);
            if (QWidget* modal = modalWidget()) {
                ++state->seen;
                state->answer(modal);
            }
        });
    }
    // A frameless tool window is modal without being the active modal widget on every platform.
    static QWidget* modalWidget() {
        // Takes the active modal widget first, and otherwise the first visible modal top-level
        // widget.
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isModal())
                return widget;
        return nullptr;
    }
    std::shared_ptr<State> m_state;
};

// The first label, among all the dialog's descendant labels, whose text contains `part`, or null.
QLabel* labelShowing(const QWidget& dialog, const QString& part) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(part))
            return label;
    return nullptr;
}

TEST(ZORAboutDialogTest, ShowsContactLogoAndSerialNumber) {
    ZORAboutDialog dialog(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint);
    dialog.setTitle("Org\nTool");
    dialog.setVersion("1.4.7");
    dialog.setContact("support@example.org");
    QLabel* contact = labelShowing(dialog, "Contact: ");
    ASSERT_NE(contact, nullptr);
    // The contact is wrapped as a mailto link, and the label opens links itself.
    EXPECT_EQ(contact->text(), "Contact: <a href=\"mailto:support@example.org\">support@example.org</a>");
    EXPECT_TRUE(contact->openExternalLinks());
    ASSERT_NE(labelShowing(dialog, "1.4.7"), nullptr);

    struct Logo {
        QSize given, shown;
    };
    // A 400 by 100 logo is shown at 200 by 50, and a 100 by 100 one at 79 by 79. Every label
    // holding a pixmap must have the expected size.
    for (const Logo& logo : {Logo{{400, 100}, {200, 50}}, Logo{{100, 100}, {79, 79}}}) {
        QPixmap pixmap(logo.given);
        pixmap.fill(Qt::red);
        dialog.setLogo(pixmap);
        bool found = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (!label->pixmap().isNull()) {
                EXPECT_EQ(label->pixmap().size(), logo.shown);
                found = true;
            }
        EXPECT_TRUE(found);
    }

    // Shown first so isVisible reflects the label's own state: an empty serial hides the S/N
    // label, and a non-empty one shows it as plain text.
    dialog.show();
    dialog.setSerialNumber("");
    QLabel* serial = labelShowing(dialog, "S/N: ");
    ASSERT_NE(serial, nullptr);
    EXPECT_FALSE(serial->isVisible());
    dialog.setSerialNumber("<b>id</b>");
    EXPECT_TRUE(serial->isVisible());
    EXPECT_EQ(serial->textFormat(), Qt::PlainText);

    // Fixed to its contents: a longer title makes it wider, the user cannot resize it.
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
    // Events are processed so the fixed-size layout applies before the width is read.
    QApplication::processEvents();
    const int width = dialog.width();
    dialog.setTitle("Org\nA much longer title than before, so that the dialog has to grow");
    QApplication::processEvents();
    EXPECT_GT(dialog.width(), width);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

// The colour of a pixel, grey level only when it is one of the clock's greys.
int grey(const QImage& image, QPointF at) {
    const QColor c = image.pixelColor(at.toPoint());
    // -1 marks any pixel that is not grey, so EXPECT_NEAR on a coloured pixel fails.
    return c.red() == c.green() && c.green() == c.blue() ? c.red() : -1;
}

TEST(ZORAnalogClockTest, HandsPointAtTheTime) {
    struct Case {
        QTime time;
        QSize size;
    };
    const Case cases[] = {{QTime(3, 0), {200, 200}},
                          {QTime(6, 30), {200, 200}},
                          {QTime(9, 45), {200, 200}},
                          {QTime(3, 0), {300, 100}},
                          {QTime(3, 30, 30), {200, 200}}};
    for (const Case& c : cases) {
        ZORAnalogClock clock;
        clock.resize(c.size);
        clock.updateTime(c.time);
        QImage image(c.size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        clock.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The face spans 200 units across the smaller side: 1 pixel per unit at 200 by 200, and
        // 0.5 at 300 by 100. The centre uses integer halves, (150, 50) for 300 by 100.
        const double scale = std::min(c.size.width(), c.size.height()) / 200.0;
        const QPointF centre(c.size.width() / 2, c.size.height() / 2);
        // A point `length` units from the centre, `degrees` clockwise from twelve.
        const auto along = [&](double degrees, double length) {
            const double r = degrees * M_PI / 180.0;
            return centre + QPointF(std::sin(r), -std::cos(r)) * length * scale;
        };
        // 30 degrees per hour plus the minutes' share, and 6 per minute plus the seconds' share:
        // 9:45 gives 292.5 and 270, and 3:30:30 gives 105.25 and 183.
        const double hour = 30.0 * (c.time.hour() % 12 + c.time.minute() / 60.0);
        const double minute = 6.0 * (c.time.minute() + c.time.second() / 60.0);
        const std::string name = c.time.toString().toStdString() + " in " + std::to_string(c.size.width());
        // Hour hand grey 90 at 25 units and minute hand grey 120 at 35, each within 6 levels.
        EXPECT_NEAR(grey(image, along(hour, 25)), 90, 6) << name;
        EXPECT_NEAR(grey(image, along(minute, 35)), 120, 6) << name;
        // The hour hand is the shorter; where neither hand points, the face is empty.
        EXPECT_EQ(grey(image, along(hour, 62)), 255) << name;
        // Ninety degrees off each hand, 40 units out, the face must be plain white.
        EXPECT_EQ(grey(image, along(hour + 90, 40)), 255) << name;
        EXPECT_EQ(grey(image, along(minute - 90, 40)), 255) << name;
    }

    // A clock never set shows twelve o'clock.
    ZORAnalogClock unset;
    unset.resize(200, 200);
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    unset.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Unset, the minute hand points up: 35 units above the centre at one pixel per unit.
    EXPECT_NEAR(grey(image, QPointF(100, 100 - 35)), 120, 6);
}

TEST(ZORDateTimeDialogTest, OnlyTheButtonsCloseItAndOkGivesTheChosenMoment) {
    ZORDateTimeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Calender");
    // The calendar's selectable dates run from 2009-01-01 to 2106-02-06.
    EXPECT_EQ(dialog.calendar()->minimumDate(), QDate(2009, 1, 1));
    EXPECT_EQ(dialog.calendar()->maximumDate(), QDate(2106, 2, 6)) << "no later than a KDM can hold";
    QSignalSpy finished(&dialog, &ZORDateTimeDialog::editingFinished);
    dialog.show();
    // Each key is sent to the dialog and to its time field; none may close it or emit
    // editingFinished.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&dialog, key);
        QTest::keyClick(dialog.timeEdit(), key);
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
    EXPECT_EQ(finished.size(), 0);

    dialog.calendar()->setSelectedDate(QDate(2031, 7, 14));
    dialog.timeEdit()->setTime(QTime(20, 15, 30));
    EXPECT_EQ(dialog.clock()->time(), QTime(20, 15, 30)) << "the clock follows the field";
    // OK hides the dialog, sets Accepted and emits editingFinished once.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getDateTime(), QDateTime(QDate(2031, 7, 14), QTime(20, 15, 30)));
    EXPECT_EQ(finished.size(), 1);

    // Shown again so Cancel has an open dialog to reject; Cancel still emits, which makes two.
    dialog.show();
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(finished.size(), 2);
}

TEST(ZORDateTimeDialogTest, RefusesAMomentOutsideTheAllowedRange) {
    ZORDateTimeDialog dialog;
    const QDateTime start(QDate(2031, 7, 14), QTime(12, 0));
    // 11:00 on the start day is refused with the given text, and 13:00 is taken.
    dialog.setAllowedRange(start, QDateTime(), "after the start");
    dialog.show();
    dialog.calendar()->setSelectedDate(QDate(2031, 7, 14));
    dialog.timeEdit()->setTime(QTime(11, 0));
    QStringList texts;
    {
        // Scoped so the answerer is gone before the second click, which expects no box.
        ModalAnswer answer([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                texts << box->text();
                box->close();
            }
        });
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    }
    // Exactly one box showed, with the given text, and the dialog stayed open.
    EXPECT_EQ(texts, QStringList({"after the start"}));
    EXPECT_TRUE(dialog.isVisible());
    dialog.timeEdit()->setTime(QTime(13, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.getDateTime(), QDateTime(QDate(2031, 7, 14), QTime(13, 0)));
}

TEST(ZORDoNotShowAgainMessageBoxTest, WithoutSettingsItIsAPlainBox) {
    // Without a settings object the box has no check box; the answerer clicks No, which exec
    // returns.
    ZORDoNotShowAgainMessageBox box(nullptr, QMessageBox::Question, "T", "Text",
                                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.checkBox(), nullptr);
    ModalAnswer answer(
        [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); });
    EXPECT_EQ(box.exec(), QMessageBox::No);
}

TEST(ZORDoNotShowAgainMessageBoxTest, ATickedBoxIsNotShownAgainAfterARestart) {
    TestSupport::TempDir dir;
    const QString file = QString::fromStdString(dir.file("settings.ini"));
    // Each call opens its own QSettings on the file, so it reads what earlier calls wrote to disk,
    // as after a restart.
    const auto ask = [&](const QString& text, bool tick, QMessageBox::StandardButton press, int* shown) {
        QSettings settings(file, QSettings::IniFormat);
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            box->checkBox()->setChecked(tick);
            box->button(press)->click();
        });
        const int result = ZORDoNotShowAgainMessageBox::question(
            nullptr, &settings, "T", text, "", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        *shown = answer.seen();
        return result;
    };
    int shown = 0;
    EXPECT_EQ(ask("Request them now?", false, QMessageBox::No, &shown), QMessageBox::No);
    EXPECT_EQ(shown, 1);
    // The INI file holds the unticked answer as the string "false", under the text with its blanks
    // removed.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("DoNotShowAgain/Requestthemnow?").toString(),
              "false");
    // Unticked: asked again; ticked: remembered, whatever the button.
    EXPECT_EQ(ask("Request them now?", true, QMessageBox::No, &shown), QMessageBox::No);
    // Ticked, the box shows once more and returns the pressed No.
    EXPECT_EQ(shown, 1);
    // A new settings object on the same file, and a wording that differs only in blanks and breaks.
    EXPECT_EQ(ask("Request\tthem\n now?", false, QMessageBox::No, &shown), QMessageBox::Ok);
    // Not shown at all, and Ok comes back rather than either offered button.
    EXPECT_EQ(shown, 0);
}

} // namespace
