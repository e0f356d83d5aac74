#pragma once

#include "security/DCSOpenSSLHandles.h"

#include <cstddef>
#include <vector>

namespace ZAzuvUdi {

class DCSCertificate;
class DCSPrivateKey;
class DCSPublicKey;

// RSA key generation and RSA-OAEP (SHA-1, MGF1-SHA-1, empty label) of short byte strings.
class DCSRSA {
public:
    DCSRSA() = delete;

    // One RSA-2048 block.
    static constexpr int PacketLength = 256;
    // The longest input the length test lets through for a 2048-bit key; OAEP itself takes 214.
    static constexpr int MaxValueLength = 215;

    static void seedRand();
    // A new 2048-bit key with the public exponent 65537.
    static DCSEvpPkeyPtr generateKey();

    // The cipher text is as long as the key's modulus, whatever the key's size. An empty input
    // gives an empty result.
    static std::vector<unsigned char> encrypt(const unsigned char* in, std::size_t length,
                                              const DCSPublicKey* key);
    static std::vector<unsigned char> encrypt(const std::vector<unsigned char>& in, const DCSPublicKey* key);
    static std::vector<unsigned char> encrypt(const unsigned char* in, std::size_t length,
                                              const DCSCertificate* certificate);
    static std::vector<unsigned char> encrypt(const std::vector<unsigned char>& in,
                                              const DCSCertificate* certificate);

    static std::vector<unsigned char> decrypt(const unsigned char* in, std::size_t length,
                                              const DCSPrivateKey* key);
    static std::vector<unsigned char> decrypt(const std::vector<unsigned char>& in, const DCSPrivateKey* key);
};

// RSA-OAEP to one certificate's key, prepared once for many encryptions: each one duplicates the
// prepared context instead of looking the algorithms up again. Keeps its own reference to the key.
class DCSOaepEncryptor {
public:
    explicit DCSOaepEncryptor(const DCSCertificate& certificate);
    ~DCSOaepEncryptor();
    DCSOaepEncryptor(const DCSOaepEncryptor&) = delete;
    DCSOaepEncryptor& operator=(const DCSOaepEncryptor&) = delete;

    // As DCSRSA::encrypt with a certificate, with the same messages.
    std::vector<unsigned char> encrypt(const unsigned char* in, std::size_t length) const;
    std::vector<unsigned char> encrypt(const std::vector<unsigned char>& in) const;

private:
    DCSEvpPkeyPtr m_key;
    DCSEvpPkeyCtxPtr m_prepared;
};

} // namespace ZAzuvUdi
