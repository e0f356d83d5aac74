/*
 * Holds the public half of an RSA key and moves it between a private key, PEM text, a file and
 * OpenSSL's key object. Loading from a private key round-trips through DER; loading from a file
 * reads it with DCSSecureFile and hands the text to fromString, which decodes PKCS #1 PEM;
 * toString encodes the same form, and save writes it. Each load first drops the held key, so a
 * throw leaves the object empty. m_libraries is declared before m_key, so the libraries start
 * before any key exists and stop only after it is freed.
 */
#include "security/DCSPublicKey.h"

#include "foundation/ZORString.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSRSA.h"
#include "security/DCSSecureFile.h"

#include <openssl/core_dispatch.h>
#include <openssl/x509.h>

namespace ZAzuvUdi {

// The object holds the whole generated pair; toString selects only the public part.
DCSPublicKey::DCSPublicKey() : m_key(DCSRSA::generateKey()) {}

DCSPublicKey::DCSPublicKey(const DCSPrivateKey* key) {
    load(key);
}

DCSPublicKey::DCSPublicKey(const std::string& fileName) {
    load(fileName);
}

DCSPublicKey::~DCSPublicKey() = default;

std::unique_ptr<DCSPublicKey> DCSPublicKey::createFromString(const std::string& pem) {
    // The private tag constructor leaves key and file name empty instead of generating a key;
    // std::make_unique cannot reach it, hence new.
    std::unique_ptr<DCSPublicKey> key(new DCSPublicKey(Empty{}));
    key->fromString(pem);
    return key;
}

void DCSPublicKey::load(const DCSPrivateKey* key) {
    m_key.reset();
    if (!key || !key->getKey())
        Hux::throwError("Invalid argument");
    // Only the public half is copied, so this object never carries the secret.
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer and returns its length, or zero or less on
    // failure.
    const int length = i2d_PUBKEY(key->getKey(), &der);
    if (length <= 0)
        dcsThrowOpenSSLError("Retrieving public RSA key failed.");
    // d2i_PUBKEY advances the pointer it is given, so a copy is passed and der still points at the
    // buffer to free.
    const unsigned char* p = der;
    m_key.reset(d2i_PUBKEY(nullptr, &p, length));
    // The buffer is freed before the result is checked, so both paths release it.
    OPENSSL_free(der);
    if (!m_key)
        dcsThrowOpenSSLError("Retrieving public RSA key failed.");
}

void DCSPublicKey::fromString(const std::string& pem) {
    m_key.reset();
    // Oversized text is refused before any OpenSSL call and before the size is cast to int.
    if (pem.size() > DCSSecureFile::s_maxInputSize)
        Hux::throwError("Reading BIO failed.\nThe key text is too large.\n");
    DCSBioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        dcsThrowOpenSSLError("Allocating BIO failed.");
    // PKCS #1 "RSA PUBLIC KEY" is RSA's type-specific structure.
    EVP_PKEY* key = nullptr;
    // The decoder writes the key into key only on success; only the public selection is asked for.
    DCSDecoderCtxPtr decoder(OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", "type-specific", "RSA",
                                                           OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr));
    const bool decoded = decoder && OSSL_DECODER_from_bio(decoder.get(), bio.get()) == 1;
    // Wrapped at once, so a partly successful decode cannot leak the key.
    DCSEvpPkeyPtr owned(key);
    if (!decoded || !owned)
        dcsThrowOpenSSLError("Reading BIO failed.");
    m_key = std::move(owned);
}

void DCSPublicKey::load(const std::string& fileName) {
    m_fileName = fileName;
    load();
}

void DCSPublicKey::load() {
    // Dropped before the name check, so an empty name also leaves the object without a key.
    m_key.reset();
    if (m_fileName.empty())
        Hux::throwError("Public key file name is empty.");
    const std::vector<unsigned char> data = DCSSecureFile::read(
        m_fileName, "Error reading Public key file." + Hux::ZORString::printableName(m_fileName));
    fromString(std::string(data.begin(), data.end()));
}

std::string DCSPublicKey::toString() const {
    DCSBioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        dcsThrowOpenSSLError("Allocating new BIO failed.");
    // Without a key no encoder is made, and the call fails with the same writing message.
    DCSEncoderCtxPtr encoder(m_key
                                 ? OSSL_ENCODER_CTX_new_for_pkey(m_key.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY,
                                                                 "PEM", "type-specific", nullptr)
                                 : nullptr);
    if (!encoder || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
        dcsThrowOpenSSLError("Writing public key to BIO failed.");
    // The buffered byte count sizes the string; an empty buffer or a short read throws.
    const long pending = static_cast<long>(BIO_pending(bio.get()));
    std::string pem(static_cast<std::size_t>(pending), '\0');
    if (pending <= 0 || BIO_read(bio.get(), pem.data(), static_cast<int>(pending)) != pending)
        dcsThrowOpenSSLError("Reading BIO failed.");
    return pem;
}

long DCSPublicKey::save(const std::string& path) const {
    if (path.empty())
        Hux::throwError("Target path for saving public key file is empty.");
    const std::string pem = toString();
    // The flag is false here, where the private key passes true.
    DCSSecureFile::write(path, pem, false);
    return static_cast<long>(pem.size());
}

long DCSPublicKey::save() const {
    return save(m_fileName);
}

DCSEvpPkeyPtr DCSPublicKey::getEVPKey() const {
    // Both m_key and the returned pointer hold their own reference; when up_ref fails, null is
    // returned.
    if (!m_key || EVP_PKEY_up_ref(m_key.get()) != 1)
        return nullptr;
    return DCSEvpPkeyPtr(m_key.get());
}

bool DCSPublicKey::checkPEM(const std::string& fileName) {
    // Delegates to the private-key check: xmlsec PEM loading with a callback that refuses any pass
    // phrase.
    return DCSPrivateKey::checkPEM(fileName);
}

} // namespace ZAzuvUdi
