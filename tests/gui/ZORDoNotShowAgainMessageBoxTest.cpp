/*
 * Tests the message box that offers a "Do not show again" tick and stores the answer in QSettings.
 * Keys are the text and detail with blanks, tabs and line feeds dropped, so wordings that differ
 * only in those share an answer. BoxAnswer arms a modal answerer that records what the box showed
 * and clicks a chosen button. The DoNotShowAgain fixture opens an INI file in a temporary
 * directory, and its ask wraps question with that answerer. Further cases cover buttons, detail,
 * the stay-on-top flag, plain text and the report when a tick cannot be written.
 */
#include "gui/ZORDoNotShowAgainMessageBox.h"
#include "tests/gui/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

using Hux::Tools::ZORDoNotShowAgainMessageBox;

namespace {

const QString s_title = QStringLiteral("Kelvora");
const QString s_text =
    QStringLiteral("You have not yet imported your unique server certificates, required to receive "
                   "DKDMs. Do you want to request them now?");

// Answers the box that comes up: ticks "Do not show again" when asked, then presses the button, and
// notes what it saw.
struct BoxAnswer {
    // What to do: whether to tick, which button to press, and which settings to read the group
    // from while the box is up.
    bool tick = false;
    QMessageBox::StandardButton press = QMessageBox::Yes;
    QSettings* settings = nullptr;

    // Filled in by the callback: whether the box had a check box, and the settings group at that
    // moment. The group stays "not shown" when the callback never read it.
    bool hadCheckBox = false;
    QString groupWhileShown = QStringLiteral("not shown");
    std::unique_ptr<ModalAnswer> modal;

    void arm() {
        // The callback runs on whatever modal widget appears. That widget must be a QMessageBox,
        // and `press` must be one of its buttons, since that button is clicked directly.
        modal = std::make_unique<ModalAnswer>([this](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_NE(box, nullptr);
            hadCheckBox = box->checkBox() != nullptr;
            if (settings)
                groupWhileShown = settings->group();
            if (tick && box->checkBox())
                box->checkBox()->setChecked(true);
            box->button(press)->click();
        });
    }
    // False when arm was never called or the box never came up.
    bool shown() const { return modal && modal->answered; }
};

class DoNotShowAgain : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> openSettings() {
        return std::make_unique<QSettings>(QString::fromStdString(m_dir.file("settings.ini")),
                                           QSettings::IniFormat);
    }

    // Sets settings before arming so the callback reads the right group; detail defaults to empty,
    // which keys the answer on the text alone.
    int ask(QSettings* settings, BoxAnswer& answer, const QString& text = s_text,
            const QString& detail = {}) {
        answer.settings = settings;
        answer.arm();
        const int result = ZORDoNotShowAgainMessageBox::question(
            nullptr, settings, s_title, text, detail, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        answer.modal->stop();
        return result;
    }

    TestSupport::TempDir m_dir;
};

} // namespace

// Only line feeds, tabs and spaces go; carriage returns, commas and semicolons stay, and detail is
// appended to text. So "Main text." with " More\r\ndetail" gives "Maintext.More\rdetail".
TEST(ZORDoNotShowAgainMessageBoxKey, DropsLineFeedsTabsAndBlanksOnly) {
    const struct {
        QString text;
        QString detail;
        QString key;
    } cases[] = {
        {QStringLiteral("Do you\twant\nthis? "), QString(), QStringLiteral("Doyouwantthis?")},
        {QStringLiteral("Main text."), QStringLiteral(" More\r\ndetail"),
         QStringLiteral("Maintext.More\rdetail")},
        {QStringLiteral("a,b;c"), QStringLiteral("d"), QStringLiteral("a,b;cd")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZORDoNotShowAgainMessageBox::settingsKey(c.text, c.detail), c.key);
}

TEST_F(DoNotShowAgain, WithoutSettingsItIsAPlainBoxAndRemembersNothing) {
    // Two rounds: without settings there is no check box, so the tick cannot apply and the box
    // comes up again in the second round.
    for (int round = 0; round < 2; ++round) {
        BoxAnswer answer;
        answer.tick = true;
        answer.press = QMessageBox::No;
        EXPECT_EQ(ask(nullptr, answer), QMessageBox::No);
        EXPECT_TRUE(answer.shown());
        EXPECT_FALSE(answer.hadCheckBox);
    }
}

TEST_F(DoNotShowAgain, TickedAnswerIsHonouredAfterReopeningTheSettings) {
    {
        // Scoped so this settings object is destroyed, and its file written, before a second
        // object reads it.
        auto settings = openSettings();
        BoxAnswer answer;
        answer.tick = true;
        answer.press = QMessageBox::No;
        EXPECT_EQ(ask(settings.get(), answer), QMessageBox::No);
        EXPECT_TRUE(answer.shown());
        EXPECT_TRUE(answer.hadCheckBox);
        // Whatever else uses the settings while the box is up must not land in its group.
        EXPECT_EQ(answer.groupWhileShown, QString());
        EXPECT_EQ(settings->group(), QString());
    }
    auto settings = openSettings();
    const QString key = ZORDoNotShowAgainMessageBox::settingsKey(s_text, QString());
    // The stored answer sits under the DoNotShowAgain group, keyed by settingsKey of the text and
    // an empty detail.
    EXPECT_TRUE(settings->value(QStringLiteral("DoNotShowAgain/") + key).toBool());

    // Yes and No are offered, yet Ok comes back without the box: a caller that acts on Yes does nothing.
    BoxAnswer answer;
    EXPECT_EQ(ask(settings.get(), answer), QMessageBox::Ok);
    EXPECT_FALSE(answer.shown());

    // The same wording with other line breaks and blanks shares the stored answer.
    BoxAnswer reworded;
    // The extra newline, tab and trailing blanks vanish from the key, so it matches the stored
    // one.
    EXPECT_EQ(ask(settings.get(), reworded,
                  QStringLiteral("You have not yet imported your unique server\n"
                                 "certificates, required to receive DKDMs.\tDo you want "
                                 "to request them now?  ")),
              QMessageBox::Ok);
    EXPECT_FALSE(reworded.shown());

    // Other wording is asked.
    BoxAnswer other;
    // A detail changes the key, so the box shows and returns the answer's default press, Yes.
    EXPECT_EQ(ask(settings.get(), other, s_text, QStringLiteral("With details.")), QMessageBox::Yes);
    EXPECT_TRUE(other.shown());
}

TEST_F(DoNotShowAgain, UntickedAnswerIsStoredAsFalseAndTheBoxComesBack) {
    auto settings = openSettings();
    // Either button without a tick stores false. The key exists, as isValid shows, yet the box
    // comes up again on the next round.
    for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
        BoxAnswer answer;
        answer.press = press;
        EXPECT_EQ(ask(settings.get(), answer), press);
        EXPECT_TRUE(answer.shown());
        const QVariant stored = settings->value(QStringLiteral("DoNotShowAgain/") +
                                                ZORDoNotShowAgainMessageBox::settingsKey(s_text, {}));
        ASSERT_TRUE(stored.isValid());
        EXPECT_FALSE(stored.toBool());
    }
}

TEST(ZORDoNotShowAgainMessageBox, ShowMessageBoxSetsButtonsDetailAndStaysOnTop) {
    QString detail;
    QString checkBoxText;
    Qt::WindowFlags flags;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* noButton = nullptr;
    // Records the box's setup from inside its modal loop, then clicks No to end it.
    ModalAnswer answer([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        detail = box->detailedText();
        checkBoxText = box->checkBox() ? box->checkBox()->text() : QString();
        flags = box->windowFlags();
        defaultButton = box->defaultButton();
        noButton = box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    TestSupport::TempDir dir;
    QSettings settings(QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat);
    // Passes a Warning icon, the detail "Why." and No as the default button; with settings the box
    // carries the check box.
    EXPECT_EQ(ZORDoNotShowAgainMessageBox::showMessageBox(
                  nullptr, &settings, QMessageBox::Warning, s_title, QStringLiteral("<b>name</b>"),
                  QStringLiteral("Why."), QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(detail, QStringLiteral("Why."));
    EXPECT_EQ(checkBoxText, QStringLiteral("Do not show again"));
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(defaultButton, noButton);
}

TEST(ZORDoNotShowAgainMessageBox, ShowsItsTextAsPlainText) {
    ZORDoNotShowAgainMessageBox box(nullptr, QMessageBox::Information, s_title,
                                    QStringLiteral("<b>file</b>"));
    // The "<b>file</b>" text must not be read as rich text.
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    // Built without settings, the box has no check box.
    EXPECT_EQ(box.checkBox(), nullptr);
}

TEST_F(DoNotShowAgain, ATickThatCannotBeStoredIsToldNamingTheFile) {
    const std::string file = m_dir.file("settings.ini");
    // The file gets content first, so the test can show that it survives the failed write byte for
    // byte.
    TestSupport::writeFile(file, "[Notes]\nkept=1\n");
    auto settings = openSettings();
    QString told;
    std::unique_ptr<ModalAnswer> failure;
    BoxAnswer answer;
    answer.tick = true;
    answer.press = QMessageBox::No;
    answer.settings = settings.get();
    answer.modal = std::make_unique<ModalAnswer>([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        box->checkBox()->setChecked(true);
        // The next box is the one that says the tick did not hold.
        failure = std::make_unique<ModalAnswer>([&](QWidget* next) {
            told = qobject_cast<QMessageBox*>(next)->text();
            next->close();
        });
        box->button(QMessageBox::No)->click();
    });
    {
        // While `full` lives, writes to the settings file are capped, which the expected message
        // reports as too large; the cap ends with the block.
        const TestSupport::FileSizeLimit full(8);
        EXPECT_EQ(ZORDoNotShowAgainMessageBox::question(nullptr, settings.get(), s_title, s_text, {},
                                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
                  QMessageBox::No);
    }
    // The report names the file and the system's reason, and the file keeps its earlier contents.
    EXPECT_EQ(told, "File \"" + QString::fromStdString(file) + "\" was left unchanged: File too large.");
    EXPECT_EQ(TestSupport::readFile(file), "[Notes]\nkept=1\n");
}
