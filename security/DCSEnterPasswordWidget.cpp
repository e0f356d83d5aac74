#include "security/DCSEnterPasswordWidget.h"

#include "security/DCSIPasswordVerifier.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>
#include <iostream>

namespace ZAzuvUdi {

namespace {
const QString s_strPasswordRule = QStringLiteral("The password must consist of 6-12 alphanumeric letters");
const QString s_strPasswordCorrect = QStringLiteral("Password correct");
const QString s_strPasswordIncorrect = QStringLiteral("Password incorrect");
const QString s_strDefaultInputMask = QStringLiteral("NNNNNNnnnnnn");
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
    m_password->setInputMask(mask);
    m_passwordRepeat->setInputMask(mask);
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
    checkPassword(m_password->text());
}

QPalette DCSEnterPasswordWidget::highlightedRed(const QLineEdit* field) const {
    QPalette palette = field->palette();
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(QStringLiteral("red"))));
    return palette;
}

void DCSEnterPasswordWidget::checkPassword(const QString& pw) {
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

    const bool checksKey = m_verifier && !m_createNewPassword;
    const QString toolTip =
        checksKey ? (valid ? s_strPasswordCorrect : s_strPasswordIncorrect) : s_strPasswordRule;
    m_passwordLabel->setToolTip(toolTip);
    m_password->setToolTip(toolTip);
    m_password->setPalette(valid ? palette() : highlightedRed(m_password));

    bool repeatOk = true;
    if (m_createNewPassword) {
        repeatOk = valid && m_password->text() == m_passwordRepeat->text();
        m_passwordRepeat->setPalette(repeatOk ? palette() : highlightedRed(m_passwordRepeat));
    }

    m_verified = valid && repeatOk;
    emit passwordEdited(m_password->text());
    emit passwordVerified(m_verified);
}

} // namespace ZAzuvUdi
