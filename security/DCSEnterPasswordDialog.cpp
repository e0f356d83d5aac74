/*
 * Builds the modal password dialog, stacking an explanatory label, the password widget, a save
 * check box and the Cancel and OK buttons from top to bottom. The OK button follows the widget's
 * passwordVerified signal. The getters pass the widget's password and the check box state straight
 * through to the caller.
 */
#include "security/DCSEnterPasswordDialog.h"

#include "security/DCSEnterPasswordWidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZAzuvUdi {

DCSEnterPasswordDialog::DCSEnterPasswordDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setWindowTitle(QCoreApplication::applicationName());
    setMinimumWidth(300);

    // Made in the order of the dialog from top to bottom, which is the order Tab walks.
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setWordWrap(true);
    m_passwordWidget = new DCSEnterPasswordWidget(this);
    m_saveCheckBox = new QCheckBox(
        QStringLiteral("Save password (Password will be encrypted and saved on this computer.)"), this);
    m_saveCheckBox->setObjectName(QStringLiteral("save"));
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setFixedWidth(100);
    m_okButton->setDefault(true);
    // Disabled until the widget reports a passing check; the widget's own constructor checks
    // before the connection below exists, so that first verdict never reaches this button.
    m_okButton->setEnabled(false);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(m_okButton);
    // accept() ends exec() with Accepted, which is the only outcome the prompt treats as an
    // answer.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* checkBoxRow = new QHBoxLayout;
    checkBoxRow->addWidget(m_saveCheckBox);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addSpacing(10);
    layout->addWidget(m_passwordWidget);
    layout->addSpacing(10);
    layout->addLayout(checkBoxRow);
    layout->addSpacing(20);
    layout->addLayout(buttonRow);

    // Each check's verdict goes straight into setEnabled, so the prompt's later
    // setPasswordVerifier or setCreateNewPassword call sets the first real state of OK.
    connect(m_passwordWidget, &DCSEnterPasswordWidget::passwordVerified, m_okButton,
            &QPushButton::setEnabled);

    // The keyboard starts in the password field, so typing goes there and Return to OK, not Cancel.
    m_passwordWidget->setFocus();
}

void DCSEnterPasswordDialog::setLabelText(const QString& text) {
    // Hiding the empty label removes its row from the layout.
    m_label->setVisible(!text.isEmpty());
    m_label->setText(text);
}

void DCSEnterPasswordDialog::setCheckBoxLabelText(const QString& text) {
    m_saveCheckBox->setText(text);
}

QString DCSEnterPasswordDialog::getPassword() const {
    return m_passwordWidget->getPassword();
}

bool DCSEnterPasswordDialog::isChecked() const {
    return m_saveCheckBox->isChecked();
}

} // namespace ZAzuvUdi
