#include "security/DCSPrivateKey.h"

#include "foundation/ZORString.h"
#include "security/DCSRSA.h"
#include "security/DCSSecureFile.h"

#include <cstring>
#include <openssl/pem.h>
#include <xmlsec/openssl/app.h>

namespace ZAzuvUdi {

namespace {

// Hands OpenSSL the caller's pass phrase. Without one it fails instead of letting OpenSSL prompt on
// the terminal, which would hang a command-line run.
int passPhraseCallback(char* buffer, int size, int, void* userData) {
    const auto* password = static_cast<const std::string*>(userData);
    if (!password || password->empty() || password->size() > static_cast<std::size_t>(size))
        return -1;
    std::memcpy(buffer, password->data(), password->size());
    return static_cast<int>(password->size());
}

int noPassPhraseCallback(char*, int, int, void*) {
    return -1;
}

// The key from the PEM text, or null with OpenSSL's reason when it does not open (a wrong pass phrase
// among others); OpenSSL's error queue is left empty, so that no later report repeats it.
DCSEvpPkeyPtr readKey(const std::string& pem, const std::string& password, std::string* reason) {
    if (pem.size() > DCSSecureFile::s_maxInputSize)
        Hux::throwError("Reading BIO failed.\nThe key text is too large.\n");
    DCSBioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        dcsThrowOpenSSLError("Allocating BIO failed.");
    std::string passPhrase = password;
    DCSEvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passPhraseCallback, &passPhrase));
    OPENSSL_cleanse(passPhrase.data(), passPhrase.size());
    if (!key)
        *reason = dcsOpenSSLErrorText();
    else if (!EVP_PKEY_is_a(key.get(), "RSA"))
        Hux::throwError("Reading BIO failed.\nThe key is not an RSA key.\n");
    return key;
}

// What a key that does not open fails with, OpenSSL's reason on its own line.
std::string notOpenedText(const std::string& reason) {
    return "Reading BIO failed.\n" + reason + "\n";
}

} // namespace

DCSPrivateKey::DCSPrivateKey() : m_key(DCSRSA::generateKey()) {}

DCSPrivateKey::DCSPrivateKey(const std::string& fileName) : m_fileName(fileName) {}

DCSPrivateKey::DCSPrivateKey(const std::string& fileName, const std::string& password) {
    load(fileName, password);
}

DCSPrivateKey::~DCSPrivateKey() = default;

void DCSPrivateKey::fromString(const std::string& pem, const std::string& password) {
    m_key.reset();
    std::string reason;
    DCSEvpPkeyPtr key = readKey(pem, password, &reason);
    if (!key)
        Hux::throwError(notOpenedText(reason));
    m_key = std::move(key);
}

void DCSPrivateKey::load(const std::string& fileName, const std::string& password) {
    m_fileName = fileName;
    load(password);
}

void DCSPrivateKey::load(const std::string& password) {
    std::string pem = readFile();
    fromString(pem, password);
    OPENSSL_cleanse(pem.data(), pem.size());
}

bool DCSPrivateKey::tryLoad(const std::string& password, std::string* failure) {
    std::string pem = readFile();
    std::string reason;
    m_key = readKey(pem, password, &reason);
    OPENSSL_cleanse(pem.data(), pem.size());
    if (!m_key && failure)
        *failure = notOpenedText(reason);
    return m_key != nullptr;
}

std::string DCSPrivateKey::readFile() {
    m_key.reset();
    if (m_fileName.empty())
        Hux::throwError("Private key file name is empty.");
    const std::vector<unsigned char> data = DCSSecureFile::read(
        m_fileName, "Opening file " + Hux::ZORString::quotedName(m_fileName) + " failed.");
    return std::string(data.begin(), data.end());
}

std::string DCSPrivateKey::toString(const std::string& password) const {
    // OpenSSL would encipher under an empty pass phrase, which protects nothing.
    if (!m_key || password.empty())
        Hux::throwError("Writing private key file to BIO failed.");
    DCSBioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        dcsThrowOpenSSLError("Allocating new BIO failed.");
    if (PEM_write_bio_PrivateKey_traditional(bio.get(), m_key.get(), EVP_aes_256_cbc(),
                                             reinterpret_cast<const unsigned char*>(password.data()),
                                             static_cast<int>(password.size()), nullptr, nullptr) != 1)
        dcsThrowOpenSSLError("Writing private key file to BIO failed.");
    const long pending = static_cast<long>(BIO_pending(bio.get()));
    std::string pem(static_cast<std::size_t>(pending), '\0');
    if (pending <= 0 || BIO_read(bio.get(), pem.data(), static_cast<int>(pending)) != pending)
        dcsThrowOpenSSLError("Reading BIO failed.");
    return pem;
}

long DCSPrivateKey::save(const std::string& path, const std::string& password) const {
    if (path.empty())
        Hux::throwError("Target path for saving private key file is empty.");
    const std::string pem = toString(password);
    DCSSecureFile::write(path, pem, true);
    return static_cast<long>(pem.size());
}

long DCSPrivateKey::save(const std::string& password) const {
    return save(m_fileName, password);
}

bool DCSPrivateKey::verifyPassword(const std::string& password) const {
    try {
        DCSPrivateKey probe(m_fileName);
        return probe.tryLoad(password);
    } catch (...) {
        return false;
    }
}

DCSEvpPkeyPtr DCSPrivateKey::getEVPKey() const {
    if (!m_key || EVP_PKEY_up_ref(m_key.get()) != 1)
        return nullptr;
    return DCSEvpPkeyPtr(m_key.get());
}

bool DCSPrivateKey::checkPEM(const std::string& fileName) {
    DCSLibManager::Scope libraries;
    // A key that would need a pass phrase does not count as loadable; xmlsec must not prompt.
    DCSXmlSecKeyPtr key(xmlSecOpenSSLAppKeyLoad(fileName.c_str(), xmlSecKeyDataFormatPem, nullptr,
                                                reinterpret_cast<void*>(&noPassPhraseCallback), nullptr));
    ERR_clear_error();
    return key != nullptr;
}

} // namespace ZAzuvUdi
