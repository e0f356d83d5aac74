/*
 * Finds, checks, creates, copies, backs up and deletes the four files of one key-pair set, named
 * from a prefix and an id. load takes the newest key file of the prefix, derives the id from its
 * name, and lets assembleFileNames build all four paths; it then checks the certificates, the key
 * file's readability, the leaf's names and the chain. The password calls (setPrivateKeyPassword,
 * loadPrivateKeyPassword, rememberPassPhrase, verifyUserPassword) all end in opensKey, which holds
 * the key only if it fits the loaded leaf and leaves a remembered pass phrase for loadPrivateKey
 * and createPrivateKey. Creation needs assembleFileNames first, then createPrivateKey and
 * createPublicCertificates. Backup, revert and delete walk filesInOrder, going backwards when
 * files are taken away.
 */
#include "security/DCSKeyPairFileSet.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPrivateKeyPasswordVerifier.h"
#include "security/DCSSecureFile.h"
#include "security/DCSUserPassword.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>

namespace ZAzuvUdi {

namespace {

// Each template is appended to the prefix and its "*" replaced by the id: prefix "srv" and id "ab"
// give "srv_ab.privkey.pem". With the "*" left in place, load uses the key template as a wildcard
// name filter.
const std::string s_strPrivateKeyTemplate = "_*.privkey.pem";
const std::string s_strPasswordTemplate = "_*.privkey.passwd";
const std::string s_strChainTemplate = "_*.chain.sha256.pem";
const std::string s_strLeafTemplate = "_*.cert.sha256.crt";
// revertBackup strips exactly this many characters to get a file's earlier name back.
const std::string s_strBackupSuffix = ".bak";
// The message of every success result in this file.
const std::string s_strTrue = "True.";
const std::string s_strNotCertified = "Certificate is not certified for this host application.";

// Prefix + template with every "*" replaced by the id.
std::string fileNameOf(const std::string& prefix, const std::string& fileTemplate, const std::string& id) {
    // The search resumes after the inserted id, so an id that itself holds "*" is not expanded
    // again. An empty id just removes the "*", giving "srv_.privkey.pem".
    std::string name = prefix + fileTemplate;
    for (std::size_t at = name.find('*'); at != std::string::npos; at = name.find('*', at + id.size()))
        name.replace(at, 1, id);
    return name;
}

// The folder and name are joined with the platform separator and made absolute, so a relative
// folder resolves against the current directory. A name still holding "*" passes through
// unchanged, which load's "not found" message relies on.
std::string pathIn(const std::string& folder, const std::string& name) {
    return QFileInfo(QString::fromStdString(folder) + QDir::separator() + QString::fromStdString(name))
        .absoluteFilePath()
        .toStdString();
}

// Only the last path component: copies keep the source's file name inside the target folder.
std::string fileNamePart(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Key and password files are owner-only wherever they land, whatever mode the source had.
Hux::ZORRetVal copySecretFile(const std::string& folder, const std::string& source) {
    // The target keeps the source's file name inside the folder.
    const std::string target = pathIn(folder, fileNamePart(source));
    // Any std::exception from reading or writing becomes code -1 naming the target, with the
    // exception's text as the detail. This lets copyTo stop at the first failure.
    try {
        const std::vector<unsigned char> content =
            DCSSecureFile::read(source, "File " + Hux::ZORString::quotedName(source) + " cannot be read.");
        DCSSecureFile::replaceFile(target, std::string(content.begin(), content.end()), true);
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, "File " + Hux::ZORString::quotedName(target) + " could not be created.",
                              e.what());
    }
    return Hux::ZORRetVal(0, s_strTrue);
}

// A public file may replace an earlier copy, but never goes into a folder or over anything else that
// bears its name: copyFile would put it inside a folder of that name.
Hux::ZORRetVal copyPublicFile(const std::string& folder, const std::string& source) {
    // A refusal is returned unchanged, and then nothing is copied.
    const std::string target = pathIn(folder, fileNamePart(source));
    if (Hux::ZORRetVal refused = DCSSecureFile::checkReplaceable(target); refused.isError())
        return refused;
    return Hux::Tools::ZORFile::copyFile(target, source, true, true, nullptr);
}

// Builds the detail of a refused name check. For example, "Expected: server" and "Found: client"
// end up on two lines.
std::string expectedFound(const std::string& first, const std::string& expected, const std::string& found) {
    return first + Hux::ZORString::printableName(expected) +
           "\nFound: " + Hux::ZORString::printableName(found);
}

} // namespace

// reset puts every per-set field into its empty state. A fresh owned encrypter follows, so
// m_encrypter is not null after construction and setPrivateKeyPassword(string) can use it at once.
DCSKeyPairFileSet::DCSKeyPairFileSet(const std::string& prefix, DCSCertUsage usage, QWidget* parent)
    : m_usage(usage), m_prefix(prefix), m_parent(parent) {
    reset();
    setUserPasswordEncrypter(new DCSUserPassword, true);
}

// Paths, id, keys, remembered password and backup paths are not copied. The copy also never shares
// the other's encrypter.
DCSKeyPairFileSet::DCSKeyPairFileSet(const DCSKeyPairFileSet& other)
    : m_usage(other.m_usage), m_prefix(other.m_prefix),
      m_issuerCommonNameFilter(other.m_issuerCommonNameFilter),
      m_leafCommonNameFilter(other.m_leafCommonNameFilter), m_revocationPattern(other.m_revocationPattern),
      m_parent(other.m_parent) {
    reset();
    setUserPasswordEncrypter(new DCSUserPassword, true);
}

// Dropping the encrypter last matters because the verifier holds a pointer to it; both reset() and
// setUserPasswordEncrypter drop the verifier first.
DCSKeyPairFileSet::~DCSKeyPairFileSet() {
    reset();
    setUserPasswordEncrypter(nullptr, false);
}

void DCSKeyPairFileSet::reset() {
    m_keyDoesNotFit = false;
    m_unusableKeyText.clear();
    m_leafCertificate.reset();
    m_privateKey.reset();
    m_chainPath.clear();
    m_leafPath.clear();
    m_privateKeyPath.clear();
    m_passwordPath.clear();
    m_id.clear();
    m_rememberedPassword.clear();
    // The verifier was built for the old key path and the old encrypter, so it cannot outlive
    // them.
    m_verifier.reset();
}

bool DCSKeyPairFileSet::exists() const {
    using Hux::Tools::ZORFile;
    return ZORFile::fileExists(m_chainPath) && ZORFile::fileExists(m_leafPath) &&
           ZORFile::fileExists(m_privateKeyPath);
}

// The key and password files go to keyFolder, the certificates to certificateFolder. The held
// leaf, key and remembered password are not cleared here; only the misfit flag and the verifier
// are, because they concern the previous key file.
void DCSKeyPairFileSet::assembleFileNames(const std::string& id, const std::string& keyFolder,
                                          const std::string& certificateFolder) {
    m_keyDoesNotFit = false;
    m_id = id;
    m_privateKeyPath = pathIn(keyFolder, fileNameOf(m_prefix, s_strPrivateKeyTemplate, id));
    m_passwordPath = pathIn(keyFolder, fileNameOf(m_prefix, s_strPasswordTemplate, id));
    m_chainPath = pathIn(certificateFolder, fileNameOf(m_prefix, s_strChainTemplate, id));
    m_leafPath = pathIn(certificateFolder, fileNameOf(m_prefix, s_strLeafTemplate, id));
    m_verifier.reset();
}

bool DCSKeyPairFileSet::getUserPasswordFileExists() const {
    return Hux::Tools::ZORFile::fileExists(m_passwordPath);
}

void DCSKeyPairFileSet::setUserPasswordEncrypter(DCSUserPassword* encrypter, bool owns) {
    // The verifier points at the encrypter, so it goes with it.
    m_verifier.reset();
    // Only an owned encrypter is deleted with the set. A caller's encrypter must outlive the set
    // for as long as m_encrypter points to it.
    m_ownedEncrypter.reset(owns ? encrypter : nullptr);
    m_encrypter = encrypter;
}

Hux::ZORRetVal DCSKeyPairFileSet::load(const std::string& keyFolder, const std::string& certificateFolder) {
    // Starting from reset means a failed load leaves nothing of the previously loaded set.
    reset();
    const std::string pattern = m_prefix + s_strPrivateKeyTemplate;
    // This path holds the pattern itself, so the "not found" message names what was looked for.
    m_privateKeyPath = pathIn(keyFolder, pattern);

    // Name filters ignore letter case; newest first. FIFOs, devices and unreadable files are listed
    // too, so that a key that cannot be used is named rather than taken for no key at all.
    const QFileInfoList entries =
        QDir(QString::fromStdString(keyFolder))
            .entryInfoList({QString::fromStdString(pattern)}, QDir::Files | QDir::System, QDir::Time);
    if (entries.isEmpty())
        return Hux::ZORRetVal(1,
                              "Private key " + Hux::ZORString::quotedName(m_privateKeyPath) + " not found");

    // The id is everything between the prefix's "_" and the last ".privkey.pem"; a name that differs
    // from the prefix only in letter case gives no id.
    const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(QString::fromStdString(m_prefix)) +
                                            QStringLiteral("_(.*)\\.privkey\\.pem")));
    // entries is sorted by time, so first() is the newest candidate.
    const QRegularExpressionMatch match = expression.match(entries.first().fileName());
    // "srv_ab.privkey.pem" with prefix "srv" gives id "ab". "SRV_ab.privkey.pem" is listed by the
    // case-blind filter but does not match, so the id is empty and the paths become
    // "srv_.chain.sha256.pem" and so on.
    assembleFileNames(match.hasMatch() ? match.captured(1).toStdString() : std::string(), keyFolder,
                      certificateFolder);

    // Both files are looked up before either is reported; a missing chain is reported ahead of a
    // missing leaf.
    const bool chainThere = Hux::Tools::ZORFile::fileExists(m_chainPath);
    const bool leafThere = Hux::Tools::ZORFile::fileExists(m_leafPath);
    if (!chainThere)
        return Hux::ZORRetVal(s_codePartOfASet,
                              "Certificate chain " + Hux::ZORString::quotedName(m_chainPath) + " not found");
    if (!leafThere)
        return Hux::ZORRetVal(s_codePartOfASet,
                              "Leaf certificate " + Hux::ZORString::quotedName(m_leafPath) + " not found");
    // Read like any outside file; a set whose key cannot be read is no set. Kept, not said: a start
    // reads the set more than once, and whoever fails for it says it.
    try {
        // Only DCSUnreadableFileException is turned into a result here; any other exception from
        // reading propagates to the caller.
        DCSSecureFile::readQuietly(m_privateKeyPath, "Private key file " +
                                                         Hux::ZORString::quotedName(m_privateKeyPath) +
                                                         " cannot be used.");
    } catch (const DCSUnreadableFileException& e) {
        // reset clears m_unusableKeyText too, so the text must be stored after it. The set is left
        // empty, with only the text saying why.
        reset();
        m_unusableKeyText = e.what();
        return Hux::ZORRetVal(1, m_unusableKeyText);
    }

    m_leafCertificate = std::make_unique<DCSCertificate>(m_leafPath);
    if (const Hux::ZORRetVal names = checkLeafNames(); names.isError())
        return names;

    // The chain is parsed from the PEM file. An invalid chain drops the leaf and is thrown rather
    // than returned, so callers meet it as an exception, not as a code.
    const DCSCertificateChain chain(m_chainPath, DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    const Hux::ZORRetVal valid = chain.isValid(false, true, false, true, true);
    if (valid.isError()) {
        m_leafCertificate.reset();
        Hux::throwError(valid.getMessage());
    }
    return Hux::ZORRetVal(0, s_strTrue);
}

// Precondition: a leaf certificate is loaded, since it is dereferenced without a check. The checks
// run as role, leaf filter, revocation, issuer filter, and the first failure is returned.
Hux::ZORRetVal DCSKeyPairFileSet::checkLeafNames() const {
    const std::string& commonName = m_leafCertificate->getSubject().getCommonName();
    if (!m_leafCommonNameFilter.empty()) {
        // The role is the text before the first point, compared only when both filter and name
        // contain one. Filter "server.*" against "client.app.x.org" compares "server" with
        // "client" and refuses.
        const auto filterPoint = m_leafCommonNameFilter.find('.');
        const auto namePoint = commonName.find('.');
        if (filterPoint != std::string::npos && namePoint != std::string::npos) {
            const std::string expected = m_leafCommonNameFilter.substr(0, filterPoint);
            const std::string found = commonName.substr(0, namePoint);
            if (Hux::ZORString::compareNoCase(expected, found) != 0)
                return Hux::ZORRetVal(-1, "Role of certificate is not suitable for this purpose.",
                                      expectedFound("Expected: ", expected, found));
        }
        if (!Hux::ZORString::wildcardMatch(commonName, m_leafCommonNameFilter, false))
            return Hux::ZORRetVal(-1, s_strNotCertified,
                                  expectedFound("Expected: ", m_leafCommonNameFilter, commonName));
    }
    // A match here refuses the leaf; an empty pattern revokes nothing.
    if (!m_revocationPattern.empty() && Hux::ZORString::wildcardMatch(commonName, m_revocationPattern, false))
        return Hux::ZORRetVal(-1, s_strNotCertified,
                              expectedFound("Revocated: ", m_revocationPattern, commonName));
    if (!m_issuerCommonNameFilter.empty()) {
        const std::string& issuerName = m_leafCertificate->getIssuer().getCommonName();
        if (!Hux::ZORString::wildcardMatch(issuerName, m_issuerCommonNameFilter, false))
            return Hux::ZORRetVal(-1, s_strNotCertified,
                                  expectedFound("Expected: ", m_issuerCommonNameFilter, issuerName));
    }
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSKeyPairFileSet::setPrivateKeyPassword(const std::string& userPassword, bool skipCheck,
                                                        bool save) {
    // The typed password goes into the shared encrypter. Its crypted form is what is checked
    // against the key and remembered.
    m_encrypter->setUserPassword(userPassword);
    return setPrivateKeyPassword(m_encrypter, skipCheck, save);
}

Hux::ZORRetVal DCSKeyPairFileSet::setPrivateKeyPassword(const DCSUserPassword* encrypter, bool skipCheck,
                                                        bool save) {
    // The crypted form is the key file's actual pass phrase; this is the value stored in
    // m_rememberedPassword.
    const std::string passPhrase = encrypter->getCryptedPassword();
    // A new password must open the key itself, even while another one is remembered; otherwise a
    // wrong password would replace a good one (and overwrite the password file).
    if (!skipCheck && !opensKey(passPhrase))
        return Hux::ZORRetVal(
            -1, "Private key password file cannot be decrypted because the user password is incorrect.");
    m_rememberedPassword = passPhrase;
    // The password file is written through the encrypter at m_passwordPath, only after the phrase
    // passed the check or the check was skipped.
    if (save)
        encrypter->save(m_passwordPath);
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSKeyPairFileSet::loadPrivateKeyPassword(bool quietly) {
    // The password file is read into the shared encrypter; the phrase it yields must still open
    // the key, and the file is not rewritten.
    m_encrypter->load(m_passwordPath, quietly);
    return setPrivateKeyPassword(m_encrypter, false, false);
}

bool DCSKeyPairFileSet::rememberPassPhrase(const std::string& passPhrase) {
    // The phrase is stored only once it has opened the key and fitted the leaf; a misfit throws
    // from opensKey.
    if (!opensKey(passPhrase))
        return false;
    m_rememberedPassword = passPhrase;
    return true;
}

bool DCSKeyPairFileSet::verifyUserPassword(const std::string& passPhrase) {
    // A remembered phrase answers true without looking at the argument.
    if (!m_rememberedPassword.empty())
        return true;
    // A key that once opened but did not fit throws on every later call rather than being retried.
    if (m_keyDoesNotFit)
        Hux::throwErrorAs<DCSKeyDoesNotFitException>(keyDoesNotFitText());
    return opensKey(passPhrase);
}

bool DCSKeyPairFileSet::opensKey(const std::string& passPhrase) {
    // An empty phrase is false without touching the file. A missing file throws, since that is not
    // a wrong password.
    if (passPhrase.empty())
        return false;
    if (!Hux::Tools::ZORFile::fileExists(m_privateKeyPath))
        Hux::throwError("Private key file " + Hux::ZORString::quotedName(m_privateKeyPath) +
                        " does ot exist.");
    // A wrong pass phrase is what this asks about: answered without a word.
    auto key = std::make_unique<DCSPrivateKey>(m_privateKeyPath);
    try {
        // Both a refused phrase and any exception while opening count as a wrong password.
        if (!key->tryLoad(passPhrase))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    // The password is right; a key of another set is a fault of its own.
    requireKeyFitsLeaf(*key);
    m_privateKey = std::move(key);
    return true;
}

std::string DCSKeyPairFileSet::keyDoesNotFitText() const {
    return "The private key " + Hux::ZORString::quotedName(m_privateKeyPath) +
           " does not fit the certificate " + Hux::ZORString::quotedName(m_leafPath) + ".";
}

void DCSKeyPairFileSet::requireKeyFitsLeaf(const DCSPrivateKey& key) const {
    // With no leaf loaded, the key is accepted unchecked. A misfit sets the mutable flag (allowed
    // in this const method) that verifyUserPassword then turns into the same exception.
    if (m_leafCertificate && !m_leafCertificate->checkPrivateKey(&key)) {
        m_keyDoesNotFit = true;
        Hux::throwErrorAs<DCSKeyDoesNotFitException>(keyDoesNotFitText());
    }
}

Hux::ZORRetVal DCSKeyPairFileSet::loadPrivateKey(const std::string& passPhrase) {
    // An empty argument falls back to the remembered phrase; with neither, nothing is opened.
    const std::string& phrase = passPhrase.empty() ? m_rememberedPassword : passPhrase;
    if (phrase.empty())
        return Hux::ZORRetVal(-1, "Private key cannot be decrypted without the user password.");
    // The held key is replaced only once the new one has opened and fits.
    auto key = std::make_unique<DCSPrivateKey>(m_privateKeyPath, phrase);
    requireKeyFitsLeaf(*key);
    m_privateKey = std::move(key);
    return Hux::ZORRetVal(0, s_strTrue);
}

const DCSPrivateKeyPasswordVerifier* DCSKeyPairFileSet::getPrivateKeyPasswordVerifier() {
    // The verifier is reused only while its path equals the current key path, ignoring letter
    // case. Otherwise a new one is built on the current encrypter.
    if (m_verifier && Hux::ZORString::compareNoCase(m_verifier->getOriginalPath(), m_privateKeyPath) == 0)
        return m_verifier.get();
    m_verifier = std::make_unique<DCSPrivateKeyPasswordVerifier>(m_privateKeyPath, m_encrypter);
    return m_verifier.get();
}

void DCSKeyPairFileSet::createPrivateKey(const DCSPrivateKey* key, const std::string& passPhrase) {
    // The same fallback to the remembered phrase applies; with neither phrase it throws
    // ZORDecryptionException and writes nothing.
    const std::string& phrase = passPhrase.empty() ? m_rememberedPassword : passPhrase;
    if (phrase.empty())
        Hux::throwErrorAs<Hux::ZORDecryptionException>(
            "Private key cannot be encrypted without the user password.");
    DCSSecureFile::makeParentFolder(m_privateKeyPath, true);
    key->save(m_privateKeyPath, phrase);
}

void DCSKeyPairFileSet::createPublicCertificates(const DCSPrivateKey* key, const std::string& role,
                                                 const std::string& application, const std::string& domain) {
    // These three keys die on return, so nothing further can later be signed under this chain.
    const DCSPrivateKey rootKey;
    const DCSPrivateKey firstKey;
    const DCSPrivateKey secondKey;

    // With domain "example.org" and unit ".CA1", the organizational unit becomes
    // ".CA1example.org".
    const auto subject = [&domain](const std::string& unit) {
        DCSCertificateInfo info;
        info.setCommonName(domain);
        info.setOrganizationName(domain);
        info.setOrganizationalUnitName(unit + domain);
        return info;
    };
    // The root signs itself with rootKey. The first intermediate is signed by the root, and the
    // second by the first.
    DCSCertificate root;
    root.setSubject(subject(".ROOT"));
    root.sign(&rootKey, &root, &rootKey, DCSCertType::Root);
    DCSCertificate first;
    first.setSubject(subject(".CA1"));
    first.sign(&firstKey, &root, &rootKey, DCSCertType::Intermediate);
    DCSCertificate second;
    second.setSubject(subject(".CA2"));
    second.sign(&secondKey, &first, &firstKey, DCSCertType::Intermediate);

    // issueLeaf sorts the chain and signs with its front certificate, so secondKey must belong to
    // that one.
    DCSCertificateChain chain;
    chain.addCertificate(&second, false, -1);
    chain.addCertificate(&first, false, -1);
    chain.addCertificate(&root, false, -1);
    // At most the first 13 characters of the id are used; a shorter id goes in whole.
    createPublicCertificates(key, role, application, m_id.substr(0, 13), domain, &secondKey, &chain, -1);
}

void DCSKeyPairFileSet::createPublicCertificates(const DCSPrivateKey* key, const std::string& role,
                                                 const std::string& application, const std::string& idPart,
                                                 const std::string& domain, const DCSPrivateKey* issuerKey,
                                                 DCSCertificateChain* chain, int serial) {
    // Role "server", application "app", idPart "ab" and domain "example.org" give
    // "server.app.ab.example.org". A domain already starting with "." is used as it is, and an
    // empty one gives just ".".
    const std::string suffix = (!domain.empty() && domain.front() == '.') ? domain : "." + domain;
    issueLeaf(key, role + "." + application + "." + idPart + suffix, issuerKey, chain, serial);
}

void DCSKeyPairFileSet::createPublicSignerCertificates(const DCSPrivateKey* key, const std::string& name,
                                                       const std::string& domain,
                                                       const DCSPrivateKey* issuerKey,
                                                       DCSCertificateChain* chain, int serial) {
    const std::string suffix = (!domain.empty() && domain.front() == '.') ? domain : "." + domain;
    issueLeaf(key, name + suffix, issuerKey, chain, serial);
}

void DCSKeyPairFileSet::issueLeaf(const DCSPrivateKey* key, const std::string& commonName,
                                  const DCSPrivateKey* issuerKey, DCSCertificateChain* chain, int serial) {
    // A null or empty chain throws before any certificate is made or written.
    if (!chain || chain->isEmpty())
        Hux::throwError("Invalid argument");
    chain->sort();
    const DCSCertificate* issuer = chain->getCertificates().front();

    auto leaf = std::make_unique<DCSCertificate>();
    DCSCertificateInfo subject;
    subject.setCommonName(commonName);
    // The leaf takes over the issuer's organization and unit names; only its common name is its
    // own.
    subject.setOrganizationName(issuer->getSubject().getOrganizationName());
    subject.setOrganizationalUnitName(issuer->getSubject().getOrganizationalUnitName());
    leaf->setSubject(subject);
    // With -1, the leaf keeps the serial it got on construction.
    if (serial != -1)
        leaf->setSerialNumber(static_cast<unsigned int>(serial));
    leaf->sign(key, issuer, issuerKey, DCSCertType::Leaf);

    // The chain keeps the new leaf, so it lives as long as the chain that lists it.
    const DCSCertificate* issued = leaf.get();
    // The leaf is placed at position 0, so the written chain lists it first.
    chain->addCertificate(std::move(leaf), 0);
    // The leaf file is written before the chain file.
    issued->save(m_leafPath, DCSCertFormat::PEM);
    chain->save(m_chainPath, DCSCertFormat::PEM);
}

Hux::ZORRetVal DCSKeyPairFileSet::copyTo(const std::string& keyFolder,
                                         const std::string& certificateFolder) const {
    using Hux::Tools::ZORFile;
    // Naming a dummy file "x" makes makeParentFolder create keyFolder itself.
    DCSSecureFile::makeParentFolder(pathIn(keyFolder, "x"), true);
    ZORFile::makePath(certificateFolder);
    Hux::ZORRetVal result(0, s_strTrue);
    // Files are copied in filesInOrder, so the key arrives last. The loop stops at the first
    // failure, leaving earlier copies in place.
    for (const std::string* path : filesInOrder(*this)) {
        // A set without a password file is copied without one.
        if (path == &m_passwordPath && !getUserPasswordFileExists())
            continue;
        // Chain and leaf go into certificateFolder; the password and key files go through
        // copySecretFile into keyFolder.
        result = path == &m_chainPath || path == &m_leafPath
                     ? ZORFile::copyFile(certificateFolder, *path, true, true, nullptr)
                     : copySecretFile(keyFolder, *path);
        if (!result.isOk())
            break;
    }
    return result;
}

Hux::ZORRetVal DCSKeyPairFileSet::copyCertificateChainTo(const std::string& folder) const {
    if (!Hux::Tools::ZORFile::fileExists(m_chainPath))
        return Hux::ZORRetVal(-1, "Certificate chain file " + Hux::ZORString::quotedName(m_chainPath) +
                                      " not found..");
    return copyPublicFile(folder, m_chainPath);
}

Hux::ZORRetVal DCSKeyPairFileSet::copyLeafCertificateTo(const std::string& folder) const {
    if (!Hux::Tools::ZORFile::fileExists(m_leafPath))
        return Hux::ZORRetVal(-1, "Leaf certificate file " + Hux::ZORString::quotedName(m_leafPath) +
                                      " not found..");
    return copyPublicFile(folder, m_leafPath);
}

Hux::ZORRetVal DCSKeyPairFileSet::checkCertificateTargets(const std::string& folder) const {
    // The leaf target is checked, then the chain target; the first refusal is returned.
    for (const std::string* source : {&m_leafPath, &m_chainPath})
        if (Hux::ZORRetVal refused = DCSSecureFile::checkReplaceable(pathIn(folder, fileNamePart(*source)));
            refused.isError())
            return refused;
    return Hux::ZORRetVal(0, s_strTrue);
}

void DCSKeyPairFileSet::backup() {
    // The walk runs backwards, so the key file is moved aside first and no reader finds a key
    // whose certificates are gone. Each path then names its ".bak" file, e.g.
    // "srv_ab.privkey.pem.bak".
    const auto files = filesInOrder(*this);
    for (auto path = files.rbegin(); path != files.rend(); ++path) {
        // A set that names no file has nothing to move aside.
        if ((*path)->empty())
            continue;
        Hux::Tools::ZORFile::replaceFile(**path, **path + s_strBackupSuffix, true);
        **path += s_strBackupSuffix;
    }
    // Empty paths are recorded empty, which makes revertBackup refuse this backup later.
    for (std::size_t i = 0; i < files.size(); ++i)
        m_backupPaths[i] = *files[i];
}

Hux::ZORRetVal DCSKeyPairFileSet::revertBackup() {
    // Any empty entry, including one from a backup that never ran, refuses the revert before any
    // file is touched.
    if (std::any_of(m_backupPaths.begin(), m_backupPaths.end(),
                    [](const std::string& path) { return path.empty(); }))
        return Hux::ZORRetVal(-1, "No complete backup set found!");
    const auto files = filesInOrder(*this);
    // The walk runs forwards, so the key file comes back last. A recorded path without the suffix
    // is only assigned back.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string& path = m_backupPaths[i];
        // "x.pem.bak" is renamed to "x.pem". The entry is updated, so a second revert finds no
        // suffix and only reassigns the paths.
        if (Hux::ZORString::endsWith(path, s_strBackupSuffix, false)) {
            const std::string restored = path.substr(0, path.size() - s_strBackupSuffix.size());
            Hux::Tools::ZORFile::replaceFile(path, restored, true);
            path = restored;
        }
        *files[i] = path;
    }
    // What is held may belong to the abandoned set; the caller loads the restored one.
    m_leafCertificate.reset();
    m_privateKey.reset();
    m_rememberedPassword.clear();
    m_keyDoesNotFit = false;
    m_verifier.reset();
    return Hux::ZORRetVal(0, s_strTrue);
}

void DCSKeyPairFileSet::deleteFiles() {
    // The walk runs backwards, so the key file goes first. Every path is cleared afterwards, so
    // the set names no files any more.
    const auto files = filesInOrder(*this);
    for (auto path = files.rbegin(); path != files.rend(); ++path) {
        if (!(*path)->empty())
            Hux::Tools::ZORFile::deleteFileWithConfirmation(**path, true, nullptr);
        (*path)->clear();
    }
}

} // namespace ZAzuvUdi
