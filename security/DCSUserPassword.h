#pragma once

#include <memory>
#include <string>

namespace ZAzuvUdi {

// A private-key password in three forms: the user's (typed), the save form (first layer, what password
// files and the signer settings hold) and the crypted form (second layer over the save form, the pass
// phrase of the PEM key file). Only the crypted form is kept.
//
// The keys of the two layers default to built-in values that every installation shares, so stored files
// open anywhere; they can be overridden in settings.ini of the per-user data folder, group
// "StoredPassword", keys "FirstLayerKey" and "SecondLayerKey" (64 hex digits each).
class DCSUserPassword {
public:
    DCSUserPassword();
    ~DCSUserPassword();
    DCSUserPassword(const DCSUserPassword&) = delete;
    DCSUserPassword& operator=(const DCSUserPassword&) = delete;

    const DCSUserPassword* setUserPassword(const std::string& userPassword);
    void setSavePassword(const std::string& savePassword);
    void setCryptedPassword(const std::string& cryptedPassword);

    const std::string& getCryptedPassword() const { return m_cryptedPassword; }
    std::string getSavePassword() const;
    std::string getUserPassword() const;

    // Replacing a salt does not recompute the kept crypted form.
    void setSalt1(const std::string& salt);
    void setSalt2(const std::string& salt);
    void setSalt3(const std::string& salt);
    void setSalt4(const std::string& salt);
    void setSalt5(const std::string& salt);
    void setSalt6(const std::string& salt);

    // Reads the first word of a password file as the save form; throws DCSUnreadableFileException when
    // the file cannot be read, `quietly` without writing it to standard error first.
    const DCSUserPassword* load(const std::string& fileName, bool quietly = false);
    // Writes the save form owner-only, whole or not at all; the number of characters, 0 on failure.
    long save(const std::string& fileName) const;

    // The per-installation text that start-up puts in place of the second layer's key: SHA-256, as 64
    // hex digits, of the machine id (/etc/machine-id, else /var/lib/dbus/machine-id) and the login name
    // of the user running the program, so it stays the same for one user on one machine.
    static std::string getSystemDependentText();

    // Where the layer keys are read from: settings.ini in the per-user data folder.
    static std::string getSettingsFilePath();

private:
    struct Salts;

    std::string addLayer(const std::string& text, const std::string& key, const std::string& front,
                         const std::string& back) const;
    std::string removeLayer(const std::string& text, const std::string& key, const std::string& front,
                            const std::string& back) const;

    std::unique_ptr<Salts> m_salts;
    std::string m_cryptedPassword;
};

} // namespace ZAzuvUdi
