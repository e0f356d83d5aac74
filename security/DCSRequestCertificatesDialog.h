#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace Hux::Tools {
class ZORSingleActionButtonGuard;
}

namespace ZAzuvUdi {

class DCSEnterPasswordWidget;
class DCSRequestCertificatesModel;

// Completes a certificate request with what only the user knows (licensee name, company URL, a new
// password), has the model encrypt it, shows the encrypted text for copying and hands it to the e-mail
// program. The dialog owns its model. Sending is possible only for an encryption of the inputs as they
// stand; it never accepts, so exec() returns Rejected.
class DCSRequestCertificatesDialog : public QDialog {
    Q_OBJECT
public:
    // "e.g. " and an example domain, exactly as long as the URL field allows.
    static const QString s_strUrlExample;

    explicit DCSRequestCertificatesDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~DCSRequestCertificatesDialog() override;

    // Takes ownership; a model held before is deleted.
    void setModel(DCSRequestCertificatesModel* model);
    DCSRequestCertificatesModel* getModel() const { return m_model; }
    // An empty text hides the explanation.
    void setLabelText(const QString& text);
    DCSEnterPasswordWidget* getEnterPasswordWidget() const { return m_passwordWidget; }
    std::string getEncryptedMessage() const;

protected:
    bool hasAcceptableInput() const;

protected slots:
    void sendRequest();
    void invalidate();
    void encrypt();

private:
    void showRefusal(const QString& text);

    DCSEnterPasswordWidget* m_passwordWidget;
    DCSRequestCertificatesModel* m_model = nullptr;
    QLabel* m_explanationLabel;
    QLabel* m_urlLabel;
    QLabel* m_licenseeLabel;
    QTextEdit* m_requestView;
    QLineEdit* m_urlField;
    QLineEdit* m_licenseeField;
    QPushButton* m_encryptButton;
    QPushButton* m_sendButton;
    Hux::Tools::ZORSingleActionButtonGuard* m_sendGuard;
};

} // namespace ZAzuvUdi
