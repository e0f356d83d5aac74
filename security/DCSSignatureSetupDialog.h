#pragma once

#include "foundation/ZORRetVal.h"
#include "foundation/ZORSettingsFile.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;
class QShowEvent;

namespace Hux::Tools {
class ZORLineEdit;
}

namespace ZAzuvUdi {

class DCSCertificate;
class DCSCertificateChain;
class DCSSignerCertificateSet;

// How KDMs are signed: the signer's leaf certificate, private-key file and password, whether the
// password is stored, and the certificate chain files. Reads and writes the settings group "Signature",
// from which the engine takes its signer defaults, and stores nothing that fails the signer check.
class DCSSignatureSetupDialog : public QDialog {
    Q_OBJECT
public:
    DCSSignatureSetupDialog(QSettings* settings, QWidget* parent, const bool& showSignatureEnabled,
                            const bool& showRequestAndImport);
    ~DCSSignatureSetupDialog() override;

    void loadSettings();

    QString getSignerCertificateFile() const;
    QString getSignerPrivateKeyFile() const;
    // The pass phrase that opened the key at the last check (typed or its stored form), for the engine.
    QString getSignerPrivateKeyPassword() const { return m_signerPrivateKeyPassword; }
    QStringList getSignerCertificateChain() const;

    void setSignerCertificateFile(const QString& path);
    void setSignerPrivateKeyFile(const QString& path);
    void setSignerPrivateKeyPassword(const QString& password);
    void setSignerCertificateChain(const QStringList& paths);
    void setSavePasswordChecked(bool checked);
    void setSignatureEnabled(bool enabled);

    // Keeps the signer-set parameters and makes the signer-set helper from them.
    void setCertificateSetParameters(QString signerFolder, QString settingsRootFolder, QString setName,
                                     QString commonNameRole, QString commonNameApplication,
                                     QString issuerCommonName, QString systemHash, QString supportEmail,
                                     QString applicationName, QString applicationVersion, int programId,
                                     int programVersionId, QString requestPublicKey);
    DCSSignerCertificateSet* getSignerCertificateSet() const { return m_signerSet.get(); }

    // Whether the settings can sign; a failure is shown in a message box while the dialog is visible.
    Hux::ZORRetVal checkSignature();
    // Whether the key file opens with the password field's text and fits the certificate (when given).
    Hux::ZORRetVal checkSignerPrivateKey(const DCSCertificate* certificate);

    // accept() with its outcome: the failed check (nothing written, dialog kept open) or success.
    Hux::ZORRetVal acceptSettings();

public slots:
    void addSignCert();
    void addSignKey();
    void addSignCertChain();
    void removeSignCertChain();
    Hux::ZORRetVal sendRequestSignerCertificateSet();
    void sendImportSignerCertificateSet();
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct State {
        QString certificateFile;
        QString privateKeyFile;
        QString password;
        QStringList chain;
        bool savePassword = false;
        bool enabled = false;
        QString signerPrivateKeyPassword;
    };

    void storeState();
    void restoreState();
    bool signingEnabled() const;
    QString setting(const QString& key) const;
    // Shows the path, marked when no file stands there; getSignerCertificateChain() gives it unmarked.
    void insertChainItem(int row, const QString& path);
    void writeSetting(const QString& key, const QString& value);
    QString loadCertificate(const QString& caption, const QString& startKey, bool needLeaf);
    void showCritical(QWidget* parent, const QString& title, const QString& text, const QString& detail);
    // A failed settings write that the user asked for: on standard error, and in a box while shown.
    void showSettingsFailure(const Hux::ZORRetVal& written, const QString& inForce);
    // The keys of the group "Signature" that differ from when the dialog was opened, one a line.
    QString settingsInForce() const;

    QSettings* m_settings;
    Hux::Tools::ZORLineEdit* m_certificateEdit;
    Hux::Tools::ZORLineEdit* m_privateKeyEdit;
    QLineEdit* m_passwordEdit;
    QListWidget* m_chainList;
    QCheckBox* m_savePasswordCheckBox;
    QPushButton* m_certificateButton;
    QPushButton* m_privateKeyButton;
    QPushButton* m_addChainButton;
    QPushButton* m_removeChainButton;
    // Shown at the end of a file field while no file stands at its path.
    QAction* m_certificateMissing;
    QAction* m_privateKeyMissing;
    std::unique_ptr<DCSCertificateChain> m_workingChain;
    QGroupBox* m_enabledBox = nullptr;
    std::unique_ptr<DCSSignerCertificateSet> m_signerSet;
    State m_state;
    // The group "Signature" as the file spelled it when the dialog was opened, for Cancel.
    std::optional<Hux::Tools::ZORSettingsFile::Spellings> m_openedWith;
    QString m_signerPrivateKeyPassword;
    // The stored password as the file holds it and as the field showed it: kept as written while the
    // field still shows it, since a plain password there would otherwise be replaced by its save form.
    QString m_passwordAsStored;
    QString m_passwordShown;

    QString m_signerFolder;
    QString m_settingsRootFolder;
    QString m_setName;
    QString m_commonNameRole;
    QString m_commonNameApplication;
    QString m_issuerCommonName;
    QString m_systemHash;
    QString m_supportEmail;
    QString m_applicationName;
    QString m_applicationVersion;
    int m_programId = 0;
    int m_programVersionId = 0;
    QString m_requestPublicKey;
};

} // namespace ZAzuvUdi
