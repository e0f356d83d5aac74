#pragma once

#include <string>

namespace ZAzuvUdi {

// Short texts enciphered as lower-case hex. Stored password files and the receivers of certificate
// requests depend on this exact format (AES-256 block by block, the trailer "EOF", blank padding),
// so it must not change. Every refusal is an empty text.
class DCSCipher {
public:
    DCSCipher() = delete;

    // The key is 64 hex digits; with `extendKey` a key of another length is lengthened by appending
    // its own reverse and cut to 64.
    static std::string aesEncrypt(const std::string& text, const std::string& key, bool extendKey);
    static std::string aesDecrypt(const std::string& cipherText, const std::string& key, bool extendKey);

    // `length` random bytes from OpenSSL's generator as lower-case hex.
    static std::string generateKey(int length);

    // Plain Base64 (no protection): the bytes up to the first zero byte, and back.
    static std::string encipherText(const std::string& text);
    static std::string decipherText(const std::string& text);

    static void md5(const char* text, unsigned char digest[16]);
    static std::string md5(const std::string& text);
};

} // namespace ZAzuvUdi
