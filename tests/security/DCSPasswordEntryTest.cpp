#include "security/DCSDialogPasswordPrompt.h"
#include "security/DCSEnterPasswordDialog.h"
#include "security/DCSEnterPasswordWidget.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPrivateKeyPasswordVerifier.h"
#include "security/DCSUserPassword.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetTestTools.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace ZAzuvUdi;

namespace {

using TestSupport::child;
using TestSupport::typeInto;

const QString s_rule = "The password must consist of 6-12 alphanumeric letters";

bool isRed(const QLineEdit* field) {
    return field->palette().color(QPalette::Active, QPalette::Highlight) == QColor(Qt::red) &&
           field->palette().color(QPalette::Inactive, QPalette::Highlight) == QColor(Qt::red);
}

// A key file whose pass phrase is the crypted form of a known password, as a key-pair set stores it.
class KeyFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TestSupport::TempDir;
        s_keyFile = s_dir->file("own.privkey.pem");
        DCSUserPassword password;
        password.setUserPassword("right123");
        DCSPrivateKey key;
        key.save(s_keyFile, password.getCryptedPassword());
    }
    static void TearDownTestSuite() { delete s_dir; }

    static TestSupport::TempDir* s_dir;
    static std::string s_keyFile;
};

TestSupport::TempDir* KeyFile::s_dir = nullptr;
std::string KeyFile::s_keyFile;

} // namespace

TEST(DCSEnterPasswordWidget, InputMaskDecidesWithoutVerifier) {
    DCSEnterPasswordWidget widget;
    auto* field = child<QLineEdit>(&widget, "password");
    EXPECT_TRUE(child<QLineEdit>(&widget, "passwordRepeat")->isHidden());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(widget.hasAcceptableInput());

    struct Case {
        QString typed;
        bool acceptable;
    } cases[] = {{"abc12", false},
                 {"", false},
                 {"abc123", true},
                 {"abcdef123456", true},
                 {"abc!12", false} /* "!" cannot be typed */,
                 {"abcdef1234567", true} /* cut at 12 */};
    for (const auto& c : cases) {
        QSignalSpy verified(&widget, &DCSEnterPasswordWidget::passwordVerified);
        typeInto(field, c.typed);
        ASSERT_FALSE(verified.isEmpty());
        EXPECT_EQ(verified.last().at(0).toBool(), c.acceptable) << c.typed.toStdString();
        EXPECT_EQ(widget.hasAcceptableInput(), c.acceptable);
        EXPECT_EQ(isRed(field), !c.acceptable) << c.typed.toStdString();
        EXPECT_EQ(field->toolTip(), s_rule);
        EXPECT_EQ(child<QLabel>(&widget, "passwordLabel")->toolTip(), s_rule);
    }
    EXPECT_EQ(widget.getPassword(), "abcdef123456");
}

TEST_F(KeyFile, VerifierChecksEveryKeystrokeAgainstTheKey) {
    DCSUserPassword tried;
    DCSPrivateKeyPasswordVerifier verifier(s_keyFile, &tried);
    EXPECT_EQ(verifier.getOriginalPath(), s_keyFile);

    DCSEnterPasswordDialog dialog;
    dialog.getEnterPasswordWidget()->setPasswordVerifier(&verifier);
    dialog.show();
    auto* field = child<QLineEdit>(&dialog, "password");
    auto* ok = child<QPushButton>(&dialog, "ok");

    typeInto(field, "wrong123");
    EXPECT_EQ(field->toolTip(), "Password incorrect");
    EXPECT_TRUE(isRed(field));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(tried.getUserPassword(), "wrong123");

    // Too short for the mask: the key is not even tried, and it still reads as incorrect.
    typeInto(field, "right");
    EXPECT_EQ(field->toolTip(), "Password incorrect");
    EXPECT_FALSE(ok->isEnabled());

    typeInto(field, "right123");
    EXPECT_EQ(field->toolTip(), "Password correct");
    EXPECT_FALSE(isRed(field));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(tried.getUserPassword(), "right123");

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getPassword(), "right123");
}

TEST_F(KeyFile, MissingKeyFileMakesEveryPasswordIncorrect) {
    DCSUserPassword tried;
    DCSPrivateKeyPasswordVerifier verifier(s_dir->file("absent.privkey.pem"), &tried);
    EXPECT_FALSE(verifier.verify("right123"));
}

TEST(DCSEnterPasswordWidget, NewPasswordMustBeRepeated) {
    DCSEnterPasswordWidget widget;
    widget.setCreateNewPassword(true);
    auto* field = child<QLineEdit>(&widget, "password");
    auto* repeat = child<QLineEdit>(&widget, "passwordRepeat");
    EXPECT_FALSE(repeat->isHidden());
    EXPECT_FALSE(child<QLabel>(&widget, "passwordRepeatLabel")->isHidden());

    struct Case {
        QString password, repeat;
        bool passwordRed, repeatRed, verified;
    } cases[] = {
        {"secret12", "Secret12", false, true, false},
        {"abc", "abc", true, true, false},
        {"secret12", "secret12", false, false, true},
    };
    for (const auto& c : cases) {
        typeInto(field, c.password);
        typeInto(repeat, c.repeat);
        EXPECT_EQ(isRed(field), c.passwordRed) << c.password.toStdString() << "/" << c.repeat.toStdString();
        EXPECT_EQ(isRed(repeat), c.repeatRed) << c.password.toStdString() << "/" << c.repeat.toStdString();
        EXPECT_EQ(widget.hasAcceptableInput(), c.verified);
        EXPECT_EQ(field->toolTip(), s_rule);
    }
}

TEST(DCSEnterPasswordDialog, LabelAndReturnKey) {
    DCSEnterPasswordDialog dialog;
    dialog.setLabelText("");
    EXPECT_TRUE(child<QLabel>(&dialog, "label")->isHidden());
    dialog.setLabelText("Why we ask");
    EXPECT_FALSE(child<QLabel>(&dialog, "label")->isHidden());
    EXPECT_EQ(child<QLabel>(&dialog, "label")->text(), "Why we ask");
    EXPECT_FALSE(dialog.isChecked());

    dialog.show();
    auto* field = child<QLineEdit>(&dialog, "password");
    typeInto(field, "abc");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    typeInto(field, "abcdef");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The mask keeps its meaning: what it does not allow at a place cannot be typed there, and the text is
// acceptable once every required place is filled.
TEST(DCSEnterPasswordWidget, InputMaskRuleAppliesToWhatIsTyped) {
    struct Case {
        QString mask, typed, shown;
        bool acceptable;
    } cases[] = {
        {"NNNNNNnnnnnn", "ab!c 12d", "abc12d", true},
        {"NNNNNNnnnnnn", QString::fromUtf8("\u00e4bcdef1"), "bcdef1", true},
        {">AA-99", "ab-12", "AB-12", true},
        {">AA-99", "ab1", "AB", false},
        {"", "any text!", "any text!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.mask + " / " + c.typed).toStdString());
        DCSEnterPasswordWidget widget;
        widget.setInputMask(c.mask);
        auto* field = child<QLineEdit>(&widget, "password");
        typeInto(field, c.typed);
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(widget.hasAcceptableInput(), c.acceptable);
    }
}

// What a person sees and does: the empty field shows nothing, every character one dot, and a click to
// the right of the dots still lets them type.
TEST(DCSEnterPasswordWidget, FieldShowsWhatWasTypedAndTakesAClickAnywhere) {
    DCSEnterPasswordDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* field = child<QLineEdit>(&dialog, "password");
    EXPECT_TRUE(field->displayText().isEmpty());
    EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isDefault());

    const QPoint rightEnd(field->width() - 6, field->height() / 2);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, rightEnd);
    QTest::keyClicks(field, "abc");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(field->displayText().size(), 3);
    EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());

    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, rightEnd);
    QTest::keyClicks(field, "123");
    EXPECT_EQ(field->text(), "abc123");
    EXPECT_EQ(field->displayText().size(), 6);
    EXPECT_TRUE(child<QPushButton>(&dialog, "ok")->isEnabled());
}

// The first-start question (a new password) and the question for the own key's password, answered with
// the keyboard alone from where the dialog puts it. Neither a blank nor Return cancels on the way, and the
// wrong passwords tried while the right one is typed ("right1", "right12") say nothing on standard error.
TEST_F(KeyFile, APersonAnswersBothPromptsFromTheInitialFocus) {
    DCSUserPassword tried;
    DCSPrivateKeyPasswordVerifier verifier(s_keyFile, &tried);
    struct Case {
        const char* name;
        bool createNew;
        QStringList fields; // typed in turn, Tab between them
        std::string expected;
    } cases[] = {
        {"first start", true, {"newpass1", "newpass1"}, "newpass1"},
        {"own key", false, {"right123"}, "right123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stayedOpen = false;
        QString initialFocus;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<DCSEnterPasswordDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Whatever fails below, the prompt must not wait for ever.
            const auto closeLeftOpen = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();
            });
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            initialFocus = focus->objectName();
            if (auto* field = qobject_cast<QLineEdit*>(focus)) {
                EXPECT_TRUE(field->displayText().isEmpty());
            }
            QTest::keyClick(focus, Qt::Key_Space);
            QTest::keyClick(focus, Qt::Key_Return);
            stayedOpen = dialog->isVisible();
            ASSERT_TRUE(stayedOpen);
            for (qsizetype i = 0; i < c.fields.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClicks(QApplication::focusWidget(), c.fields[i]);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        DCSDialogPasswordPrompt prompt;
        std::string password;
        bool save = true;
        std::ostringstream said;
        std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
        const bool accepted = c.createNew ? prompt.createPassword(nullptr, "Choose one", password, save)
                                          : prompt.queryPassword(nullptr, "Yours", &verifier, password, save);
        std::cerr.rdbuf(standardError);
        EXPECT_EQ(said.str(), "");
        EXPECT_EQ(initialFocus, "password");
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(password, c.expected);
        EXPECT_FALSE(save);
    }
}

TEST(DCSDialogPasswordPrompt, CreateReturnsTheTypedPasswordOrNothing) {
    DCSDialogPasswordPrompt prompt;
    std::string password = "untouched";
    bool save = false;

    // The user types a new password twice, ticks "save" and presses OK.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<DCSEnterPasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(child<QLabel>(dialog, "label")->text(), "Choose one");
        typeInto(child<QLineEdit>(dialog, "password"), "newpass1");
        typeInto(child<QLineEdit>(dialog, "passwordRepeat"), "newpass1");
        child<QCheckBox>(dialog, "save")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    });
    EXPECT_TRUE(prompt.createPassword(nullptr, "Choose one", password, save));
    EXPECT_EQ(password, "newpass1");
    EXPECT_TRUE(save);

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<DCSEnterPasswordDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        typeInto(child<QLineEdit>(dialog, "password"), "other123");
        QTest::mouseClick(child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(prompt.createPassword(nullptr, "Choose one", password, save));
    EXPECT_EQ(password, "newpass1");
}
