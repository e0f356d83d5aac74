/*
 * Converts a private-key password between three forms by wrapping it in two AES layers. The user
 * form is framed by salt3 and salt5 and encrypted with salt1 to give the save form. The save form
 * is framed by salt4 and salt6 and encrypted with salt2 to give the crypted form, which is the
 * only form the object keeps. The constructor reads the two layer keys from the per-user settings
 * file when that file passes the own-file check, and otherwise keeps the built-in keys. load and
 * save move the save form through a password file, and getSystemDependentText derives a hex text
 * tied to the machine and the user.
 */
#include "security/DCSUserPassword.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCipher.h"
#include "security/DCSSecureFile.h"
#include "security/DCSSecurityManager.h"

#include <QDir>
#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace ZAzuvUdi {

namespace {

// These are the group and key names under which the constructor looks up the two layer keys in the
// settings file.
const QString s_strSettingsGroup = QStringLiteral("StoredPassword");
const QString s_strFirstLayerKey = QStringLiteral("FirstLayerKey");
const QString s_strSecondLayerKey = QStringLiteral("SecondLayerKey");

// Defaults shared by every installation; stored files depend on them.
const char* const s_defaultSalt1 = "5e0c7a19d2b84f63a01e9c7d44b2f8e6310a5dc97b28e4f6c05d3a1b96e7f204";
const char* const s_defaultSalt2 = "e93d1f0b7a624c58b1d07e3f92ac6d4105b8e27fc3946a0d18f5b7c2e4a09d36";
// The last four salts are framing texts, not keys: addLayer puts them around the text before
// encrypting, and removeLayer uses only their lengths.
const char* const s_defaultSalt3 = "7d20e4b91fa3c58";
const char* const s_defaultSalt4 = "a8c61f5e03d9b72";
const char* const s_defaultSalt5 = "3fb0952de7a4c16";
const char* const s_defaultSalt6 = "d41e7c08b6f2a95";

// Returns the file's first line without its newline, or an empty string when the file cannot be
// opened or is empty. getSystemDependentText relies on that empty result to try the second
// machine-id path.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

// Uses the password database entry of the real user id first. It falls back to the USER
// environment variable only when that lookup fails or gives no name, and to an empty string when
// USER is unset too.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

} // namespace

// Each object owns its own Salts, so a setter changes only that object's layers.
struct DCSUserPassword::Salts {
    std::string salt1; // key of the first layer
    std::string salt2; // key of the second layer
    std::string salt3; // in front of the user password
    std::string salt4; // in front of the save form
    std::string salt5; // behind the user password
    std::string salt6; // behind the save form
};

// The defaults are assigned first so that a missing or refused settings file still leaves both
// layer keys set. Each settings lookup also falls back to the same default when its key is absent.
DCSUserPassword::DCSUserPassword() : m_salts(std::make_unique<Salts>()) {
    m_salts->salt1 = s_defaultSalt1;
    m_salts->salt2 = s_defaultSalt2;
    // A settings file that is no regular file is never opened: the settings store would wait on a
    // FIFO for good. Start-up refuses such a file with its own message.
    const std::string settingsFile = getSettingsFilePath();
    if (Hux::Tools::ZORFile::checkOwnFile(settingsFile).isOk()) {
        QSettings settings(QString::fromStdString(settingsFile), QSettings::IniFormat);
        // A key that cannot be read as written would give another stored password: refused.
        const auto layerKey = [&settings](const QString& key, const char* fallback) {
            std::string refusal;
            const QString text = Hux::Tools::ZORSettingsFile::text(settings, s_strSettingsGroup + "/" + key,
                                                                   QString::fromLatin1(fallback), &refusal);
            if (!refusal.empty())
                Hux::throwError(refusal);
            return text.toStdString();
        };
        m_salts->salt1 = layerKey(s_strFirstLayerKey, s_defaultSalt1);
        m_salts->salt2 = layerKey(s_strSecondLayerKey, s_defaultSalt2);
    }
    // The framing texts are never read from settings; they come only from the built-ins or from
    // the setters.
    m_salts->salt3 = s_defaultSalt3;
    m_salts->salt4 = s_defaultSalt4;
    m_salts->salt5 = s_defaultSalt5;
    m_salts->salt6 = s_defaultSalt6;
}

DCSUserPassword::~DCSUserPassword() = default;

// Example: text "pw" with front "F" and back "B" encrypts "FpwB" under key. The trailing true is
// passed to both aesEncrypt and aesDecrypt, so the two calls must stay in step.
std::string DCSUserPassword::addLayer(const std::string& text, const std::string& key,
                                      const std::string& front, const std::string& back) const {
    return DCSCipher::aesEncrypt(front + text + back, key, true);
}

// Only the lengths of the framing texts count; a wrong key gives some unrelated text, never a fault.
std::string DCSUserPassword::removeLayer(const std::string& text, const std::string& key,
                                         const std::string& front, const std::string& back) const {
    // Cuts back.size() characters from the end, then front.size() from the start. Example: with 35
    // decrypted bytes and 15-byte framing texts, 35 > 15 leaves 20 bytes, 20 > 15 passes, and the
    // last 5 bytes are returned.
    std::string plain = DCSCipher::aesDecrypt(text, key, true);
    // Both checks use <=, so a framed text with nothing between front and back also returns an
    // empty string, exactly like a text too short to hold the framing.
    if (plain.size() <= back.size())
        return {};
    plain.resize(plain.size() - back.size());
    if (plain.size() <= front.size())
        return {};
    return plain.substr(front.size());
}

// Applies the first layer here and leaves the second layer to setSavePassword. It returns this so
// the call can be chained.
const DCSUserPassword* DCSUserPassword::setUserPassword(const std::string& userPassword) {
    setSavePassword(addLayer(userPassword, m_salts->salt1, m_salts->salt3, m_salts->salt5));
    return this;
}

void DCSUserPassword::setSavePassword(const std::string& savePassword) {
    m_cryptedPassword = addLayer(savePassword, m_salts->salt2, m_salts->salt4, m_salts->salt6);
}

// Stores the text as it is, with no check that it decrypts under the current keys. A mismatch
// shows up only as an empty or unrelated result from the getters.
void DCSUserPassword::setCryptedPassword(const std::string& cryptedPassword) {
    m_cryptedPassword = cryptedPassword;
}

std::string DCSUserPassword::getSavePassword() const {
    return removeLayer(m_cryptedPassword, m_salts->salt2, m_salts->salt4, m_salts->salt6);
}

// Peels the second layer and then the first, which is the reverse of the order used by
// setUserPassword.
std::string DCSUserPassword::getUserPassword() const {
    return removeLayer(getSavePassword(), m_salts->salt1, m_salts->salt3, m_salts->salt5);
}

// A key changed after a password was set makes the getters decrypt the kept form with the new key.
void DCSUserPassword::setSalt1(const std::string& salt) {
    m_salts->salt1 = salt;
}
void DCSUserPassword::setSalt2(const std::string& salt) {
    m_salts->salt2 = salt;
}
void DCSUserPassword::setSalt3(const std::string& salt) {
    m_salts->salt3 = salt;
}
void DCSUserPassword::setSalt4(const std::string& salt) {
    m_salts->salt4 = salt;
}
void DCSUserPassword::setSalt5(const std::string& salt) {
    m_salts->salt5 = salt;
}
void DCSUserPassword::setSalt6(const std::string& salt) {
    m_salts->salt6 = salt;
}

// Only the first whitespace-separated word is used, so a trailing newline or any further text is
// dropped. An empty file gives an empty word, which is still layered and kept.
const DCSUserPassword* DCSUserPassword::load(const std::string& fileName, bool quietly) {
    // Read like any outside file: a FIFO or device in its place is refused, never waited on or
    // read without end.
    const std::string openFailed = "File \"" + Hux::ZORString::printableName(fileName) + " cannot be opened.";
    const std::vector<unsigned char> content = quietly ? DCSSecureFile::readQuietly(fileName, openFailed)
                                                       : DCSSecureFile::read(fileName, openFailed);
    std::istringstream in(std::string(content.begin(), content.end()));
    std::string word;
    in >> word;
    setSavePassword(word);
    return this;
}

// Writes the save form, not the crypted one. Any exception from the write becomes 0, and a
// successful write of an empty save form also returns 0.
long DCSUserPassword::save(const std::string& fileName) const {
    const std::string content = getSavePassword();
    try {
        DCSSecureFile::write(fileName, content, true);
    } catch (const std::exception&) {
        return 0;
    }
    return static_cast<long>(content.size());
}

// The newline between the id and the name keeps pairs such as id "ab" with user "c" apart from "a"
// with "bc". If neither file gives a line, the hash covers only the newline and the login name.
std::string DCSUserPassword::getSystemDependentText() {
    std::string machineId = firstLine("/etc/machine-id");
    if (machineId.empty())
        machineId = firstLine("/var/lib/dbus/machine-id");
    const std::string text = machineId + "\n" + loginName();
    unsigned char digest[EVP_MAX_MD_SIZE] = {0};
    unsigned int size = 0;
    // size receives the digest length, 32 bytes for SHA-256, which bytesToHex turns into 64 hex
    // digits.
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        Hux::throwError("The system-dependent text cannot be computed.");
    return Hux::ZORHex::bytesToHex(digest, size);
}

// Joins the application data folder with the settings file name. The folder is neither created nor
// checked here.
std::string DCSUserPassword::getSettingsFilePath() {
    return QDir(QString::fromStdString(DCSSecurityManager::getApplicationDataDir()))
        .filePath(s_strSettingsFileName)
        .toStdString();
}

} // namespace ZAzuvUdi
