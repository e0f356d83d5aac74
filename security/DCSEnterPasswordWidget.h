#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ZAzuvUdi {

class DCSIPasswordVerifier;

// The password field (and, when a new password is chosen, its repeat field) with a live check on every
// edit: the tool tips and a red highlight show the outcome, and passwordVerified tells it to the owner.
class DCSEnterPasswordWidget : public QWidget {
    Q_OBJECT
public:
    explicit DCSEnterPasswordWidget(QWidget* parent = nullptr);

    QString getPassword() const;
    bool hasAcceptableInput() const { return m_verified; }

    void setPasswordLabelText(const QString& text);
    void setPasswordRepeatLabelText(const QString& text);
    void setPasswordToolTipText(const QString& text);
    void setPasswordRepeatToolTipText(const QString& text);
    void setInputMask(const QString& mask);
    void setCreateNewPassword(bool createNew);
    // Not owned; null removes the verifier.
    void setPasswordVerifier(const DCSIPasswordVerifier* verifier);

signals:
    void passwordEdited(QString password);
    void passwordVerified(bool valid);

protected slots:
    void checkPassword(const QString& pw);

private:
    QPalette highlightedRed(const QLineEdit* field) const;

    QLabel* m_passwordLabel;
    QLabel* m_passwordRepeatLabel;
    QLineEdit* m_password;
    QLineEdit* m_passwordRepeat;
    bool m_createNewPassword = false;
    bool m_verified = false;
    const DCSIPasswordVerifier* m_verifier = nullptr;
};

} // namespace ZAzuvUdi
