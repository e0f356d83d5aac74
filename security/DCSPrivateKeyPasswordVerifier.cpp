/*
 * Checks a typed password against a private-key file through the shared password object: verify
 * stores the password there, then tries to open the key file with that object's crypted form.
 */
#include "security/DCSPrivateKeyPasswordVerifier.h"

#include "security/DCSPrivateKey.h"
#include "security/DCSUserPassword.h"

namespace ZAzuvUdi {

DCSPrivateKeyPasswordVerifier::DCSPrivateKeyPasswordVerifier(const std::string& privateKeyFile,
                                                             DCSUserPassword* userPassword)
    : m_privateKey(std::make_unique<DCSPrivateKey>(privateKeyFile)), m_userPassword(userPassword) {}

DCSPrivateKeyPasswordVerifier::~DCSPrivateKeyPasswordVerifier() = default;

bool DCSPrivateKeyPasswordVerifier::verify(const std::string& password) const {
    // Without a password object, every password is refused and nothing is stored.
    if (!m_userPassword)
        return false;
    m_userPassword->setUserPassword(password);
    // verifyPassword works on a fresh copy of the file, so the key held by m_privateKey stays
    // empty.
    return m_privateKey->verifyPassword(m_userPassword->getCryptedPassword());
}

const std::string& DCSPrivateKeyPasswordVerifier::getOriginalPath() const {
    return m_privateKey->getFileName();
}

} // namespace ZAzuvUdi
