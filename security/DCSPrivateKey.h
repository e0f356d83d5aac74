#pragma once

#include "security/DCSLibManager.h"
#include "security/DCSOpenSSLHandles.h"

#include <string>

namespace ZAzuvUdi {

// An RSA key pair, stored as a pass-phrase-protected "RSA PRIVATE KEY" PEM file (AES-256-CBC).
class DCSPrivateKey {
public:
    // Generates a new 2048-bit key.
    DCSPrivateKey();
    // Keeps the file name; no key is loaded yet.
    explicit DCSPrivateKey(const std::string& fileName);
    DCSPrivateKey(const std::string& fileName, const std::string& password);
    ~DCSPrivateKey();
    DCSPrivateKey(const DCSPrivateKey&) = delete;
    DCSPrivateKey& operator=(const DCSPrivateKey&) = delete;

    void fromString(const std::string& pem, const std::string& password);
    void load(const std::string& fileName, const std::string& password);
    void load(const std::string& password);
    // As load, for a pass phrase that may well be wrong: one that does not open the key gives false
    // and says nothing, only into `failure` (when given) the text that load would fail with. A file that
    // cannot be read, or a key of another kind, still fails as load does.
    bool tryLoad(const std::string& password, std::string* failure = nullptr);

    // The key as PEM text, enciphered under the password; an empty password is refused.
    std::string toString(const std::string& password) const;
    // Writes the key owner-only and returns the size of the file.
    long save(const std::string& path, const std::string& password) const;
    long save(const std::string& password) const;

    // True when the kept file opens with this pass phrase; this object is not changed. A wrong pass
    // phrase is expected here and says nothing.
    bool verifyPassword(const std::string& password) const;

    // The held key, lent (null when none is loaded).
    EVP_PKEY* getKey() const { return m_key.get(); }
    // A new reference to the held key for the caller to own (for xmlsec, which adopts it).
    DCSEvpPkeyPtr getEVPKey() const;
    bool isEmpty() const { return !m_key; }

    const std::string& getFileName() const { return m_fileName; }
    void setFileName(const std::string& fileName) { m_fileName = fileName; }

    // True when xmlsec can load the file as a PEM key without a pass phrase.
    static bool checkPEM(const std::string& fileName);

private:
    // The kept file's text; the held key is dropped first.
    std::string readFile();

    DCSLibManager::Scope m_libraries;
    DCSEvpPkeyPtr m_key;
    std::string m_fileName;
};

} // namespace ZAzuvUdi
