/*
 * Turns short texts into hex ciphertext and back with AES-256 run on each 16-byte block separately
 * through OpenSSL's EVP calls, beside Base64, random hex keys and MD5. Both AES methods first make
 * 32 key bytes with prepareKey and then run aesBlocks. Encryption frames the text with the trailer
 * and blank padding, and decryption strips that framing again.
 */
#include "security/DCSCipher.h"

#include "foundation/ZORHex.h"
#include "foundation/ZORRandom.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace ZAzuvUdi {

namespace {

// AES works on 16-byte blocks, and each block maps to 32 hex digits of ciphertext.
constexpr std::size_t s_blockSize = 16;
constexpr std::size_t s_keyTextLength = 64;
const std::string s_trailer = "EOF";

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Non-hex characters count as 0, so any text gives some key; callers only pass hex.
unsigned char nibble(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned char>(c - 'A' + 10);
    return 0;
}

// Reads `pairs` two-character groups, high nibble first, so "1f" gives 0x1F; the caller must
// supply 2 * pairs characters.
std::vector<unsigned char> pairsToBytes(const char* text, std::size_t pairs) {
    std::vector<unsigned char> bytes(pairs);
    for (std::size_t i = 0; i < pairs; ++i)
        bytes[i] = static_cast<unsigned char>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
    return bytes;
}

// The 32 key bytes, or nothing when the key text is refused.
bool prepareKey(const std::string& keyText, bool extendKey, std::vector<unsigned char>& key) {
    // An empty key is refused here because the loop below could never lengthen it.
    if (keyText.empty())
        return false;
    std::string text = keyText;
    if (text.size() != s_keyTextLength) {
        if (!extendKey)
            return false;
        // Each pass appends the reverse of the whole text so far, doubling it: a 40-digit key
        // becomes 80 digits and is then cut to 64, while a longer key is only cut.
        while (text.size() < s_keyTextLength)
            text += std::string(text.rbegin(), text.rend());
        text.resize(s_keyTextLength);
    }
    key = pairsToBytes(text.data(), s_keyTextLength / 2);
    return true;
}

// AES-256 on whole blocks, each on its own (no chaining), as the stored formats require.
bool aesBlocks(const std::vector<unsigned char>& key, bool encrypt, const std::vector<unsigned char>& in,
               std::vector<unsigned char>& out) {
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        return false;
    // With padding off, OpenSSL adds no padding block and fails on input that is not whole blocks,
    // so the callers pad or check the length first.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block of room, because EVP_CipherUpdate may write up to a block more than its
    // input.
    out.assign(in.size() + s_blockSize, 0);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        return false;
    out.resize(static_cast<std::size_t>(written + last));
    return true;
}

} // namespace

std::string DCSCipher::aesEncrypt(const std::string& text, const std::string& key, bool extendKey) {
    std::vector<unsigned char> keyBytes;
    if (!prepareKey(key, extendKey, keyBytes))
        return {};
    // Example: "hello" (5 bytes) plus the trailer is 8 bytes, padded with 8 blanks to 16, giving
    // one block and 32 hex digits.
    std::string framed = text + s_trailer;
    if (framed.size() % s_blockSize)
        framed.append(s_blockSize - framed.size() % s_blockSize, ' ');
    std::vector<unsigned char> cipher;
    if (!aesBlocks(keyBytes, true, std::vector<unsigned char>(framed.begin(), framed.end()), cipher))
        return {};
    return Hux::ZORHex::bytesToHex(cipher);
}

std::string DCSCipher::aesDecrypt(const std::string& cipherText, const std::string& key, bool extendKey) {
    std::vector<unsigned char> keyBytes;
    if (!prepareKey(key, extendKey, keyBytes))
        return {};
    constexpr std::size_t chunk = 2 * s_blockSize;
    // Each block is 32 hex digits, so empty or ragged input is refused.
    if (cipherText.empty() || cipherText.size() % chunk)
        return {};
    std::vector<unsigned char> plain;
    if (!aesBlocks(keyBytes, false, pairsToBytes(cipherText.data(), cipherText.size() / 2), plain))
        return {};
    std::string text;
    for (std::size_t block = 0; block < plain.size(); block += s_blockSize) {
        // A block contributes only the bytes before its first zero byte.
        const auto begin = plain.begin() + static_cast<std::ptrdiff_t>(block);
        const auto end = std::find(begin, begin + s_blockSize, 0);
        text.append(begin, end);
    }
    // Cut one trailer that only blanks follow.
    const std::size_t lastNonBlank = text.find_last_not_of(' ');
    // Example: "hiEOF" followed by 11 blanks has its last non-blank at index 4, the trailer starts
    // at 2, and the result is "hi"; a text without the trailer keeps its blanks.
    if (lastNonBlank != std::string::npos && lastNonBlank + 1 >= s_trailer.size() &&
        text.compare(lastNonBlank + 1 - s_trailer.size(), s_trailer.size(), s_trailer) == 0)
        text.resize(lastNonBlank + 1 - s_trailer.size());
    return text;
}

std::string DCSCipher::generateKey(int length) {
    if (length <= 0)
        return {};
    // 32 bytes give 64 hex digits, a key that aesEncrypt takes without extending.
    return Hux::ZORHex::bytesToHex(Hux::ZORRandom::bytes(static_cast<std::size_t>(length)));
}

std::string DCSCipher::encipherText(const std::string& text) {
    // A QByteArray built from a C string stops at the first zero byte.
    return QByteArray(text.c_str()).toBase64().toStdString();
}

std::string DCSCipher::decipherText(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

void DCSCipher::md5(const char* text, unsigned char digest[16]) {
    unsigned int size = 0;
    EVP_Digest(text, std::strlen(text), digest, &size, EVP_md5(), nullptr);
}

std::string DCSCipher::md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {0};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        return {};
    return Hux::ZORHex::bytesToHex(digest, size);
}

} // namespace ZAzuvUdi
