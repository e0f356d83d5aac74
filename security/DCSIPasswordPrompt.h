#pragma once

#include <memory>
#include <string>

class QWidget;

namespace ZAzuvUdi {

class DCSIPasswordVerifier;

// How the security code asks the user for a password, so that code without a window (and tests) never
// needs one. The program installs the dialog-based prompt of the widget library as the default.
class DCSIPasswordPrompt {
public:
    virtual ~DCSIPasswordPrompt() = default;

    // The password of an existing key; only a password that the verifier (when given) takes can be
    // accepted. False when the user cancels.
    virtual bool queryPassword(QWidget* parent, const std::string& label,
                               const DCSIPasswordVerifier* verifier, std::string& password, bool& save) = 0;
    // A new password, typed twice. False when the user cancels.
    virtual bool createPassword(QWidget* parent, const std::string& label, std::string& password,
                                bool& save) = 0;

    // The prompt that new security managers use; none is set at first. Main thread only.
    static void setDefault(std::shared_ptr<DCSIPasswordPrompt> prompt) {
        defaultPrompt() = std::move(prompt);
    }
    static std::shared_ptr<DCSIPasswordPrompt> getDefault() { return defaultPrompt(); }

private:
    static std::shared_ptr<DCSIPasswordPrompt>& defaultPrompt() {
        static std::shared_ptr<DCSIPasswordPrompt> prompt;
        return prompt;
    }
};

} // namespace ZAzuvUdi
