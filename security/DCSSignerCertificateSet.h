#pragma once

#include "foundation/ZORRetVal.h"

#include <string>

class QSettings;
class QWidget;

namespace ZAzuvUdi {

class DCSSecurityManager;

// A signer certificate set kept like the tool's own set, in a folder of its own: loaded when made,
// requested from the support desk, imported from a folder and then handed to a signature setup dialog,
// whose acceptance stores it as the KDM signer settings.
class DCSSignerCertificateSet {
public:
    // Loads the set in the folder at once; a set there that fails its checks throws, and no manager is
    // left behind.
    DCSSignerCertificateSet(QSettings* settings, const std::string& folder, const std::string& filePrefix,
                            const std::string& rolesPart, const std::string& applicationPart,
                            const std::string& issuerCommonName, const std::string& systemHash,
                            QWidget* parent);
    ~DCSSignerCertificateSet();
    DCSSignerCertificateSet(const DCSSignerCertificateSet&) = delete;
    DCSSignerCertificateSet& operator=(const DCSSignerCertificateSet&) = delete;

    void ensureManager();
    DCSSecurityManager* getManager() const { return m_manager; }

    // Runs the request dialog for a signer set; a refused parameter is returned and opens no dialog.
    // The dialog's own outcome (also a cancel) is not passed on.
    Hux::ZORRetVal request(const std::string& email, const std::string& applicationName,
                           const std::string& applicationVersion, int programId, int programVersionId,
                           const std::string& publicKeyPem, QWidget* parent);

    // Imports a signer set from a folder the user chooses and hands it to the given signature setup
    // dialog; without one, a hidden dialog is filled and accepted, which stores the signer settings.
    Hux::ZORRetVal import(QWidget* setupDialog);

    // The held set's certificate, key, password and chain into the dialog (or, without one, into a
    // hidden dialog that is then accepted); the failed check of that acceptance is returned.
    Hux::ZORRetVal fillSetupDialog(QWidget* setupDialog);

private:
    DCSSecurityManager* m_manager = nullptr;
    QSettings* m_settings;
    std::string m_folder;
    std::string m_filePrefix;
    std::string m_systemHash;
    std::string m_rolesPart;
    std::string m_applicationPart;
    std::string m_issuerCommonName;
    QWidget* m_parent;
};

} // namespace ZAzuvUdi
