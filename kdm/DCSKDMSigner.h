#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ZAzuvUdi {

class DCSCertificate;
class DCSPrivateKey;

// The signer's side of writing KDMs, loaded once for many: the signer certificate, its chain checked
// and sorted (leaf first, root last) with each certificate's KeyInfo texts, and the private key.
// The chain is checked and the key opened on first use only, so a KDM reports these failures where
// its own checks reach them; failures are not kept, the next use tries again.
// The certificates stay the caller's and must outlive this object (or be rebound).
class DCSKDMSigner {
public:
    // What one certificate of the chain contributes to the signature's KeyInfo.
    struct CertificateEntry {
        std::string issuerName;
        std::string serialNumber;
        std::string base64;
    };

    DCSKDMSigner(const DCSCertificate& signer, const std::string& keyFile, const std::string& password,
                 const std::vector<const DCSCertificate*>& chain);
    ~DCSKDMSigner();
    DCSKDMSigner(const DCSKDMSigner&) = delete;
    DCSKDMSigner& operator=(const DCSKDMSigner&) = delete;

    // True when these inputs are the ones this object was made from: the same certificates by
    // content, the same key file (path, size and modification time) and the same pass phrase.
    bool matches(const DCSCertificate& signer, const std::string& keyFile, const std::string& password,
                 const std::vector<const DCSCertificate*>& chain) const;
    // Points at equal certificates that another caller holds.
    void rebind(const DCSCertificate& signer, const std::vector<const DCSCertificate*>& chain);

    const DCSCertificate& getCertificate() const { return *m_signer; }
    // The 20 bytes of the signer certificate's SHA-1 thumbprint; throws when it does not decode to them.
    const std::vector<unsigned char>& getThumbprint();
    // Sorts and checks the chain on first use; throws "Certificate chain is not valid! ..." when it fails.
    const std::vector<CertificateEntry>& getChainEntries();
    // Opens the key on first use; throws the key's own failure.
    const DCSPrivateKey& getPrivateKey();
    // The key file as an absolute path with links resolved.
    const std::string& getCanonicalKeyFile() const { return m_canonicalKeyFile; }

    // The signature's KeyInfo element with the chain's certificates as it is written in every KDM of
    // this chain: the KDM writer makes it once from the chain entries. Empty until then.
    const std::string& getKeyInfoText() const { return m_keyInfoText; }
    void setKeyInfoText(std::string text) { m_keyInfoText = std::move(text); }

private:
    // Identifies the inputs without keeping the pass phrase itself.
    static std::string fingerprint(const DCSCertificate& signer, const std::string& keyFile,
                                   const std::string& password,
                                   const std::vector<const DCSCertificate*>& chain);

    const DCSCertificate* m_signer;
    std::vector<const DCSCertificate*> m_chain;
    std::string m_keyFile;
    std::string m_canonicalKeyFile;
    std::string m_password;
    std::string m_fingerprint;
    std::vector<unsigned char> m_thumbprint;
    std::vector<CertificateEntry> m_entries;
    bool m_chainChecked = false;
    std::unique_ptr<DCSPrivateKey> m_key;
    std::string m_keyInfoText;
};

} // namespace ZAzuvUdi
