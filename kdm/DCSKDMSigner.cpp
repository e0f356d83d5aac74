/*
 * Holds the signer certificate, its chain and the key file for many KDMs. It keeps a SHA-256
 * fingerprint of those inputs, which matches() recomputes to decide whether this object can be
 * reused for a new request. The thumbprint, the sorted and checked chain entries and the opened
 * private key are each built on first call and cached. A throw leaves that cache unset, so the
 * next call tries again. The pass phrase is wiped once the key is open, and the destructor wipes
 * whatever is left.
 */
#include "kdm/DCSKDMSigner.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORHex.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSPrivateKey.h"

#include <QDateTime>
#include <QFileInfo>
#include <exception>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace ZAzuvUdi {

// The canonical key path is fixed here and is what getPrivateKey opens later, while m_keyFile
// keeps the path as given for the plain string comparison in matches.
DCSKDMSigner::DCSKDMSigner(const DCSCertificate& signer, const std::string& keyFile,
                           const std::string& password, const std::vector<const DCSCertificate*>& chain)
    : m_signer(&signer), m_chain(chain), m_keyFile(keyFile),
      m_canonicalKeyFile(Hux::Tools::ZORFile::canonicalPath(keyFile)), m_password(password),
      m_fingerprint(fingerprint(signer, keyFile, password, chain)) {}

DCSKDMSigner::~DCSKDMSigner() {
    // Covers the case where the key was never opened; after getPrivateKey the pass phrase is
    // already wiped and empty.
    OPENSSL_cleanse(m_password.data(), m_password.size());
}

std::string DCSKDMSigner::fingerprint(const DCSCertificate& signer, const std::string& keyFile,
                                      const std::string& password,
                                      const std::vector<const DCSCertificate*>& chain) {
    // The material is the signer thumbprint, then each chain slot's thumbprint or "-" for a null
    // slot, then the canonical path, file size, modification time in milliseconds and the pass
    // phrase, all joined by "|". Rewriting the key file changes its size or time and so changes
    // the digest.
    std::string material = signer.calculateThumbprint();
    for (const DCSCertificate* certificate : chain)
        material += "|" + (certificate ? certificate->calculateThumbprint() : std::string("-"));
    const QFileInfo info(QString::fromStdString(keyFile));
    material += "|" + Hux::Tools::ZORFile::canonicalPath(keyFile) + "|" + std::to_string(info.size()) + "|" +
                std::to_string(info.lastModified().toMSecsSinceEpoch()) + "|" + password;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr) == 1;
    // The material holds the pass phrase in clear, so it is wiped before returning; only the hex
    // digest is kept.
    OPENSSL_cleanse(material.data(), material.size());
    // Without a digest nothing matches, so the material is simply loaded again.
    return ok ? Hux::ZORHex::bytesToHex(digest, length) : std::string();
}

bool DCSKDMSigner::matches(const DCSCertificate& signer, const std::string& keyFile,
                           const std::string& password,
                           const std::vector<const DCSCertificate*>& chain) const {
    // The cheap tests run first: an empty stored fingerprint never matches, and the raw path and
    // the chain length must agree before anything is hashed again.
    return !m_fingerprint.empty() && keyFile == m_keyFile && m_chain.size() == chain.size() &&
           fingerprint(signer, keyFile, password, chain) == m_fingerprint;
}

void DCSKDMSigner::rebind(const DCSCertificate& signer, const std::vector<const DCSCertificate*>& chain) {
    // The fingerprint and the caches are left as they are; they still fit only because the new
    // certificates are equal in content to the old ones.
    m_signer = &signer;
    m_chain = chain;
}

const std::vector<unsigned char>& DCSKDMSigner::getThumbprint() {
    if (m_thumbprint.empty()) {
        const std::string text = m_signer->calculateThumbprint();
        std::vector<unsigned char> decoded(text.size());
        const int length =
            EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        // EVP_DecodeBlock counts the padding as bytes; a SHA-1 thumbprint carries one "=".
        const int padding = static_cast<int>(text.size() >= 1 && text.back() == '=') +
                            static_cast<int>(text.size() >= 2 && text[text.size() - 2] == '=');
        // A 20-byte SHA-1 thumbprint in base64 is 28 characters ending in one "=". EVP_DecodeBlock
        // returns 21 for them and padding is 1, so 21 - 1 = 20 passes, and the resize drops the
        // extra zero byte.
        if (length < 0 || length - padding != 20)
            Hux::throwError("decoded more than expected from KeySignerCertThumb\n");
        decoded.resize(20);
        m_thumbprint = std::move(decoded);
    }
    return m_thumbprint;
}

const std::vector<DCSKDMSigner::CertificateEntry>& DCSKDMSigner::getChainEntries() {
    if (m_chainChecked)
        return m_entries;
    // The signer starts the chain, and null slots of m_chain are skipped here, although
    // fingerprint records them as "-".
    DCSCertificateChain chain(m_signer, false);
    for (const DCSCertificate* certificate : m_chain) {
        if (certificate)
            chain.addCertificate(certificate, false, -1);
    }
    try {
        chain.sort();
    } catch (const std::exception& error) {
        // Certificates that do not form one chain are an invalid chain like any other.
        Hux::throwError(std::string("Certificate chain is not valid! ") + error.what());
    }
    const Hux::ZORRetVal result = chain.isValid(false, true, true, true, true);
    if (result.isError())
        Hux::throwError("Certificate chain is not valid! " + result.getMessage());

    std::vector<CertificateEntry> entries;
    // The entries follow the sorted order, with the signer included, and each holds the issuer
    // line, the serial number and the body saved in PEMBody form.
    for (const DCSCertificate* certificate : chain.getCertificates()) {
        std::vector<unsigned char> body;
        if (certificate->save(body, DCSCertFormat::PEMBody) <= 0)
            Hux::throwError("Converting \"" + certificate->getOriginalFileName() + "\" to base64 failed.");
        std::string base64(body.begin(), body.end());
        // The body keeps its 64-character lines; only an outer line break would be noise.
        while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r'))
            base64.pop_back();
        entries.push_back({certificate->getIssuer().getOneLine(), certificate->getSerialNumber(), base64});
    }
    // The entries and the flag are set only after every certificate has converted, so a throw
    // above caches nothing.
    m_entries = std::move(entries);
    m_chainChecked = true;
    return m_entries;
}

const DCSPrivateKey& DCSKDMSigner::getPrivateKey() {
    // If the DCSPrivateKey constructor throws, m_key stays null and the pass phrase is kept for a
    // retry. After a success the pass phrase is gone, so the key can be opened only once.
    if (!m_key) {
        m_key = std::make_unique<DCSPrivateKey>(m_canonicalKeyFile, m_password);
        // The open key is all that is needed from now on.
        OPENSSL_cleanse(m_password.data(), m_password.size());
        m_password.clear();
    }
    return *m_key;
}

} // namespace ZAzuvUdi
