/*
 * Collects the three inputs that only the user knows (licensee name, company URL, new password),
 * passes them to the owned model for encryption, shows the result and asks the model to send it by
 * e-mail. Any user edit calls invalidate, which clears the shown request, disables Send and
 * enables Encrypt only when hasAcceptableInput passes. Encrypt copies the inputs into the model
 * and enables Send only when every step succeeds. The model's refusals travel as exceptions to the
 * slot's catch and appear as a critical message box. setModel must be called before encrypt can
 * succeed.
 */
#include "security/DCSRequestCertificatesDialog.h"

#include "foundation/ZORException.h"
#include "foundation/ZORSingleActionButtonGuard.h"
#include "security/DCSEnterPasswordWidget.h"
#include "security/DCSRequestCertificatesModel.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>

namespace ZAzuvUdi {

// The 5 characters of "e.g. " plus 21 of the domain make 26, which equals MaxSizeURL, so setText
// does not truncate the pre-filled text; hasAcceptableInput refuses it while it stands unchanged.
const QString DCSRequestCertificatesDialog::s_strUrlExample = QStringLiteral("e.g. screening.example.com");

namespace {

// Shown until setLabelText replaces it; an empty replacement hides the label.
const QString s_strDefaultExplanation = QStringLiteral(
    "Here you can request your server certificate set from Wendelmark support.\n\nThe certificates will "
    "state your URL and contain your unique public encryption key that content owners will need when they "
    "issue a Key Delivery Message (KDM) to you. As the certificates will be tied to your system, your system "
    "hash will be automatically included in the encrypted request. Please enter the licensee's name, company "
    "URL and a new password to protect your certificates. The licensee's name is only required to match it "
    "to the system hash. It will not be mentioned within the certificates.The password will be prompted "
    "everytime a KDM needs to be decrypted. Please be aware that without the password, you will no longer "
    "be able to access encrypted packages, even if you have valid KDMs.");

// A refusal of the model, written to the error stream and raised as the slot's failure.
void failWith(const std::string& message) {
    // The lambda in encrypt relies on this call not returning, since the rest of the chain must
    // stop at the first refusal.
    Hux::throwError(message);
}

} // namespace

DCSRequestCertificatesDialog::DCSRequestCertificatesDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setWindowTitle(QCoreApplication::applicationName());
    setMinimumWidth(400);

    m_sendButton = new QPushButton(QStringLiteral("Send request!"), this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setToolTip(
        QStringLiteral("Open local email-client and send request to Wendelmark support."));
    // Send is the default button, but it stays disabled until an encryption succeeds, so Return
    // does nothing before then.
    m_sendButton->setDefault(true);
    m_sendButton->setEnabled(false);
    // sendRequest asks this guard whether a click may act before it contacts the model.
    m_sendGuard = new Hux::Tools::ZORSingleActionButtonGuard(m_sendButton);
    connect(m_sendButton, &QPushButton::clicked, this, &DCSRequestCertificatesDialog::sendRequest);

    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_encryptButton = new QPushButton(QStringLiteral("Encrypt!"), this);
    m_encryptButton->setObjectName(QStringLiteral("encryptButton"));
    m_encryptButton->setEnabled(false);
    // Only the send button may react to Return.
    m_encryptButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(m_encryptButton, &QPushButton::clicked, this, &DCSRequestCertificatesDialog::encrypt);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_encryptButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(m_sendButton);

    m_explanationLabel = new QLabel(s_strDefaultExplanation, this);
    m_explanationLabel->setObjectName(QStringLiteral("explanationLabel"));
    m_explanationLabel->setWordWrap(true);

    m_licenseeLabel = new QLabel(QStringLiteral("Enter licensee's name"), this);
    m_licenseeField = new QLineEdit(this);
    m_licenseeField->setObjectName(QStringLiteral("licenseeField"));
    // The field counts characters while the model counts UTF-8 bytes, so a name with non-ASCII
    // letters can still be refused by the model below this limit.
    m_licenseeField->setMaxLength(DCSRequestCertificatesModel::MaxSizeLicenseeName);
    m_urlLabel = new QLabel(QStringLiteral("Enter your company's URL (without www)"), this);
    m_urlField = new QLineEdit(this);
    m_urlField->setObjectName(QStringLiteral("urlField"));
    m_urlField->setMaxLength(DCSRequestCertificatesModel::MaxSizeURL);
    m_urlField->setText(s_strUrlExample);

    m_passwordWidget = new DCSEnterPasswordWidget(this);
    m_passwordWidget->setCreateNewPassword(true);
    // The layout pointer is checked for null because the widget's internals are not set here; zero
    // margins line the password inputs up with the fields above.
    if (m_passwordWidget->layout())
        m_passwordWidget->layout()->setContentsMargins(0, 0, 0, 0);

    auto* inputBox = new QGroupBox(QStringLiteral("User Input"), this);
    auto* inputLayout = new QVBoxLayout(inputBox);
    inputLayout->addWidget(m_licenseeLabel);
    inputLayout->addWidget(m_licenseeField);
    inputLayout->addSpacing(10);
    inputLayout->addWidget(m_urlLabel);
    inputLayout->addWidget(m_urlField);
    inputLayout->addSpacing(10);
    inputLayout->addWidget(m_passwordWidget);

    auto* requestBox = new QGroupBox(QStringLiteral("Encrypted Request"), this);
    auto* requestLayout = new QVBoxLayout(requestBox);
    m_requestView = new QTextEdit(requestBox);
    m_requestView->setObjectName(QStringLiteral("requestView"));
    // Read-only plain text, because getEncryptedMessage reads the request back from this view.
    m_requestView->setReadOnly(true);
    m_requestView->setAcceptRichText(false);
    requestLayout->addWidget(m_requestView);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_explanationLabel);
    layout->addSpacing(10);
    layout->addWidget(inputBox);
    layout->addSpacing(10);
    layout->addWidget(requestBox);
    layout->addSpacing(20);
    layout->addLayout(buttonRow);

    // The keyboard starts in the first input, not on Cancel, and Tab walks the inputs before the buttons.
    QWidget::setTabOrder(m_requestView, m_encryptButton);
    QWidget::setTabOrder(m_encryptButton, cancelButton);
    QWidget::setTabOrder(cancelButton, m_sendButton);
    m_licenseeField->setFocus();

    // textEdited fires only on user edits, not on setText, so the pre-filled example does not
    // trigger invalidate and Encrypt stays disabled until the first edit.
    connect(m_passwordWidget, &DCSEnterPasswordWidget::passwordEdited, this,
            &DCSRequestCertificatesDialog::invalidate);
    connect(m_licenseeField, &QLineEdit::textEdited, this, &DCSRequestCertificatesDialog::invalidate);
    connect(m_urlField, &QLineEdit::textEdited, this, &DCSRequestCertificatesDialog::invalidate);
}

DCSRequestCertificatesDialog::~DCSRequestCertificatesDialog() {
    // The dialog owns the model; deleting a null model does nothing.
    delete m_model;
}

void DCSRequestCertificatesDialog::setModel(DCSRequestCertificatesModel* model) {
    // Passing the model already held must not delete it.
    if (model == m_model)
        return;
    delete m_model;
    m_model = model;
}

void DCSRequestCertificatesDialog::setLabelText(const QString& text) {
    m_explanationLabel->setVisible(!text.isEmpty());
    m_explanationLabel->setText(text);
}

std::string DCSRequestCertificatesDialog::getEncryptedMessage() const {
    // Returns the shown text, which is empty after any edit or failed encryption even when the
    // model still holds an older message.
    return m_requestView->toPlainText().toStdString();
}

bool DCSRequestCertificatesDialog::hasAcceptableInput() const {
    // The field-level check plus minimum lengths: a URL needs at least 5 characters (for example
    // "ab.de") and a licensee name at least 2.
    if (!m_urlField->hasAcceptableInput() || m_urlField->text().size() < 5)
        return false;
    if (m_urlField->text() == s_strUrlExample)
        return false;
    if (!m_licenseeField->hasAcceptableInput() || m_licenseeField->text().size() < 2)
        return false;
    return m_passwordWidget->hasAcceptableInput();
}

void DCSRequestCertificatesDialog::invalidate() {
    // Clearing the view and disabling Send on every edit keeps a shown request always matching the
    // current inputs.
    m_requestView->clear();
    m_sendButton->setEnabled(false);
    m_encryptButton->setEnabled(hasAcceptableInput());
}

void DCSRequestCertificatesDialog::encrypt() {
    // Sending is allowed only once this encryption succeeded, so a refusal can never leave an older
    // request ready to go out with inputs that no longer match.
    m_encryptButton->setEnabled(false);
    // Encrypt stays disabled after success or failure, until the next edit runs invalidate again.
    m_sendButton->setEnabled(false);
    m_requestView->clear();
    try {
        if (!m_model)
            failWith("Set Model first");
        // Turns a model refusal into a throw, so the first refusing setter ends the chain; fields
        // set before it keep their new values in the model.
        const auto check = [](const Hux::ZORRetVal& result) {
            if (result.isError())
                failWith(result.getMessage());
        };
        check(m_model->setUrl(m_urlField->text().toStdString()));
        check(m_model->setLicenseeName(m_licenseeField->text().toStdString()));
        check(m_model->setUserPassword(m_passwordWidget->getPassword().toStdString()));
        // The model also needs the system hash, application data, usage, prefix and public key set
        // by whoever created it; validate names the first one missing.
        check(m_model->encrypt());
        m_requestView->setPlainText(QString::fromStdString(m_model->getEncryptedMessage()));
        // Send is enabled only here, after the view holds the new request.
        m_sendButton->setEnabled(true);
    } catch (const std::exception& e) {
        showRefusal(QString::fromStdString(e.what()));
    }
}

void DCSRequestCertificatesDialog::sendRequest() {
    try {
        // The later clicks of a double-click would hand the same request to the mail program again.
        if (!m_model || !m_sendGuard->takesClick())
            return;
        // The model checks its e-mail address and its fields, then opens a "mailto:" link with the
        // desktop's mail program.
        const Hux::ZORRetVal result = m_model->sendRequestByEmail();
        // A failure, such as no mail program being configured, is shown as a warning, and the
        // dialog stays open so the text can be copied.
        if (result.isError()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromStdString(result.getMessage()),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
    } catch (const std::exception& e) {
        showRefusal(QString::fromStdString(e.what()));
    }
}

void DCSRequestCertificatesDialog::showRefusal(const QString& text) {
    // Plain-text format, so model messages containing markup-like characters are shown as written.
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace ZAzuvUdi
