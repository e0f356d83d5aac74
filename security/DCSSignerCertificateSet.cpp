/*
 * Wraps a security manager set up for signer certificates kept in one folder, with leaf filters
 * built from the roles part and issuer common name. The manager is made in the constructor and,
 * should it be gone, again by each entry point. `request` builds a request model through setter
 * steps that stop at the first failure, then hands it to the manager's request dialog. `import`
 * runs the manager's import, then `fillSetupDialog` copies the loaded set into a signature setup
 * dialog. That dialog is either the one given or a hidden one that is accepted, so the signer
 * settings are stored only after its check passes.
 */
#include "security/DCSSignerCertificateSet.h"

#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSRequestCertificatesModel.h"
#include "security/DCSSecurityManager.h"
#include "security/DCSSignatureSetupDialog.h"
#include "security/DCSUserPassword.h"

#include <QFile>
#include <QSettings>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

namespace ZAzuvUdi {

namespace {

// The manager gives paths as std::string in the local 8-bit file name encoding, and `decodeName`
// turns them back into the QString the dialog's fields expect.
QString fromFileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// One setter step of a request: runs only while the result so far is no failure.
template <typename F> void step(Hux::ZORRetVal& result, F&& setter) {
    if (!result.isError())
        result = setter();
}

} // namespace

DCSSignerCertificateSet::DCSSignerCertificateSet(QSettings* settings, const std::string& folder,
                                                 const std::string& filePrefix, const std::string& rolesPart,
                                                 const std::string& applicationPart,
                                                 const std::string& issuerCommonName,
                                                 const std::string& systemHash, QWidget* parent)
    : m_settings(settings), m_folder(folder), m_filePrefix(filePrefix), m_systemHash(systemHash),
      m_rolesPart(rolesPart), m_applicationPart(applicationPart), m_issuerCommonName(issuerCommonName),
      m_parent(parent) {
    // A set that fails while loading throws out of the constructor. `ensureManager` has already
    // deleted its manager by then, so nothing leaks.
    ensureManager();
}

DCSSignerCertificateSet::~DCSSignerCertificateSet() {
    delete m_manager;
}

void DCSSignerCertificateSet::ensureManager() {
    // Every entry point calls this, so once a manager exists `init` is not run again.
    if (m_manager)
        return;
    try {
        m_manager = new DCSSecurityManager(m_filePrefix, m_parent, m_settings);
        // The filters and both folders are set before `init`, which reads the set under them.
        m_manager->setFilterForLeafsCommonName(m_rolesPart + ".*");
        m_manager->setFilterForLeafsIssuerCommonName("*" + m_issuerCommonName);
        m_manager->setCertificatesDir(m_folder);
        m_manager->setPrivateKeyDir(m_folder);
        m_manager->init();
        // Its reading keeps what is wrong with a key that cannot be read; said once, here.
        if (!m_manager->getCertificateSetProblem().empty())
            std::cerr << m_manager->getCertificateSetProblem() << std::endl;
    } catch (const std::exception& e) {
        // Nulling the pointer lets a later call try again, and the rethrow passes the error to the
        // caller.
        delete m_manager;
        m_manager = nullptr;
        std::cerr << e.what() << std::endl;
        throw;
    }
}

Hux::ZORRetVal DCSSignerCertificateSet::request(const std::string& email, const std::string& applicationName,
                                                const std::string& applicationVersion, int programId,
                                                int programVersionId, const std::string& publicKeyPem,
                                                QWidget* parent) {
    ensureManager();
    auto model = std::make_unique<DCSRequestCertificatesModel>();
    Hux::ZORRetVal result;
    // The steps run in order. If `setEmail` fails, the application info, public key, prefix and
    // password are never set, and `result` keeps the `setEmail` failure.
    step(result, [&] { return model->setCertificateUsage(DCSCertUsageSigner); });
    step(result, [&] { return model->setCertificateCommonName(m_rolesPart, m_applicationPart); });
    step(result, [&] { return model->setEmail(email); });
    step(result, [&] {
        return model->setApplicationInfo(applicationName, applicationVersion, programId, programVersionId);
    });
    step(result, [&] { return model->setPublicKey(publicKeyPem); });
    step(result, [&] { return model->setFilePrefix(m_filePrefix); });
    step(result, [&] { return model->setSystemDependentPassword(m_systemHash); });
    if (result.isError())
        return result;
    // The dialog takes the model.
    m_manager->requestServerCertificates(model.release(), parent ? parent : m_parent);
    return result;
}

Hux::ZORRetVal DCSSignerCertificateSet::import(QWidget* setupDialog) {
    ensureManager();
    const Hux::ZORRetVal imported =
        m_manager->importServerCertificates(std::string(), setupDialog ? setupDialog : m_parent, true);
    // Any nonzero code is returned without touching the dialog, including a positive code that
    // carries only notes.
    if (imported.getCode() != 0)
        return imported;
    return fillSetupDialog(setupDialog);
}

Hux::ZORRetVal DCSSignerCertificateSet::fillSetupDialog(QWidget* setupDialog) {
    ensureManager();
    const DCSKeyPairFileSet* set = m_manager->getKeyPairFileSet();
    const DCSCertificate* leaf = m_manager->getCertificateLeaf();
    // A set is needed, a leaf is needed, and the manager must report that the set exists.
    if (!set || !leaf || !m_manager->getCertificateSetExists())
        return Hux::ZORRetVal(-1, "No signer certificate set has been loaded.");

    DCSUserPassword password;
    // The set holds the password in its crypted form, and reading it back as the user password
    // gives the text for the password field.
    password.setCryptedPassword(set->getUserPassword());

    std::unique_ptr<DCSSignatureSetupDialog> hidden;
    // `qobject_cast` yields null both for a null widget and for a widget of another class. Both
    // cases fall back to a hidden dialog with the enable box and without request/import.
    auto* dialog = qobject_cast<DCSSignatureSetupDialog*>(setupDialog);
    if (!dialog) {
        hidden = std::make_unique<DCSSignatureSetupDialog>(m_settings, m_parent, true, false);
        dialog = hidden.get();
    }
    dialog->setSignatureEnabled(true);
    dialog->setSignerCertificateFile(fromFileName(leaf->getOriginalFileName()));
    // The key's path is known without opening the key.
    dialog->setSignerPrivateKeyFile(fromFileName(set->getPrivateKeyPath()));
    dialog->setSignerPrivateKeyPassword(QString::fromStdString(password.getUserPassword()));
    // The box is checked only when the manager found a user password file.
    dialog->setSavePasswordChecked(m_manager->getUserPasswordFileExists());
    // The set has one chain file, so the chain list gets exactly one path.
    dialog->setSignerCertificateChain({fromFileName(set->getCertChainPath())});
    if (hidden)
        // The settings are only stored when they pass the check; a failure is not reported as success.
        return hidden->acceptSettings();
    // For a visible dialog, success only means the fields were filled. The check runs when the
    // user accepts.
    return Hux::ZORRetVal();
}

} // namespace ZAzuvUdi
