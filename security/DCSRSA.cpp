/*
 * Generates RSA keys and runs RSA-OAEP with SHA-1 as both the OAEP digest and the MGF1 digest.
 * Each one-shot encrypt funnels into encryptWithKey: the length test, then a new context from
 * oaepContext, then encryptWithContext. DCSOaepEncryptor runs the same steps but duplicates one
 * stored context per call. The pointer overloads, and the DCSOaepEncryptor constructor, hold a
 * DCSLibManager::Scope for their run. Every entry point throws on a null input, and returns an
 * empty result for an empty input before touching OpenSSL.
 */
#include "security/DCSRSA.h"

#include "security/DCSCertificate.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPublicKey.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace ZAzuvUdi {

namespace {

// Lets the public-key and certificate paths share code while each throws its own texts.
struct EncryptMessages {
    const char* tooLong;
    const char* failed;
};

const EncryptMessages s_publicKeyMessages = {"Source data is too long for ",
                                             "RSA public key encryption failed."};
const EncryptMessages s_certificateMessages = {
    "Extracting public RSA key from public Certificate failed because src data is too long.",
    "Extracting public RSA key from public Certificate failed because of an RSA operation error."};

// Builds an encrypt or a decrypt context in one chain. The first failing step stops the chain and
// throws, and the unique_ptr frees the context.
DCSEvpPkeyCtxPtr oaepContext(EVP_PKEY* key, bool encrypt, const char* failedMessage) {
    DCSEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0)
        dcsThrowOpenSSLError(failedMessage);
    return ctx;
}

// The encryption itself on a context made by oaepContext, which it uses up.
std::vector<unsigned char> encryptWithContext(EVP_PKEY* key, DCSEvpPkeyCtxPtr ctx, const unsigned char* in,
                                              std::size_t length, const EncryptMessages& messages) {
    // outLength starts at the modulus size, for example 256 bytes for a 2048-bit key.
    // EVP_PKEY_encrypt sets it to the bytes written, and a result of zero counts as failure.
    const int keyBytes = EVP_PKEY_get_size(key);
    std::size_t outLength = static_cast<std::size_t>(keyBytes);
    std::vector<unsigned char> out(outLength);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLength, in, length) <= 0 || outLength == 0)
        dcsThrowOpenSSLError(messages.failed);
    out.resize(outLength);
    return out;
}

void checkLength(EVP_PKEY* key, std::size_t length, const EncryptMessages& messages) {
    // Reserves 41 bytes of the block. For a 2048-bit key, 256 − 41 = 215, so inputs of up to 215
    // bytes pass (MaxValueLength).
    if (length > static_cast<std::size_t>(EVP_PKEY_get_size(key) - 41))
        Hux::throwError(messages.tooLong);
}

std::vector<unsigned char> encryptWithKey(EVP_PKEY* key, const unsigned char* in, std::size_t length,
                                          const EncryptMessages& messages) {
    checkLength(key, length, messages);
    // The length is tested before any context is made, so a too-long input throws only the tooLong
    // text.
    return encryptWithContext(key, oaepContext(key, true, messages.failed), in, length, messages);
}

// The certificate's RSA key; throws the messages of a certificate that has none.
EVP_PKEY* certificateKey(const DCSCertificate& certificate) {
    // X509_get0_pubkey lends the certificate's own key; the caller must not free it without first
    // taking a reference.
    EVP_PKEY* key = certificate.getX509() ? X509_get0_pubkey(certificate.getX509()) : nullptr;
    if (!key)
        dcsThrowOpenSSLError("Retrieving public key from public certificate failed.");
    // A key of another type throws without OpenSSL's error text, since no OpenSSL call failed.
    if (!EVP_PKEY_is_a(key, "RSA"))
        Hux::throwError("Extracting public RSA key from public certificate failed.");
    return key;
}

} // namespace

void DCSRSA::seedRand() {
    // OpenSSL seeds itself from the operating system; this only asks it again if it has not.
    if (RAND_status() < 1)
        RAND_poll();
}

DCSEvpPkeyPtr DCSRSA::generateKey() {
    DCSLibManager::Scope libraries;
    seedRand();
    DCSEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    DCSBignumPtr exponent(BN_new());
    EVP_PKEY* key = nullptr;
    // Each step runs only if the previous one succeeded. With set1, the context keeps its own copy
    // of the exponent, so freeing exponent at the end of the scope is harmless.
    if (!ctx || !exponent || !BN_set_word(exponent.get(), RSA_F4) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &key) <= 0)
        dcsThrowOpenSSLError("Random generation of RSA key failed.");
    return DCSEvpPkeyPtr(key);
}

std::vector<unsigned char> DCSRSA::encrypt(const unsigned char* in, std::size_t length,
                                           const DCSPublicKey* key) {
    if (!in || !key)
        Hux::throwError("Invalid argument");
    if (length == 0)
        return {};
    DCSLibManager::Scope libraries;
    seedRand();
    // The public-key object exists but holds no key.
    if (!key->getKey())
        Hux::throwError("Retrieving public RSA key failed.");
    return encryptWithKey(key->getKey(), in, length, s_publicKeyMessages);
}

std::vector<unsigned char> DCSRSA::encrypt(const std::vector<unsigned char>& in, const DCSPublicKey* key) {
    // An empty vector's data() may be null, which the pointer overload would refuse as invalid.
    // The static byte gives a non-null pointer, and the zero length returns empty before the
    // pointer is read.
    static const unsigned char nothing = 0;
    return encrypt(in.empty() ? &nothing : in.data(), in.size(), key);
}

std::vector<unsigned char> DCSRSA::encrypt(const unsigned char* in, std::size_t length,
                                           const DCSCertificate* certificate) {
    if (!in || !certificate)
        Hux::throwError("Invalid argument");
    if (length == 0)
        return {};
    DCSLibManager::Scope libraries;
    seedRand();
    return encryptWithKey(certificateKey(*certificate), in, length, s_certificateMessages);
}

std::vector<unsigned char> DCSRSA::encrypt(const std::vector<unsigned char>& in,
                                           const DCSCertificate* certificate) {
    static const unsigned char nothing = 0;
    return encrypt(in.empty() ? &nothing : in.data(), in.size(), certificate);
}

std::vector<unsigned char> DCSRSA::decrypt(const unsigned char* in, std::size_t length,
                                           const DCSPrivateKey* key) {
    if (!in || !key)
        Hux::throwError("Invalid argument.");
    if (length == 0)
        return {};
    DCSLibManager::Scope libraries;
    const char* failed = "Decrypting data with RSA algorithm failed.";
    if (!key->getKey())
        Hux::throwError(failed);
    // Decryption uses the same padding and digests as encryption, so only matching cipher text
    // decrypts.
    DCSEvpPkeyCtxPtr ctx = oaepContext(key->getKey(), false, failed);
    std::size_t outLength = 0;
    // The first call, with a null output, asks only for a size bound (for example 256 for a
    // 2048-bit key). The second decrypts and sets outLength to the real plain-text length, and the
    // resize trims the vector to it.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLength, in, length) <= 0)
        dcsThrowOpenSSLError(failed);
    std::vector<unsigned char> out(outLength);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLength, in, length) <= 0)
        dcsThrowOpenSSLError(failed);
    out.resize(outLength);
    return out;
}

std::vector<unsigned char> DCSRSA::decrypt(const std::vector<unsigned char>& in, const DCSPrivateKey* key) {
    static const unsigned char nothing = 0;
    return decrypt(in.empty() ? &nothing : in.data(), in.size(), key);
}

DCSOaepEncryptor::DCSOaepEncryptor(const DCSCertificate& certificate) {
    DCSLibManager::Scope libraries;
    DCSRSA::seedRand();
    EVP_PKEY* key = certificateKey(certificate);
    // The extra reference makes m_key's eventual free drop only its own reference, leaving the
    // certificate's key intact.
    if (EVP_PKEY_up_ref(key) != 1)
        dcsThrowOpenSSLError(s_certificateMessages.failed);
    m_key.reset(key);
    // Prepared once here. m_prepared is declared after m_key, so it is destroyed first.
    m_prepared = oaepContext(key, true, s_certificateMessages.failed);
}

DCSOaepEncryptor::~DCSOaepEncryptor() = default;

std::vector<unsigned char> DCSOaepEncryptor::encrypt(const unsigned char* in, std::size_t length) const {
    if (!in)
        Hux::throwError("Invalid argument");
    if (length == 0)
        return {};
    // The length is tested before the context is duplicated, so a too-long input costs no copy.
    checkLength(m_key.get(), length, s_certificateMessages);
    // Encrypting on a copy leaves m_prepared unchanged, so this const method changes no shared
    // state, and each call starts from the same prepared settings.
    DCSEvpPkeyCtxPtr ctx(EVP_PKEY_CTX_dup(m_prepared.get()));
    if (!ctx)
        dcsThrowOpenSSLError(s_certificateMessages.failed);
    return encryptWithContext(m_key.get(), std::move(ctx), in, length, s_certificateMessages);
}

std::vector<unsigned char> DCSOaepEncryptor::encrypt(const std::vector<unsigned char>& in) const {
    static const unsigned char nothing = 0;
    return encrypt(in.empty() ? &nothing : in.data(), in.size());
}

} // namespace ZAzuvUdi
