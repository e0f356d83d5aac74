#pragma once

#include "foundation/ZORException.h"
#include "foundation/ZORRetVal.h"
#include "security/DCSCertUsage.h"

#include <array>
#include <memory>
#include <string>

class QWidget;

namespace ZAzuvUdi {

class DCSCertificate;
class DCSCertificateChain;
class DCSPrivateKey;
class DCSPrivateKeyPasswordVerifier;
class DCSUserPassword;

// A private key that opens but belongs to another certificate than the set's leaf: not a wrong
// password, so it is not reported as one.
class DCSKeyDoesNotFitException : public Hux::ZORException {
public:
    using Hux::ZORException::ZORException;
};

// One certificate set of the tool on disk: prefix_id.privkey.pem and prefix_id.privkey.passwd in the key
// folder, prefix_id.chain.sha256.pem and prefix_id.cert.sha256.crt in the certificate folder. It finds and
// checks the newest set of its prefix, remembers the key's pass phrase once known, opens the key, writes a
// new set and moves a set aside (".bak") and back. Key files are written owner-only, new key folders 0700.
class DCSKeyPairFileSet {
public:
    DCSKeyPairFileSet(const std::string& prefix, DCSCertUsage usage, QWidget* parent);
    // An empty set with the other's prefix, usage, filters and parent, and an encrypter of its own.
    DCSKeyPairFileSet(const DCSKeyPairFileSet& other);
    DCSKeyPairFileSet& operator=(const DCSKeyPairFileSet&) = delete;
    ~DCSKeyPairFileSet();

    // Forgets the loaded set; prefix, filters, backup paths and encrypter stay.
    void reset();
    // Chain, leaf and key file are there; the password file is optional.
    bool exists() const;
    // The code of load() for a key file without its chain or leaf: a part of a set that another
    // process may be writing or moving right now.
    static constexpr int s_codePartOfASet = -2;
    void assembleFileNames(const std::string& id, const std::string& keyFolder,
                           const std::string& certificateFolder);

    const std::string& getId() const { return m_id; }
    const std::string& getPrefix() const { return m_prefix; }
    DCSCertUsage getCertificateUsage() const { return m_usage; }
    const DCSCertificate* getLeafCertificate() const { return m_leafCertificate.get(); }
    const DCSPrivateKey* getPrivateKey() const { return m_privateKey.get(); }
    const std::string& getCertChainPath() const { return m_chainPath; }
    const std::string& getLeafCertificatePath() const { return m_leafPath; }
    const std::string& getPrivateKeyPath() const { return m_privateKeyPath; }
    const std::string& getUserPasswordPath() const { return m_passwordPath; }
    // The remembered pass phrase of the key file (the crypted form), empty while unknown.
    const std::string& getUserPassword() const { return m_rememberedPassword; }
    bool getUserPasswordFileExists() const;
    QWidget* getParentWidget() const { return m_parent; }

    // Wildcard patterns matched against whole names, ignoring case; empty means no check.
    void setFilterForLeafsCommonName(const std::string& filter) { m_leafCommonNameFilter = filter; }
    void setFilterForLeafsIssuerCommonName(const std::string& filter) { m_issuerCommonNameFilter = filter; }
    void setRevocationListForLeafsSubjectCommonName(const std::string& pattern) {
        m_revocationPattern = pattern;
    }

    // Replaces (and with `owns` takes) the object that converts between the password's forms.
    void setUserPasswordEncrypter(DCSUserPassword* encrypter, bool owns);
    DCSUserPassword* getUserPasswordEncrypter() const { return m_encrypter; }

    // Code 1 when no key file of the prefix is there or the newest one cannot be read (then with
    // getUnusableKeyText), -1 for a missing file or a failed name check; throws for an unreadable
    // certificate and an invalid chain.
    Hux::ZORRetVal load(const std::string& keyFolder, const std::string& certificateFolder);
    // Names the key file that the last load found but could not read, and says why; empty otherwise.
    const std::string& getUnusableKeyText() const { return m_unusableKeyText; }

    // Remembers the password (and with `save` writes the password file) once it opens the key, or at
    // once with `skipCheck` (a key that is still to be written).
    Hux::ZORRetVal setPrivateKeyPassword(const std::string& userPassword, bool skipCheck, bool save);
    // Remembers the password that the password file holds, once it opens the key; a file that cannot be
    // read throws DCSUnreadableFileException, `quietly` without writing it to standard error first.
    Hux::ZORRetVal loadPrivateKeyPassword(bool quietly = false);
    // Remembers a pass phrase in the form getUserPassword() gives, once it opens the key: the one known
    // for this set before it was read anew.
    bool rememberPassPhrase(const std::string& passPhrase);
    // True at once when a pass phrase is remembered; otherwise whether this one opens the key. Once
    // the key has opened and not fitted the leaf, DCSKeyDoesNotFitException.
    bool verifyUserPassword(const std::string& passPhrase);
    // A key that does not fit the loaded leaf certificate is not held: DCSKeyDoesNotFitException.
    Hux::ZORRetVal loadPrivateKey(const std::string& passPhrase);
    // What a key that does not fit the leaf certificate is reported as, naming both files.
    std::string keyDoesNotFitText() const;
    // Tries typed passwords on this set's key file; rebuilt when the key file changes.
    const DCSPrivateKeyPasswordVerifier* getPrivateKeyPasswordVerifier();

    // Creating a set: name the files first (assembleFileNames).
    void createPrivateKey(const DCSPrivateKey* key, const std::string& passPhrase);
    // A root, two intermediates (their keys exist only here) and the leaf for `key`.
    void createPublicCertificates(const DCSPrivateKey* key, const std::string& role,
                                  const std::string& application, const std::string& domain);
    // A leaf issued by the chain's lowest certificate, put in front of the chain (which keeps it);
    // a serial of -1 leaves the random one.
    void createPublicCertificates(const DCSPrivateKey* key, const std::string& role,
                                  const std::string& application, const std::string& idPart,
                                  const std::string& domain, const DCSPrivateKey* issuerKey,
                                  DCSCertificateChain* chain, int serial);
    void createPublicSignerCertificates(const DCSPrivateKey* key, const std::string& name,
                                        const std::string& domain, const DCSPrivateKey* issuerKey,
                                        DCSCertificateChain* chain, int serial);

    Hux::ZORRetVal copyTo(const std::string& keyFolder, const std::string& certificateFolder) const;
    // Both copy one public file into the folder; a folder, FIFO, device or link of the file's name there is
    // refused, never written into or replaced.
    Hux::ZORRetVal copyCertificateChainTo(const std::string& folder) const;
    Hux::ZORRetVal copyLeafCertificateTo(const std::string& folder) const;
    // Whether both copies above may write into the folder, asked before either does, so that a refused
    // export leaves the earlier copies there as they were.
    Hux::ZORRetVal checkCertificateTargets(const std::string& folder) const;

    // Renames the files to ".bak" names and back; a failed creation or import restores the old set.
    void backup();
    Hux::ZORRetVal revertBackup();
    void deleteFiles();

protected:
    Hux::ZORRetVal setPrivateKeyPassword(const DCSUserPassword* encrypter, bool skipCheck, bool save);

private:
    bool opensKey(const std::string& passPhrase);
    void requireKeyFitsLeaf(const DCSPrivateKey& key) const;
    void issueLeaf(const DCSPrivateKey* key, const std::string& commonName, const DCSPrivateKey* issuerKey,
                   DCSCertificateChain* chain, int serial);
    Hux::ZORRetVal checkLeafNames() const;

    std::unique_ptr<DCSCertificate> m_leafCertificate;
    std::unique_ptr<DCSPrivateKey> m_privateKey;
    DCSUserPassword* m_encrypter = nullptr;
    std::unique_ptr<DCSUserPassword> m_ownedEncrypter;
    std::unique_ptr<DCSPrivateKeyPasswordVerifier> m_verifier;
    DCSCertUsage m_usage;
    std::string m_chainPath;
    std::string m_leafPath;
    std::string m_privateKeyPath;
    std::string m_passwordPath;
    // Where backup() moved the set's files, in the order of filesInOrder.
    std::array<std::string, 4> m_backupPaths;

    // The set's files in the order in which a change puts them in place: the key file, which marks a
    // set as there, comes last, so that no reader ever finds a key without its leaf and chain. Taking
    // a set away goes the other way.
    template <typename Set> static auto filesInOrder(Set& set) {
        return std::array{&set.m_chainPath, &set.m_leafPath, &set.m_passwordPath, &set.m_privateKeyPath};
    }
    std::string m_id;
    std::string m_rememberedPassword;
    // The key file opened but did not fit the leaf: asking for its password again would only hide that.
    mutable bool m_keyDoesNotFit = false;
    std::string m_unusableKeyText;
    std::string m_prefix;
    std::string m_issuerCommonNameFilter;
    std::string m_leafCommonNameFilter;
    std::string m_revocationPattern;
    QWidget* m_parent;
};

} // namespace ZAzuvUdi
