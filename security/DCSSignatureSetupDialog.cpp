/*
 * Runs a dialog in which the user names a signer certificate, its private key file and password,
 * and the chain certificates to include, all kept in the "Signature" group of a settings store.
 * The constructor loads that group into the fields, then takes two snapshots: the field values
 * (storeState) and the group as it is spelled in the file (m_openedWith). Files picked with the
 * browse buttons are written to the store at once, so reject puts both the fields and the file
 * back to those snapshots. acceptSettings checks the signature when signing is enabled, writes the
 * changed keys, makes an INI file owner-only and takes fresh snapshots. Failures of the signature
 * check and of settings writes open a message box only while the dialog is visible.
 */
#include "security/DCSSignatureSetupDialog.h"
#include "security/DCSSignatureSettings.h"

#include "foundation/ZORDialogFileChooser.h"
#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORLineEdit.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSSecureFile.h"
#include "security/DCSSignerCertificateSet.h"
#include "security/DCSSignerSettingsCheck.h"
#include "security/DCSUserPassword.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <vector>

namespace ZAzuvUdi {

namespace {

const QString s_strCertificateCaption = QStringLiteral("Select Signer Public Certificate");
const QString s_strPrivateKeyCaption = QStringLiteral("Select Signer Private RSA Key File");
// "*" and not "*.*", so that files without a dot in their name are listed too.
const QString s_strCertificateFilter =
    QStringLiteral("Public Certificates (*.pem *.crt *.cer *.der);;All Files (*)");
const QString s_strPrivateKeyFilter = QStringLiteral("Private RSA Keys (*.pem *.der);;All Files (*)");
// Used as the message of the error thrown when a certificate chosen as the signer certificate is
// not a leaf; chain items are not held to this.
const std::string s_strNotLeaf = "Public Signer Certificate must be a leaf certificate.";
const QString s_strMissingMark = QStringLiteral(" (missing)");
const QString s_strMissingTip = QStringLiteral("This file does not exist.");
// The path of a chain item; its text may carry the missing mark.
constexpr int s_pathRole = Qt::UserRole;

// Converts to the local 8-bit file-name encoding that QFile uses, so paths with non-ASCII
// characters reach the std::string based security classes in the same form the file system
// expects.
std::string toFileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The settings may hold the signer password in its stored form: the file is created owner-only
// before anything is written to it, and kept so (the settings store keeps a file's permissions).
void restrictToOwner(const QSettings* settings) {
    // Only an INI file with a name is restricted; a store in another format, or one without a file
    // name, is left as it is.
    if (!settings || settings->fileName().isEmpty() || settings->format() != QSettings::IniFormat)
        return;
    // Never through a link, and never waiting on a FIFO.
    Hux::Tools::ZORFile::makeOwnerOnly(QFile::encodeName(settings->fileName()).toStdString());
}

std::shared_ptr<Hux::ZORIFileChooser> fileChooser() {
    Hux::ZORDialogFileChooser::installDefault();
    return Hux::ZORIFileChooser::getDefault();
}

// Asked of the file system alone: nothing is opened, so nothing is said on standard error.
bool isMissing(const QString& path) {
    // An empty path counts as not missing, so an empty field shows no warning mark and passes the
    // missing-file checks.
    return !path.isEmpty() && !QFileInfo::exists(path);
}

// For a file that is not there, what reading it says, without saying it on standard error; else nothing.
std::string missingFileFailure(const QString& path) {
    // Only for a path that is not there is the read tried; an existing path, or an empty one,
    // yields an empty string.
    if (!isMissing(path))
        return {};
    const std::string file = toFileName(path);
    // The quiet read is expected to throw for an absent file, and the text it throws becomes the
    // failure, so the message matches what a normal read would have reported.
    try {
        DCSSecureFile::readQuietly(file, "Opening file " + Hux::ZORString::quotedName(file) + " failed.");
    } catch (const std::exception& e) {
        return e.what();
    }
    // It came into place since: the check reads it.
    return {};
}

// The path in the field stays as it is written; a file that is not there is marked at its end.
QAction* addMissingMark(QLineEdit* edit) {
    // The warning icon sits inside the field at its end, so the text itself is never changed and
    // getSignerCertificateFile still returns exactly what was typed.
    QAction* mark = edit->addAction(edit->style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                    QLineEdit::TrailingPosition);
    // The name is built from the field's own name: "signerCertificate" gives
    // "signerCertificateMissing".
    mark->setObjectName(edit->objectName() + QStringLiteral("Missing"));
    mark->setToolTip(s_strMissingTip);
    mark->setVisible(false);
    // The mark follows every text change, including setText from loadSettings and restoreState. A
    // file that appears or vanishes without the text changing is handled in showEvent instead.
    QObject::connect(edit, &QLineEdit::textChanged, mark,
                     [mark](const QString& path) { mark->setVisible(isMissing(path)); });
    return mark;
}

void showChainItem(QListWidgetItem* item) {
    // The real path is kept in s_pathRole and the visible text is rebuilt from it, so the mark
    // never leaks into getSignerCertificateChain.
    const QString path = item->data(s_pathRole).toString();
    const bool missing = isMissing(path);
    // For example, an absent "/certs/ca.pem" is shown as "/certs/ca.pem (missing)" while its data
    // stays "/certs/ca.pem".
    item->setText(missing ? path + s_strMissingMark : path);
    item->setToolTip(missing ? s_strMissingTip : QString());
}

} // namespace

// Both flags choose which parts are built: showSignatureEnabled wraps the settings in a checkable
// group box, and showRequestAndImport adds the request and import buttons. When the box is not
// built, each use of m_enabledBox tests it first.
DCSSignatureSetupDialog::DCSSignatureSetupDialog(QSettings* settings, QWidget* parent,
                                                 const bool& showSignatureEnabled,
                                                 const bool& showRequestAndImport)
    : QDialog(parent), m_settings(settings), m_workingChain(std::make_unique<DCSCertificateChain>()) {
    // The dialog uses the style's standard palette rather than one inherited from its parent.
    setPalette(QApplication::style()->standardPalette());
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setWindowTitle(QStringLiteral("Signature Setup"));

    auto* settingsBox = new QGroupBox(QStringLiteral("Signer Settings"));
    auto* settingsGrid = new QGridLayout(settingsBox);
    m_certificateEdit = new Hux::Tools::ZORLineEdit;
    m_certificateEdit->setObjectName(QStringLiteral("signerCertificate"));
    m_certificateButton = new QPushButton(QStringLiteral("..."));
    m_certificateButton->setObjectName(QStringLiteral("signerCertificateButton"));
    m_certificateButton->setFixedWidth(25);
    m_privateKeyEdit = new Hux::Tools::ZORLineEdit;
    m_privateKeyEdit->setObjectName(QStringLiteral("signerPrivateKey"));
    m_privateKeyButton = new QPushButton(QStringLiteral("..."));
    m_privateKeyButton->setObjectName(QStringLiteral("signerPrivateKeyButton"));
    m_privateKeyButton->setFixedWidth(25);
    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setObjectName(QStringLiteral("signerPrivateKeyPassword"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_savePasswordCheckBox =
        new QCheckBox(QStringLiteral("Save Password (Password will be saved on this computer. Please "
                                     "consider that this is very unsafe.)"));
    m_savePasswordCheckBox->setObjectName(QStringLiteral("savePassword"));
    m_certificateMissing = addMissingMark(m_certificateEdit);
    m_privateKeyMissing = addMissingMark(m_privateKeyEdit);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Signer Public Certificate:")), 0, 0);
    settingsGrid->addWidget(m_certificateEdit, 0, 1);
    settingsGrid->addWidget(m_certificateButton, 0, 2);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Signer Private RSA Key File:")), 1, 0);
    settingsGrid->addWidget(m_privateKeyEdit, 1, 1);
    settingsGrid->addWidget(m_privateKeyButton, 1, 2);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Signer Private RSA Key File Password:")), 2, 0);
    settingsGrid->addWidget(m_passwordEdit, 2, 1);
    settingsGrid->addWidget(m_savePasswordCheckBox, 3, 1);

    auto* chainBox = new QGroupBox(QStringLiteral("Signer Public Certificate Chain to be included"));
    auto* chainLayout = new QVBoxLayout(chainBox);
    m_chainList = new QListWidget;
    m_chainList->setObjectName(QStringLiteral("signerCertificateChain"));
    m_addChainButton = new QPushButton(QStringLiteral("Add Signer Public Certificate..."));
    m_addChainButton->setObjectName(QStringLiteral("addChainButton"));
    m_removeChainButton = new QPushButton(QStringLiteral("Remove Certificate"));
    m_removeChainButton->setObjectName(QStringLiteral("removeChainButton"));
    // Remove takes the current row: with none there is nothing to remove.
    m_removeChainButton->setEnabled(false);
    connect(m_chainList, &QListWidget::currentRowChanged, this,
            [this](int row) { m_removeChainButton->setEnabled(row >= 0); });
    auto* chainButtons = new QHBoxLayout;
    chainButtons->addStretch(1);
    chainButtons->addWidget(m_addChainButton);
    chainButtons->addWidget(m_removeChainButton);
    chainLayout->addWidget(m_chainList);
    chainLayout->addLayout(chainButtons);

    auto* boxes = new QGridLayout;
    boxes->addWidget(settingsBox, 0, 0);
    boxes->addWidget(chainBox, 1, 0);
    auto* mainLayout = new QVBoxLayout(this);
    // When the box exists, unchecking it disables everything inside it and makes signingEnabled
    // false, so acceptSettings then skips the signature check.
    if (showSignatureEnabled) {
        m_enabledBox = new QGroupBox(QStringLiteral("Signature Enabled"));
        m_enabledBox->setObjectName(QStringLiteral("signatureEnabled"));
        m_enabledBox->setCheckable(true);
        m_enabledBox->setChecked(false);
        m_enabledBox->setLayout(boxes);
        mainLayout->addWidget(m_enabledBox);
    } else {
        mainLayout->addLayout(boxes);
    }

    auto* bottomRow = new QHBoxLayout;
    if (showRequestAndImport) {
        auto* requestButton = new QPushButton(QStringLiteral("Request Signer Certificate Set..."));
        requestButton->setObjectName(QStringLiteral("requestButton"));
        auto* importButton = new QPushButton(QStringLiteral("Import Signer Certificate Set..."));
        importButton->setObjectName(QStringLiteral("importButton"));
        bottomRow->addWidget(requestButton);
        bottomRow->addWidget(importButton);
        // Both buttons only act after setCertificateSetParameters has built m_signerSet; until
        // then their handlers return at once.
        connect(requestButton, &QPushButton::clicked, this,
                &DCSSignatureSetupDialog::sendRequestSignerCertificateSet);
        connect(importButton, &QPushButton::clicked, this,
                &DCSSignatureSetupDialog::sendImportSignerCertificateSet);
    }
    bottomRow->addStretch();
    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    bottomRow->addWidget(buttonBox);
    mainLayout->addLayout(bottomRow);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &DCSSignatureSetupDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &DCSSignatureSetupDialog::reject);

    connect(m_certificateButton, &QPushButton::clicked, this, &DCSSignatureSetupDialog::addSignCert);
    connect(m_privateKeyButton, &QPushButton::clicked, this, &DCSSignatureSetupDialog::addSignKey);
    connect(m_addChainButton, &QPushButton::clicked, this, &DCSSignatureSetupDialog::addSignCertChain);
    connect(m_removeChainButton, &QPushButton::clicked, this, &DCSSignatureSetupDialog::removeSignCertChain);

    resize(600, 100);
    // The order matters. The fields are filled first, then storeState records them as the point
    // Cancel returns to, then the group's spelling is taken as the state the file is restored to.
    loadSettings();
    storeState();
    if (m_settings)
        m_openedWith = Hux::Tools::ZORSettingsFile::spellings(*m_settings, s_strSignatureGroup);
}

DCSSignatureSetupDialog::~DCSSignatureSetupDialog() = default;

// The password is stored in its saved form. The field shows the decoded text, or the stored text
// when decoding yields nothing. The stored form and the shown text are both remembered so
// acceptSettings can tell whether the user edited the password.
void DCSSignatureSetupDialog::loadSettings() {
    if (!m_settings)
        return;
    m_certificateEdit->setText(setting(s_strSignerCertificateFile));
    m_privateKeyEdit->setText(setting(s_strSignerPrivateKeyFile));
    const QString stored = setting(s_strSignerPrivateKeyFilePassword);
    if (!stored.isEmpty()) {
        DCSUserPassword password;
        password.setSavePassword(stored.toLatin1().toStdString());
        const std::string plain = password.getUserPassword();
        m_passwordEdit->setText(plain.empty() ? stored : QString::fromStdString(plain));
        m_savePasswordCheckBox->setChecked(true);
    }
    m_passwordAsStored = stored;
    // If nothing was stored, m_passwordShown stays empty, so a password typed later can never
    // match it and will be encoded afresh on accept.
    m_passwordShown = stored.isEmpty() ? QString() : m_passwordEdit->text();
    m_chainList->clear();
    m_settings->beginGroup(s_strSignatureGroup);
    QStringList chain;
    // Chain keys are counted from 0 and the count stops at the first gap. With items _0, _1 and _3
    // stored, only _0 and _1 are loaded.
    for (int n = 0; m_settings->contains(s_strSignerCertificateChainItems.arg(n)); ++n)
        chain << s_strSignerCertificateChainItems.arg(n);
    const bool enabled = m_settings->value(s_strSignatureEnabled, false).toBool();
    // The group is closed before the loop below, because setting() adds the "Signature/" prefix
    // itself and would otherwise look under the group twice.
    m_settings->endGroup();
    for (const QString& key : chain)
        insertChainItem(m_chainList->count(), setting(key));
    if (m_enabledBox)
        m_enabledBox->setChecked(enabled);
}

QString DCSSignatureSetupDialog::getSignerCertificateFile() const {
    return m_certificateEdit ? m_certificateEdit->text() : QString();
}

QString DCSSignatureSetupDialog::getSignerPrivateKeyFile() const {
    return m_privateKeyEdit ? m_privateKeyEdit->text() : QString();
}

// Paths come from the item data, not the item text, so a missing mark is never part of a returned
// path; the order is the list order from row 0.
QStringList DCSSignatureSetupDialog::getSignerCertificateChain() const {
    QStringList paths;
    for (int row = 0; row < m_chainList->count(); ++row)
        paths << m_chainList->item(row)->data(s_pathRole).toString();
    return paths;
}

void DCSSignatureSetupDialog::setSignerCertificateFile(const QString& path) {
    m_certificateEdit->setText(path);
}

void DCSSignatureSetupDialog::setSignerPrivateKeyFile(const QString& path) {
    m_privateKeyEdit->setText(path);
}

void DCSSignatureSetupDialog::setSignerPrivateKeyPassword(const QString& password) {
    m_passwordEdit->setText(password);
}

// Replaces the whole list in the order given. Items go through insertChainItem, so missing files
// are marked right away.
void DCSSignatureSetupDialog::setSignerCertificateChain(const QStringList& paths) {
    m_chainList->clear();
    for (const QString& path : paths)
        insertChainItem(m_chainList->count(), path);
}

// Every chain item must be made here, so that the path lives in s_pathRole and the text and
// tooltip follow it.
void DCSSignatureSetupDialog::insertChainItem(int row, const QString& path) {
    auto* item = new QListWidgetItem;
    item->setData(s_pathRole, path);
    showChainItem(item);
    m_chainList->insertItem(row, item);
}

void DCSSignatureSetupDialog::setSavePasswordChecked(bool checked) {
    m_savePasswordCheckBox->setChecked(checked);
}

void DCSSignatureSetupDialog::setSignatureEnabled(bool enabled) {
    if (m_enabledBox)
        m_enabledBox->setChecked(enabled);
}

// Stores the parameters used later by the request and import buttons, then replaces any earlier
// signer set with one built from them. If the build throws, m_signerSet stays null and the error
// is shown, so both buttons do nothing until this is called again with parameters that work.
void DCSSignatureSetupDialog::setCertificateSetParameters(QString signerFolder, QString settingsRootFolder,
                                                          QString setName, QString commonNameRole,
                                                          QString commonNameApplication,
                                                          QString issuerCommonName, QString systemHash,
                                                          QString supportEmail, QString applicationName,
                                                          QString applicationVersion, int programId,
                                                          int programVersionId, QString requestPublicKey) {
    m_signerFolder = std::move(signerFolder);
    m_settingsRootFolder = std::move(settingsRootFolder);
    m_setName = std::move(setName);
    m_commonNameRole = std::move(commonNameRole);
    m_commonNameApplication = std::move(commonNameApplication);
    m_issuerCommonName = std::move(issuerCommonName);
    m_systemHash = std::move(systemHash);
    m_supportEmail = std::move(supportEmail);
    m_applicationName = std::move(applicationName);
    m_applicationVersion = std::move(applicationVersion);
    m_programId = programId;
    m_programVersionId = programVersionId;
    m_requestPublicKey = std::move(requestPublicKey);

    m_signerSet.reset();
    Hux::ZORRetVal result;
    try {
        m_signerSet = std::make_unique<DCSSignerCertificateSet>(
            m_settings, toFileName(m_signerFolder), m_setName.toStdString(), m_commonNameRole.toStdString(),
            m_commonNameApplication.toStdString(), m_issuerCommonName.toStdString(),
            m_systemHash.toStdString(), this);
    } catch (const std::exception& e) {
        // Only an exception turns result into an error; a default ZORRetVal is taken as success
        // here.
        result = Hux::ZORRetVal(-1, e.what());
    }
    if (result.isError()) {
        m_signerSet.reset();
        showCritical(
            this, QCoreApplication::applicationName() + QStringLiteral(" - Signing Certificate Set Manager"),
            QString::fromStdString(result.getMessage()), QString::fromStdString(result.getDetail()));
    }
}

void DCSSignatureSetupDialog::showCritical(QWidget* parent, const QString& title, const QString& text,
                                           const QString& detail) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("signatureSetupError"));
    // Plain text keeps file paths and error messages from being read as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

// Returns the chosen path only when the file loads as a certificate that passes isValid and, if
// needLeaf is set, is a leaf. A cancelled chooser or any failure returns an empty string, which
// every caller treats as no change. The chooser starts from the value last stored under startKey.
QString DCSSignatureSetupDialog::loadCertificate(const QString& caption, const QString& startKey,
                                                 bool needLeaf) {
    const QString path = fileChooser()->openFile(this, caption, setting(startKey), s_strCertificateFilter);
    if (path.isEmpty())
        return {};
    try {
        const DCSCertificate certificate(toFileName(path));
        const Hux::ZORRetVal period = certificate.isValid();
        // Both failures are written to the error stream as they are raised.
        if (period.isError())
            Hux::throwError(period.getMessage());
        if (needLeaf && !certificate.isLeaf())
            Hux::throwError(s_strNotLeaf);
    } catch (const std::exception& e) {
        // This error box has no parent, unlike the others opened by the dialog.
        showCritical(nullptr, QStringLiteral("Error"), QStringLiteral("Error loading certificate ") + path,
                     QString::fromStdString(e.what()));
        return {};
    }
    return path;
}

void DCSSignatureSetupDialog::addSignCert() {
    try {
        const QString path = loadCertificate(s_strCertificateCaption, s_strSignerCertificateFile, true);
        if (path.isEmpty())
            return;
        // The choice is stored at once, so it is also the starting point of the next chooser;
        // reject takes it back through m_openedWith.
        m_certificateEdit->setText(path);
        writeSetting(s_strSignerCertificateFile, path);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void DCSSignatureSetupDialog::addSignKey() {
    try {
        // Unlike the certificate, the key file is not opened here; it is first read when
        // checkSignature or checkSignerPrivateKey runs.
        const QString path = fileChooser()->openFile(
            this, s_strPrivateKeyCaption, setting(s_strSignerPrivateKeyFile), s_strPrivateKeyFilter);
        if (path.isEmpty())
            return;
        m_privateKeyEdit->setText(path);
        writeSetting(s_strSignerPrivateKeyFile, path);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void DCSSignatureSetupDialog::addSignCertChain() {
    try {
        const QString path = loadCertificate(s_strCertificateCaption, s_strSignerCertificateChainItem, false);
        if (path.isEmpty())
            return;
        // A new chain item always goes in at row 0, so the most recently added certificate becomes
        // SignerCertificateChainItem_0 on accept. Making it current also enables the remove
        // button.
        insertChainItem(0, path);
        m_chainList->setCurrentRow(0);
        // The path is written under the bare chain-item key, which only seeds the next chooser.
        // Because that key contains the chain-item name and is not one of the numbered items,
        // acceptSettings removes it.
        writeSetting(s_strSignerCertificateChainItem, path);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void DCSSignatureSetupDialog::removeSignCertChain() {
    // takeItem only unlinks the item from the list, so it is deleted here; the change of current
    // row then updates the remove button.
    if (QListWidgetItem* item = m_chainList->currentItem())
        delete m_chainList->takeItem(m_chainList->row(item));
}

Hux::ZORRetVal DCSSignatureSetupDialog::sendRequestSignerCertificateSet() {
    if (!m_signerSet)
        return Hux::ZORRetVal();
    Hux::ZORRetVal result;
    try {
        result = m_signerSet->request(m_supportEmail.toStdString(), m_applicationName.toStdString(),
                                      m_applicationVersion.toStdString(), m_programId, m_programVersionId,
                                      m_requestPublicKey.toStdString(), this);
    } catch (const std::exception& e) {
        result = Hux::ZORRetVal(-1, e.what());
    }
    if (result.isError())
        showCritical(this,
                     QCoreApplication::applicationName() + QStringLiteral(" - Signing Certificate Request"),
                     QString::fromStdString(result.getMessage()), QString::fromStdString(result.getDetail()));
    return result;
}

void DCSSignatureSetupDialog::sendImportSignerCertificateSet() {
    if (!m_signerSet)
        return;
    Hux::ZORRetVal result;
    try {
        result = m_signerSet->import(this);
    } catch (const std::exception& e) {
        result = Hux::ZORRetVal(-1, e.what());
    }
    // Codes 0 and 3 show no message; any other code, including -1 from an exception, is shown with
    // its detail.
    if (result.getCode() != 0 && result.getCode() != 3)
        showCritical(this,
                     QCoreApplication::applicationName() + QStringLiteral(" - Signing Certificate Import"),
                     QString::fromStdString(result.getMessage()), QString::fromStdString(result.getDetail()));
}

// m_signerPrivateKeyPassword is passed in and read back from openedWith, so whatever the check
// reports as the key's pass phrase is kept for the next check and for storeState.
Hux::ZORRetVal DCSSignatureSetupDialog::checkSignerPrivateKey(const DCSCertificate* certificate) {
    std::string openedWith = m_signerPrivateKeyPassword.toStdString();
    const Hux::ZORRetVal result = DCSSignerSettingsCheck::checkSignerPrivateKey(
        toFileName(getSignerPrivateKeyFile()), m_passwordEdit->text().toStdString(), certificate,
        &openedWith);
    m_signerPrivateKeyPassword = QString::fromStdString(openedWith);
    return result;
}

Hux::ZORRetVal DCSSignatureSetupDialog::checkSignature() {
    // Hidden (at start-up), a named file that is not there fails the check before anything is opened,
    // so that the example files of a program without them say nothing; the dialog marks them when shown.
    if (!isVisible() && !getSignerCertificateFile().isEmpty() && !getSignerCertificateChain().isEmpty()) {
        const QStringList files =
            QStringList{getSignerCertificateFile(), getSignerPrivateKeyFile()} + getSignerCertificateChain();
        for (const QString& file : files)
            if (const std::string failure = missingFileFailure(file); !failure.empty())
                return Hux::ZORRetVal(-1, failure);
    }
    // The chain keeps its list order, top row first.
    std::vector<std::string> chainFiles;
    for (const QString& path : getSignerCertificateChain())
        chainFiles.push_back(toFileName(path));
    std::string openedWith = m_signerPrivateKeyPassword.toStdString();
    const Hux::ZORRetVal result = DCSSignerSettingsCheck::checkSignature(
        toFileName(getSignerCertificateFile()), toFileName(getSignerPrivateKeyFile()),
        m_passwordEdit->text().toStdString(), chainFiles, *m_workingChain, &openedWith);
    m_signerPrivateKeyPassword = QString::fromStdString(openedWith);
    // Hidden (at start-up, or filled by an import), the failure is only returned.
    if (result.isError() && isVisible())
        showCritical(this, QStringLiteral("Error"),
                     QStringLiteral("An error occured while checking the signature."),
                     QString::fromStdString(result.getMessage()));
    return result;
}

QString DCSSignatureSetupDialog::setting(const QString& key) const {
    if (!m_settings)
        return {};
    // The key is always given relative to the group and prefixed here, so callers must not have
    // the group open.
    return Hux::Tools::ZORSettingsFile::textOrWarn(*m_settings, s_strSignatureGroup + '/' + key);
}

void DCSSignatureSetupDialog::writeSetting(const QString& key, const QString& value) {
    if (!m_settings)
        return;
    showSettingsFailure(
        Hux::Tools::ZORSettingsFile::setValue(*m_settings, s_strSignatureGroup + '/' + key, value),
        QString());
}

// inForce is appended to the message in the box only, for example the list reject builds of
// settings that could not be undone.
void DCSSignatureSetupDialog::showSettingsFailure(const Hux::ZORRetVal& written, const QString& inForce) {
    if (!written.isError())
        return;
    // Said on standard error once a run, whichever part of the program meets it.
    Hux::Tools::ZORSettingsFile::warn(written);
    // Hidden (at start-up, or filled by an import), the failure is only said on standard error.
    if (isVisible())
        showCritical(this, QStringLiteral("Error"), QString::fromStdString(written.getMessage()) + inForce,
                     QString());
}

// Lists each key whose spelling differs from when the dialog opened as "key=value", the password
// key only as "key (changed)", and each key that has since gone as "key (removed)", each on its
// own line. It reads m_settings without a null test, so it is only reached from reject after that
// test.
QString DCSSignatureSetupDialog::settingsInForce() const {
    const auto now = Hux::Tools::ZORSettingsFile::spellings(*m_settings, s_strSignatureGroup);
    if (!now || !m_openedWith)
        return QString();
    QString kept;
    // Keys are matched by name and compared on their raw bytes, so a value rewritten with
    // different spelling counts as changed.
    for (const auto& [key, spelled] : *now) {
        const auto opened = m_openedWith->find(key);
        if (opened != m_openedWith->end() && opened->second.raw == spelled.raw)
            continue;
        // A stored password is never shown.
        if (key.endsWith(s_strSignerPrivateKeyFilePassword))
            kept += QStringLiteral("\n%1 (changed)").arg(key);
        else
            kept += QStringLiteral("\n%1=%2").arg(key, QString::fromUtf8(spelled.raw.trimmed()));
    }
    for (const auto& [key, spelled] : *m_openedWith)
        if (!now->count(key))
            kept += QStringLiteral("\n%1 (removed)").arg(key);
    return kept;
}

bool DCSSignatureSetupDialog::signingEnabled() const {
    // Without the enabled box, signing always counts as enabled.
    return !m_enabledBox || m_enabledBox->isChecked();
}

// Returns the check or write error without closing the dialog. Only after a full success are the
// new state and file spelling taken as the point Cancel returns to, and the dialog accepted.
Hux::ZORRetVal DCSSignatureSetupDialog::acceptSettings() {
    if (signingEnabled()) {
        const Hux::ZORRetVal checked = checkSignature();
        if (checked.isError())
            return checked;
    }
    if (m_settings) {
        std::vector<Hux::Tools::ZORSettingsFile::Change> changes{
            {s_strSignerCertificateFile, getSignerCertificateFile()},
            {s_strSignerPrivateKeyFile, getSignerPrivateKeyFile()}};
        QString storedPassword;
        // Three cases. An unchecked box removes the stored password. If the box is checked and the
        // field still shows what was loaded, the stored form is written back unchanged. Otherwise
        // the current text is encoded anew. So an untouched "secret" loaded from storage keeps its
        // old stored form, but typing "secret2" stores a new one.
        if (!m_savePasswordCheckBox->isChecked()) {
            changes.push_back({s_strSignerPrivateKeyFilePassword, std::nullopt});
        } else if (!m_passwordAsStored.isEmpty() && m_passwordEdit->text() == m_passwordShown) {
            storedPassword = m_passwordAsStored;
            changes.push_back({s_strSignerPrivateKeyFilePassword, storedPassword});
        } else {
            DCSUserPassword password;
            password.setUserPassword(m_passwordEdit->text().toStdString());
            storedPassword = QString::fromLatin1(password.getSavePassword());
            changes.push_back({s_strSignerPrivateKeyFilePassword, storedPassword});
        }
        if (m_enabledBox)
            changes.push_back({s_strSignatureEnabled, m_enabledBox->isChecked()});
        const QStringList chain = getSignerCertificateChain();
        // The group stays open across the write. The keys from childKeys are relative to it, like
        // every other key in changes.
        m_settings->beginGroup(s_strSignatureGroup);
        QStringList items;
        for (int n = 0; n < chain.size(); ++n)
            items << s_strSignerCertificateChainItems.arg(n);
        // Any chain-item key beyond the new count is removed. With five items stored and two kept,
        // _2 to _4 are deleted and _0 and _1 are rewritten in list order.
        for (const QString& key : m_settings->childKeys())
            if (key.contains(s_strSignerCertificateChainItem, Qt::CaseSensitive) && !items.contains(key))
                changes.push_back({key, std::nullopt});
        for (int n = 0; n < chain.size(); ++n)
            changes.push_back({items[n], chain[n]});
        // Only what changed is written, after the file was checked again: never through a link or
        // into something that is no regular file.
        const Hux::ZORRetVal written = Hux::Tools::ZORSettingsFile::write(*m_settings, changes);
        m_settings->endGroup();
        // On failure the group is already closed, and the in-memory snapshots are left as they
        // were, so a later Cancel still restores the earlier file state.
        if (written.isError()) {
            showSettingsFailure(written, QString());
            return written;
        }
        // The file is restricted after each successful write, because the write may have created
        // it.
        restrictToOwner(m_settings);
        m_openedWith = Hux::Tools::ZORSettingsFile::spellings(*m_settings, s_strSignatureGroup);
        // The remembered stored form and shown text now match what was just written, so an
        // immediate second accept re-stores the same form.
        m_passwordAsStored = storedPassword;
        m_passwordShown = storedPassword.isEmpty() ? QString() : m_passwordEdit->text();
    }
    // Cancel on a later opening returns to what was accepted now.
    storeState();
    QDialog::accept();
    return Hux::ZORRetVal(0, "True.");
}

void DCSSignatureSetupDialog::accept() {
    try {
        // Exceptions are only written to standard error; as with an error result, the dialog then
        // stays open.
        acceptSettings();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void DCSSignatureSetupDialog::reject() {
    // The fields are reset first, so that if the file cannot be restored, the two fields set below
    // override them with what the file still holds.
    restoreState();
    // Files chosen since the dialog opened were stored at once; Cancel takes them back.
    if (m_settings && m_openedWith) {
        const Hux::ZORRetVal restored =
            Hux::Tools::ZORSettingsFile::restore(*m_settings, s_strSignatureGroup, *m_openedWith);
        if (restored.isError()) {
            // What the file still holds is what the next run signs with: the fields show it too.
            const QString inForce = settingsInForce();
            // Only the certificate and key fields are reloaded from the file; the chain list and
            // password keep their restored values.
            m_certificateEdit->setText(setting(s_strSignerCertificateFile));
            m_privateKeyEdit->setText(setting(s_strSignerPrivateKeyFile));
            showSettingsFailure(
                restored,
                QStringLiteral("\n\nCancel could not undo the changes; these settings stay in force:") +
                    inForce);
        }
    }
    QDialog::reject();
}

// Refreshes the missing marks, because a file can appear or vanish while the text stays the same
// and textChanged never fires.
void DCSSignatureSetupDialog::showEvent(QShowEvent* event) {
    // Each opening has its own starting point for Cancel.
    storeState();
    // Files may have come or gone while the dialog was hidden.
    for (int row = 0; row < m_chainList->count(); ++row)
        showChainItem(m_chainList->item(row));
    m_certificateMissing->setVisible(isMissing(m_certificateEdit->text()));
    m_privateKeyMissing->setVisible(isMissing(m_privateKeyEdit->text()));
    // Taking a new spelling here means Cancel undoes only what was changed during this opening,
    // not changes accepted in an earlier one.
    if (m_settings)
        m_openedWith = Hux::Tools::ZORSettingsFile::spellings(*m_settings, s_strSignatureGroup);
    QDialog::showEvent(event);
}

// The password field is kept in plain text, along with the pass phrase the last check reported, so
// restoreState can bring back both together.
void DCSSignatureSetupDialog::storeState() {
    m_state.certificateFile = m_certificateEdit->text();
    m_state.privateKeyFile = m_privateKeyEdit->text();
    m_state.password = m_passwordEdit->text();
    m_state.chain = getSignerCertificateChain();
    m_state.savePassword = m_savePasswordCheckBox->isChecked();
    // Without the enabled box this records false, and restoreState ignores it because it tests for
    // the box.
    m_state.enabled = m_enabledBox && m_enabledBox->isChecked();
    m_state.signerPrivateKeyPassword = m_signerPrivateKeyPassword;
}

void DCSSignatureSetupDialog::restoreState() {
    m_certificateEdit->setText(m_state.certificateFile);
    m_privateKeyEdit->setText(m_state.privateKeyFile);
    m_passwordEdit->setText(m_state.password);
    // The chain goes through setSignerCertificateChain, so restored items are marked as missing
    // afresh.
    setSignerCertificateChain(m_state.chain);
    m_savePasswordCheckBox->setChecked(m_state.savePassword);
    if (m_enabledBox)
        m_enabledBox->setChecked(m_state.enabled);
    // The pass phrase belongs to the restored key, not to one tried since.
    m_signerPrivateKeyPassword = m_state.signerPrivateKeyPassword;
}

} // namespace ZAzuvUdi
