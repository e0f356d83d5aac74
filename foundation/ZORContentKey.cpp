/*
 * Holds one clear content key both as bytes and as hex text, and wipes both with OPENSSL_cleanse
 * when the object is destroyed.
 */
#include "foundation/ZORContentKey.h"

#include "foundation/ZORHex.h"

#include <openssl/crypto.h>

namespace Hux::Tools {

ZORContentKey::ZORContentKey() : ZORValidityPeriod(3650) {}

ZORContentKey::ZORContentKey(const std::string& keyId, const std::string& keyHex, const std::string& keyType)
    : ZORValidityPeriod(3650), m_key(ZORHex::hexToBytes(keyHex)), m_keyId(keyId), m_keyType(keyType),
      m_keyHex(keyHex) {}

ZORContentKey::~ZORContentKey() {
    // Clear keys do not linger in freed memory.
    if (!m_key.empty())
        OPENSSL_cleanse(m_key.data(), m_key.size());
    if (!m_keyHex.empty())
        OPENSSL_cleanse(m_keyHex.data(), m_keyHex.size());
}

void ZORContentKey::setKey(const unsigned char* key, std::uint32_t length) {
    if (!m_key.empty())
        OPENSSL_cleanse(m_key.data(), m_key.size());
    // A null key gives an empty key whatever the length says.
    m_key.assign(key, key + (key ? length : 0));
    // The hex is rebuilt from the new bytes, so both forms stay in step.
    m_keyHex = ZORHex::bytesToHex(m_key);
}

} // namespace Hux::Tools
