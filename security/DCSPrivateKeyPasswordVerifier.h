#pragma once

#include "security/DCSIPasswordVerifier.h"

#include <memory>
#include <string>

namespace ZAzuvUdi {

class DCSPrivateKey;
class DCSUserPassword;

// Tries a typed password on a private-key file: the password is put into the shared stored-password
// object (which so holds the last one tried) and its crypted form must open the key.
class DCSPrivateKeyPasswordVerifier : public DCSIPasswordVerifier {
public:
    DCSPrivateKeyPasswordVerifier(const std::string& privateKeyFile, DCSUserPassword* userPassword);
    ~DCSPrivateKeyPasswordVerifier() override;
    DCSPrivateKeyPasswordVerifier(const DCSPrivateKeyPasswordVerifier&) = delete;
    DCSPrivateKeyPasswordVerifier& operator=(const DCSPrivateKeyPasswordVerifier&) = delete;

    bool verify(const std::string& password) const override;
    const std::string& getOriginalPath() const;

private:
    std::unique_ptr<DCSPrivateKey> m_privateKey;
    DCSUserPassword* m_userPassword;
};

} // namespace ZAzuvUdi
