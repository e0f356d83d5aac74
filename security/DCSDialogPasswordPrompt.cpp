/*
 * Implements both prompt calls by building a fresh modal dialog on the stack for each request,
 * setting its label and either the verifier or the repeat field, and handing it to one helper that
 * runs it and reads the answers.
 */
#include "security/DCSDialogPasswordPrompt.h"

#include "security/DCSEnterPasswordDialog.h"
#include "security/DCSEnterPasswordWidget.h"

namespace ZAzuvUdi {

namespace {

bool run(DCSEnterPasswordDialog& dialog, std::string& password, bool& save) {
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The outputs are written only on acceptance; after a cancel, password and save keep the
    // caller's values.
    password = dialog.getPassword().toStdString();
    save = dialog.isChecked();
    return true;
}

} // namespace

bool DCSDialogPasswordPrompt::queryPassword(QWidget* parent, const std::string& label,
                                            const DCSIPasswordVerifier* verifier, std::string& password,
                                            bool& save) {
    DCSEnterPasswordDialog dialog(parent);
    dialog.setLabelText(QString::fromStdString(label));
    dialog.getEnterPasswordWidget()->setPasswordVerifier(verifier);
    return run(dialog, password, save);
}

bool DCSDialogPasswordPrompt::createPassword(QWidget* parent, const std::string& label, std::string& password,
                                             bool& save) {
    DCSEnterPasswordDialog dialog(parent);
    dialog.setLabelText(QString::fromStdString(label));
    dialog.getEnterPasswordWidget()->setCreateNewPassword(true);
    return run(dialog, password, save);
}

} // namespace ZAzuvUdi
