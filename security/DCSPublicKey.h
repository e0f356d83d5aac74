#pragma once

#include "security/DCSLibManager.h"
#include "security/DCSOpenSSLHandles.h"

#include <memory>
#include <string>

namespace ZAzuvUdi {

class DCSPrivateKey;

// The public half of an RSA key, stored as an "RSA PUBLIC KEY" PEM file (PKCS #1).
class DCSPublicKey {
public:
    // Generates a new key pair, of which only the public half is ever written.
    DCSPublicKey();
    explicit DCSPublicKey(const DCSPrivateKey* key);
    explicit DCSPublicKey(const std::string& fileName);
    ~DCSPublicKey();
    DCSPublicKey(const DCSPublicKey&) = delete;
    DCSPublicKey& operator=(const DCSPublicKey&) = delete;

    // Takes the public half of the private key.
    void load(const DCSPrivateKey* key);
    void fromString(const std::string& pem);
    // A key read from PEM text; throws when the text holds no RSA public key.
    static std::unique_ptr<DCSPublicKey> createFromString(const std::string& pem);
    void load(const std::string& fileName);
    void load();

    std::string toString() const;
    long save(const std::string& path) const;
    long save() const;

    EVP_PKEY* getKey() const { return m_key.get(); }
    DCSEvpPkeyPtr getEVPKey() const;
    bool isEmpty() const { return !m_key; }

    const std::string& getFileName() const { return m_fileName; }
    void setFileName(const std::string& fileName) { m_fileName = fileName; }

    static bool checkPEM(const std::string& fileName);

private:
    struct Empty {};
    explicit DCSPublicKey(Empty) {}

    DCSLibManager::Scope m_libraries;
    DCSEvpPkeyPtr m_key;
    std::string m_fileName;
};

} // namespace ZAzuvUdi
