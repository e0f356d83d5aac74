/*
 * Builds the password entry widget: one field, plus a repeat field when a new password is made,
 * both held to a Qt-style input mask by a local validator that checks plain text position by
 * position. Each user edit and the mask, mode and verifier setters run checkPassword. It asks the
 * mask, then the optional verifier, then, for a new password, whether the two fields match. It
 * paints the outcome into tool tips and a red highlight and emits the verdict, which owners read
 * through passwordVerified or hasAcceptableInput.
 */
#include "security/DCSEnterPasswordWidget.h"

#include "security/DCSIPasswordVerifier.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QValidator>
#include <exception>
#include <iostream>
#include <vector>

namespace ZAzuvUdi {

namespace {
const QString s_strPasswordRule = QStringLiteral("The password must consist of 6-12 alphanumeric letters");
const QString s_strPasswordCorrect = QStringLiteral("Password correct");
const QString s_strPasswordIncorrect = QStringLiteral("Password incorrect");
// Six required alphanumerics (N) then six optional ones (n), which is the 6 to 12 of the rule
// text.
const QString s_strDefaultInputMask = QStringLiteral("NNNNNNnnnnnn");

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The rule of a Qt input mask, applied to plain text: the field shows only what was typed (one dot per
// character in password mode) and takes a click anywhere, where a masked field shows a blank for every
// position and leaves the caret where nothing can be typed. A character the mask does not allow at its
// place cannot be typed; the text is acceptable once every required position is filled.
class InputMaskValidator : public QValidator {
public:
    // Each mask character, literal or escaped character becomes one position carrying the case
    // mode in force, while case marks and the backslash take none. Example: ">AA-99" gives two
    // upper-case letters, a literal dash and two digits.
    InputMaskValidator(const QString& mask, QObject* parent) : QValidator(parent) {
        // A ";c" suffix only names the blank character, which plain text never shows.
        const qsizetype blank = mask.indexOf(u';');
        const QString rule = blank < 0 ? mask : mask.left(blank);
        Case letterCase = Case::AsTyped;
        bool escaped = false;
        for (const QChar c : rule) {
            if (!escaped && c == u'\\') {
                escaped = true;
                continue;
            }
            if (!escaped && (c == u'>' || c == u'<' || c == u'!')) {
                letterCase = c == u'>' ? Case::Upper : c == u'<' ? Case::Lower : Case::AsTyped;
                continue;
            }
            // A mask character after a backslash, such as "\9", is kept as a literal.
            const bool maskCharacter = !escaped && QStringLiteral("AaNnXx90DdHhBb#").contains(c);
            m_positions.push_back({maskCharacter ? c : QChar(), maskCharacter ? QChar() : c, letterCase});
            escaped = false;
        }
    }

    State validate(QString& input, int&) const override {
        // More characters than positions can never match.
        if (input.size() > static_cast<qsizetype>(m_positions.size()))
            return Invalid;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const Position& position = m_positions[static_cast<std::size_t>(i)];
            // Case is changed in place before the check, so an upper-case position admits a typed
            // lower-case letter.
            if (position.letterCase == Case::Upper)
                input[i] = input[i].toUpper();
            else if (position.letterCase == Case::Lower)
                input[i] = input[i].toLower();
            if (!position.admits(input[i]))
                return Invalid;
        }
        // Example with the default mask: "abc12" leaves the required sixth position empty and is
        // Intermediate, "abc123" is Acceptable, and "abc12!" is Invalid, so the '!' never gets
        // typed.
        for (std::size_t i = static_cast<std::size_t>(input.size()); i < m_positions.size(); ++i)
            if (m_positions[i].required())
                return Intermediate;
        return Acceptable;
    }

private:
    enum class Case { AsTyped, Upper, Lower };

    struct Position {
        QChar maskCharacter; // null for a literal
        QChar literal;
        Case letterCase;

        // Upper-case mask characters and "9" must be filled, literals must be typed.
        bool required() const {
            return maskCharacter.isNull() || maskCharacter.isUpper() || maskCharacter == u'9';
        }

        bool admits(QChar c) const {
            // A literal's mask character is null, and its Latin-1 value 0 selects the literal
            // case.
            switch (maskCharacter.toLatin1()) {
            case 0:
                return c == literal;
            case 'A':
            case 'a':
                return isAsciiLetter(c);
            case 'N':
            case 'n':
                return isAsciiLetter(c) || isAsciiDigit(c);
            case 'X':
            case 'x':
                return c.isPrint() && !c.isSpace();
            case '9':
            case '0':
                return isAsciiDigit(c);
            case 'D':
            case 'd':
                return isAsciiDigit(c) && c != u'0';
            case '#':
                return isAsciiDigit(c) || c == u'+' || c == u'-';
            case 'H':
            case 'h':
                return isAsciiDigit(c) || (c.toLower() >= u'a' && c.toLower() <= u'f');
            case 'B':
            case 'b':
                return c == u'0' || c == u'1';
            }
            return false;
        }
    };

    std::vector<Position> m_positions;
};

} // namespace

DCSEnterPasswordWidget::DCSEnterPasswordWidget(QWidget* parent)
    : QWidget(parent), m_passwordLabel(new QLabel(this)), m_passwordRepeatLabel(new QLabel(this)),
      m_password(new QLineEdit(this)), m_passwordRepeat(new QLineEdit(this)) {
    m_password->setObjectName(QStringLiteral("password"));
    m_passwordRepeat->setObjectName(QStringLiteral("passwordRepeat"));
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    m_passwordRepeatLabel->setObjectName(QStringLiteral("passwordRepeatLabel"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordRepeat->setEchoMode(QLineEdit::Password);
    m_passwordLabel->setWordWrap(true);
    m_passwordRepeatLabel->setWordWrap(true);

    // Both setters run a check, but the verdict that counts comes from the check in setInputMask
    // below, once the fields have their validators.
    setPasswordVerifier(nullptr);
    setCreateNewPassword(false);

    setPasswordLabelText(QStringLiteral("Enter password:"));
    setPasswordRepeatLabelText(QStringLiteral("Repeat password:"));
    setPasswordToolTipText(s_strPasswordRule);
    setPasswordRepeatToolTipText(QStringLiteral("Repeat password"));
    setInputMask(s_strDefaultInputMask);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_passwordLabel);
    layout->addWidget(m_password);
    layout->addSpacing(10);
    layout->addWidget(m_passwordRepeatLabel);
    layout->addWidget(m_passwordRepeat);

    // Whoever gives the widget the focus puts the caret in the password field.
    setFocusProxy(m_password);

    // textEdited fires only on the user's edits, not on programmatic setText, which is why the
    // setters below run the check themselves.
    connect(m_password, &QLineEdit::textEdited, this, &DCSEnterPasswordWidget::checkPassword);
    connect(m_passwordRepeat, &QLineEdit::textEdited, this, &DCSEnterPasswordWidget::checkPassword);
}

QString DCSEnterPasswordWidget::getPassword() const {
    return m_password->text();
}

void DCSEnterPasswordWidget::setPasswordLabelText(const QString& text) {
    m_passwordLabel->setText(text);
}

void DCSEnterPasswordWidget::setPasswordRepeatLabelText(const QString& text) {
    m_passwordRepeatLabel->setText(text);
}

void DCSEnterPasswordWidget::setPasswordToolTipText(const QString& text) {
    m_passwordLabel->setToolTip(text);
    m_password->setToolTip(text);
}

void DCSEnterPasswordWidget::setPasswordRepeatToolTipText(const QString& text) {
    m_passwordRepeatLabel->setToolTip(text);
    m_passwordRepeat->setToolTip(text);
}

void DCSEnterPasswordWidget::setInputMask(const QString& mask) {
    // An empty mask, as for a line edit, lifts every rule.
    for (QLineEdit* field : {m_password, m_passwordRepeat}) {
        // The new validator is installed before the old one is deleted, so the field never holds a
        // deleted validator.
        QValidator* previous = const_cast<QValidator*>(field->validator());
        // The new validator is parented to the field, so it is freed with it.
        field->setValidator(mask.isEmpty() ? nullptr : new InputMaskValidator(mask, field));
        delete previous;
    }
    checkPassword(QString());
}

void DCSEnterPasswordWidget::setCreateNewPassword(bool createNew) {
    m_passwordRepeatLabel->setVisible(createNew);
    m_passwordRepeat->setVisible(createNew);
    m_createNewPassword = createNew;
    checkPassword(QString());
}

void DCSEnterPasswordWidget::setPasswordVerifier(const DCSIPasswordVerifier* verifier) {
    m_verifier = verifier;
    // Passes the current text, so a verifier set after typing judges what is already there.
    checkPassword(m_password->text());
}

QPalette DCSEnterPasswordWidget::highlightedRed(const QLineEdit* field) const {
    QPalette palette = field->palette();
    // Only the Highlight role turns red, so the colour shows on selected text; the rest of the
    // field's palette is kept.
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(QStringLiteral("red"))));
    return palette;
}

void DCSEnterPasswordWidget::checkPassword(const QString& pw) {
    // The mask must accept the text first; the verifier is asked only about text that has the
    // right shape.
    bool valid = m_password->hasAcceptableInput();
    if (valid && m_verifier) {
        // A verifier that fails in any way just means "not right"; nothing may leave this slot.
        try {
            valid = m_verifier->verify(pw.toStdString());
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            valid = false;
        }
    }

    // When a verifier checks an existing password, the tool tip reports the verdict; otherwise it
    // keeps showing the rule.
    const bool checksKey = m_verifier && !m_createNewPassword;
    const QString toolTip =
        checksKey ? (valid ? s_strPasswordCorrect : s_strPasswordIncorrect) : s_strPasswordRule;
    m_passwordLabel->setToolTip(toolTip);
    m_password->setToolTip(toolTip);
    // A valid field goes back to the widget's own palette.
    m_password->setPalette(valid ? palette() : highlightedRed(m_password));

    bool repeatOk = true;
    if (m_createNewPassword) {
        // The repeat matches only if the first field is also valid, so an identical but malformed
        // pair still fails.
        repeatOk = valid && m_password->text() == m_passwordRepeat->text();
        m_passwordRepeat->setPalette(repeatOk ? palette() : highlightedRed(m_passwordRepeat));
    }

    // Stored for hasAcceptableInput, and both signals fire on every check, even when nothing
    // changed.
    m_verified = valid && repeatOk;
    emit passwordEdited(m_password->text());
    emit passwordVerified(m_verified);
}

} // namespace ZAzuvUdi
