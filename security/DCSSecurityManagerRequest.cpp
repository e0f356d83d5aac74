/*
 * Shows the certificate request dialog for a model: it is modal on the given widget or else the
 * manager's parent, and its explanatory label is chosen by the model's certificate usage. Whatever
 * the dialog did, the result is code 3 "Canceled."
 */
#include "security/DCSSecurityManager.h"

#include "security/DCSRequestCertificatesDialog.h"
#include "security/DCSRequestCertificatesModel.h"

namespace ZAzuvUdi {

namespace {

// Label for a server-usage model, explaining what the request carries and why the password
// matters.
const QString s_strServerRequestLabel = QStringLiteral(
    "Request your server certificate set from Wendelmark support.\n\nThe certificates will state your URL "
    "and "
    "contain your unique public encryption key that content owners will need when they issue a Key Delivery "
    "Message (KDM) to you. As the certificates will be tied to your system, your system hash will be "
    "automatically included in the encrypted request. Please enter a URL and a password of your choice to "
    "protect your certificates. The password will be required everytime a KDM needs to be decrypted. Please "
    "be "
    "aware that without the password, you will no longer be able to open encrypted Packages or KDMs.");
// Label for a signer-usage model.
const QString s_strSignerRequestLabel = QStringLiteral(
    "Request your signer certificate set from Wendelmark support.\n\nThe certificates will state your URL "
    "and "
    "contain your unique public encryption key that will be used when a Composition Playlist (CPL) or a Key "
    "Delivery Message (KDM) should be signed. Please enter a URL and a password or your choice to protect "
    "your "
    "certificates. The password will be required everytime a CPL or KDM needs to be signed. Please be aware "
    "that without the password, you will no longer be able to sign encrypted Packages or KDMs.");

} // namespace

Hux::ZORRetVal DCSSecurityManager::requestServerCertificates(DCSRequestCertificatesModel* model,
                                                             QWidget* parent) {
    DCSRequestCertificatesDialog dialog(parent ? parent : m_parent, Qt::Dialog | Qt::WindowSystemMenuHint);
    // The dialog takes the model over, so it is not freed here.
    dialog.setModel(model);
    // A null model, or any other usage, leaves the dialog's own label text.
    if (model && model->getCertificateUsage() == DCSCertUsageServer)
        dialog.setLabelText(s_strServerRequestLabel);
    else if (model && model->getCertificateUsage() == DCSCertUsageSigner)
        dialog.setLabelText(s_strSignerRequestLabel);
    // The dialog's result is not read.
    dialog.exec();
    // Always code 3, so callers treat the request like a cancelled operation.
    return Hux::ZORRetVal(3, "Canceled.");
}

} // namespace ZAzuvUdi
