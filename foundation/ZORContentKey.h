/*
 * Declares a content key that carries its bytes, its hex text, an id and a type string, on top of
 * a validity period. The bytes and the hex start from the hex given to the constructor, and setKey
 * replaces both at once. Copies and moves keep the defaults, so each copy wipes its own bytes when
 * destroyed.
 */
#pragma once

#include "foundation/ZORValidityPeriod.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Hux::Tools {

// One clear content key with its id and type ("MDIK", "MDAK", "MDSK", "FMIK", "FMAK").
class ZORContentKey : public ZORValidityPeriod {
public:
    ZORContentKey();
    ZORContentKey(const std::string& keyId, const std::string& keyHex, const std::string& keyType);
    ZORContentKey(const ZORContentKey&) = default;
    ZORContentKey& operator=(const ZORContentKey&) = default;
    ZORContentKey(ZORContentKey&&) noexcept = default;
    ZORContentKey& operator=(ZORContentKey&&) noexcept = default;
    ~ZORContentKey() override;

    void setKey(const unsigned char* key, std::uint32_t length);
    void setKeyId(const std::string& keyId) { m_keyId = keyId; }
    void setKeyType(const std::string& keyType) { m_keyType = keyType; }

    const std::string& getKeyId() const { return m_keyId; }
    const std::string& getKeyType() const { return m_keyType; }
    const std::string& getKeyHex() const { return m_keyHex; }
    // Points into the vector, so it is invalid after setKey or destruction and may be null for an
    // empty key.
    const unsigned char* getKey() const { return m_key.data(); }
    std::uint32_t getKeyLength() const { return static_cast<std::uint32_t>(m_key.size()); }

private:
    std::vector<unsigned char> m_key;
    std::string m_keyId;
    std::string m_keyType;
    // As given to the constructor, or rebuilt from m_key by setKey.
    std::string m_keyHex;
};

} // namespace Hux::Tools
