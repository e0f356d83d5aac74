/*
 * Declares the dialog-backed implementation of the password prompt interface, whose two calls
 * return false on cancel and fill the password and save flag on acceptance.
 */
#pragma once

#include "security/DCSIPasswordPrompt.h"

namespace ZAzuvUdi {

// Asks through the modal password dialog.
class DCSDialogPasswordPrompt : public DCSIPasswordPrompt {
public:
    bool queryPassword(QWidget* parent, const std::string& label, const DCSIPasswordVerifier* verifier,
                       std::string& password, bool& save) override;
    bool createPassword(QWidget* parent, const std::string& label, std::string& password,
                        bool& save) override;
};

} // namespace ZAzuvUdi
