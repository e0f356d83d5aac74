/*
 * Loads one DCSKeyPairFileSet, which the manager owns and to which most getters and setters
 * forward, and handles the password of its key. init() and reload() both go through load(), which
 * reads the set, may wait once on the set lock while another start finishes it, and then opens the
 * key with a stored password. m_userPasswordProblem is cleared and refilled by load() and
 * verifyUserPassword() with the message of an unreadable password file. Questions go through
 * prompt(). getPrivateKey() uses only a remembered or stored password and never asks.
 */
#include "security/DCSSecurityManager.h"

#include "foundation/ZORException.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateSetLock.h"
#include "security/DCSIPasswordPrompt.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSPrivateKeyPasswordVerifier.h"
#include "security/DCSSecureFile.h"

#include <QDir>
#include <QStandardPaths>
#include <exception>
#include <iostream>

namespace ZAzuvUdi {

// Returned by getServerSerialNumber() when no leaf is loaded, and by getServerId() when there is
// no set object.
const std::string DCSSecurityManager::s_strEmptySerialNumber = "S/N not available";
const std::string DCSSecurityManager::s_strWaitCanceled =
    "The start was cancelled while it waited for the tool's own certificate set.";
const std::string DCSSecurityManager::s_strNoServerCertificates =
    "No server certificates have been loaded during program initialization. Please contact customer "
    "support and ask for your server certificate.";

namespace {

const std::string s_strTrue = "True.";
const std::string s_strCanceled = "Canceled.";
const std::string s_strQueryLabel =
    "Please enter the password for decrypting your private key.\n\n(Please note that the password "
    "verification "
    "will fail when the system hash is wrong, even if the password is correct.";
const std::string s_strDefaultEnterPasswordMessage =
    "New example certificates need to be created.\n\nPlease enter a new password to protect your private "
    "certificates.\nThe password will be required everytime a Key Delivery Message (KDM) needs to be "
    "decrypted. "
    "Please be aware that without the password, you will no longer be able to access encrypted content, even "
    "if "
    "you have a valid KDM.";

} // namespace

// Both folders start at the same per-user "Certificates" folder, and the set is made as a
// server-usage set under name; nothing is read until init().
DCSSecurityManager::DCSSecurityManager(const std::string& name, QWidget* parent, QSettings* settings)
    : m_parent(parent), m_settings(settings),
      m_keyPairSet(std::make_unique<DCSKeyPairFileSet>(name, DCSCertUsageServer, parent)),
      m_privateKeyDir(getDefaultCertificatesDir()), m_certificatesDir(getDefaultCertificatesDir()),
      m_enterPasswordDialogMessage(s_strDefaultEnterPasswordMessage), m_name(name) {}

DCSSecurityManager::~DCSSecurityManager() = default;

std::shared_ptr<DCSIPasswordPrompt> DCSSecurityManager::prompt() const {
    // m_promptSet decides, not whether m_prompt is null: after setPasswordPrompt(nullptr), every
    // question counts as cancelled instead of falling back to the default.
    return m_promptSet ? m_prompt : DCSIPasswordPrompt::getDefault();
}

std::string DCSSecurityManager::getApplicationDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(s_strOrganizationName + "/" + s_strApplicationTitle).toStdString();
}

std::string DCSSecurityManager::getDefaultCertificatesDir() {
    return QDir(QString::fromStdString(getApplicationDataDir()))
        .filePath(QStringLiteral("Certificates"))
        .toStdString();
}

void DCSSecurityManager::init() {
    // Once loaded, init() does nothing; reload() clears the flag so that the set is read again.
    if (m_initialized)
        return;
    // Waiting on the lock is possible only when a lock path has been set.
    load(!m_setLockPath.empty());
}

void DCSSecurityManager::load(bool mayWait) {
    // Cleared first, so a load that throws leaves the manager uninitialised and a later init()
    // tries again.
    m_initialized = false;
    const auto loadSet = [this] {
        try {
            // Both folder arguments are m_privateKeyDir, because all the set's files share one
            // folder; m_certificatesDir is not used here.
            return m_keyPairSet->load(m_privateKeyDir, m_privateKeyDir);
        } catch (...) {
            // A set that failed its checks is not half kept.
            m_keyPairSet->reset();
            throw;
        }
    };
    Hux::ZORRetVal result = loadSet();
    // The lock is taken only for a key file found without its chain or leaf, and only when waiting
    // is allowed; its maker is waited for through the lock.
    if (result.getCode() == DCSKeyPairFileSet::s_codePartOfASet && mayWait) {
        // Its maker holds the lock until the set is whole; one that has gone left it as it is.
        const DCSCertificateSetLock lock =
            DCSCertificateSetLock::take(m_setLockPath, DCSCertificateSetLock::Purpose::Read);
        // Without the lock (cancelled, timed out or refused), the partial set is dropped before
        // anything is thrown.
        if (!lock.mayChange()) {
            m_keyPairSet->reset();
            if (lock.canceled())
                throw Hux::ZORAbortedByUserException(s_strWaitCanceled);
            // A holder that kept it past the wait was waited for; any other lock file cannot be.
            Hux::throwError((lock.timedOut()
                                 ? "The certificate set is incomplete, and its lock is held: "
                                 : "The certificate set is incomplete and cannot be waited for: ") +
                            lock.refusal());
        }
        // Read once more while the lock is held; there is no second wait.
        result = loadSet();
    }
    if (result.isError()) {
        // Reset before throwing, so no half-loaded set is kept.
        m_keyPairSet->reset();
        Hux::throwError(result.getMessage());
    }
    // A stored password opens the key now, so that a key of another set is refused at start and not
    // at the first distribution KDM. Any other trouble with the password file is left for later, and a
    // password file that cannot be read is named then, once, by what fails for it: a set is read more
    // than once a run.
    m_userPasswordProblem.clear();
    // Only a set that is present and has a stored password file is opened here.
    if (m_keyPairSet->exists() && m_keyPairSet->getUserPasswordFileExists()) {
        try {
            m_keyPairSet->loadPrivateKeyPassword(true);
        } catch (const DCSKeyDoesNotFitException&) {
            m_keyPairSet->reset();
            throw;
        } catch (const DCSUnreadableFileException& e) {
            m_userPasswordProblem = e.what();
        } catch (const std::exception&) {
        }
    }
    // Reached only when nothing above has thrown.
    m_initialized = true;
}

void DCSSecurityManager::reload() {
    m_initialized = false;
    init();
}

void DCSSecurityManager::setUserPasswordEncrypter(DCSUserPassword* encrypter, bool owns) {
    m_keyPairSet->setUserPasswordEncrypter(encrypter, owns);
}

void DCSSecurityManager::setFilterForLeafsCommonName(const std::string& filter) {
    m_keyPairSet->setFilterForLeafsCommonName(filter);
}

void DCSSecurityManager::setFilterForLeafsIssuerCommonName(const std::string& filter) {
    m_keyPairSet->setFilterForLeafsIssuerCommonName(filter);
}

void DCSSecurityManager::setRevocationListForLeafsSubjectCommonName(const std::string& pattern) {
    m_keyPairSet->setRevocationListForLeafsSubjectCommonName(pattern);
}

bool DCSSecurityManager::getCertificateSetExists() const {
    // Null-checked, unlike the other forwarders, which assume the set object that the constructor
    // always makes.
    return m_keyPairSet && m_keyPairSet->exists();
}

const std::string& DCSSecurityManager::getCertificateSetProblem() const {
    return m_keyPairSet->getUnusableKeyText();
}

bool DCSSecurityManager::getUserPasswordFileExists() const {
    return m_keyPairSet->getUserPasswordFileExists();
}

const DCSCertificate* DCSSecurityManager::getCertificateLeaf() const {
    return m_keyPairSet->getLeafCertificate();
}

const std::string& DCSSecurityManager::getServerId() const {
    if (!m_keyPairSet)
        return s_strEmptySerialNumber;
    return m_keyPairSet->getId();
}

const std::string& DCSSecurityManager::getServerSerialNumber() const {
    const DCSCertificate* leaf = m_keyPairSet->getLeafCertificate();
    return leaf ? leaf->getSerialNumber() : s_strEmptySerialNumber;
}

bool DCSSecurityManager::verifyUserPassword() {
    // A stored password file without its key (or one that cannot be read) simply does not verify; a
    // key that opens but does not fit the certificate is reported as what it is.
    m_userPasswordProblem.clear();
    try {
        // The empty argument tests the remembered pass phrase without opening a file.
        if (m_keyPairSet->verifyUserPassword(""))
            return true;
        // With no stored password file, there is nothing more to try.
        if (!m_keyPairSet->getUserPasswordFileExists())
            return false;
        return m_keyPairSet->loadPrivateKeyPassword().isOk();
    } catch (const DCSKeyDoesNotFitException&) {
        throw;
    } catch (const DCSUnreadableFileException& e) {
        m_userPasswordProblem = e.what();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool DCSSecurityManager::getUserPasswordKnown() const {
    // An empty pass phrase opens no file; a key known not to fit its certificate still says so.
    return m_keyPairSet->verifyUserPassword("");
}

Hux::ZORRetVal DCSSecurityManager::setUserPassword(const std::string& userPassword, bool save) {
    try {
        return m_keyPairSet->setPrivateKeyPassword(userPassword, false, save);
    } catch (const std::exception& e) {
        // Every exception, a wrong password included, becomes code -1 with its message.
        return Hux::ZORRetVal(-1, e.what());
    }
}

Hux::ZORRetVal DCSSecurityManager::queryUserPassword() {
    try {
        // First without asking: the remembered password, then the stored file; the second
        // verification shows whether the file's password opened the key.
        if (verifyUserPassword())
            return Hux::ZORRetVal(0, s_strTrue);
        if (m_keyPairSet->getUserPasswordFileExists()) {
            try {
                // Its result is not read; the verification that follows decides.
                m_keyPairSet->loadPrivateKeyPassword();
            } catch (const DCSKeyDoesNotFitException&) {
                throw;
            } catch (const std::exception&) {
            }
            if (verifyUserPassword())
                return Hux::ZORRetVal(0, s_strTrue);
        }
    } catch (const DCSKeyDoesNotFitException& e) {
        return Hux::ZORRetVal(-1, e.what());
    }
    return queryUserPassword(m_keyPairSet.get());
}

Hux::ZORRetVal DCSSecurityManager::queryUserPassword(DCSKeyPairFileSet* set) {
    std::string password;
    bool save = false;
    const std::shared_ptr<DCSIPasswordPrompt> asker = prompt();
    // No prompt, or a declined question, gives code 3 "Canceled."
    if (!asker || !asker->queryPassword(m_parent, s_strQueryLabel, set->getPrivateKeyPasswordVerifier(),
                                        password, save))
        return Hux::ZORRetVal(3, s_strCanceled);
    // An accepted dialog with an empty answer is refused as an error rather than treated as
    // cancelled.
    if (password.empty())
        return Hux::ZORRetVal(-1, "No password has been entered!");
    // The dialog only accepts the right password; a prompt that returns a wrong one is still refused.
    try {
        return set->setPrivateKeyPassword(password, false, save);
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, e.what());
    }
}

Hux::ZORRetVal DCSSecurityManager::createUserPassword(std::string* password, bool* save) const {
    std::string typed;
    bool saveChecked = false;
    const std::shared_ptr<DCSIPasswordPrompt> asker = prompt();
    // On cancel, both outputs are left untouched; either pointer may be null.
    if (!asker || !asker->createPassword(m_parent, m_enterPasswordDialogMessage, typed, saveChecked))
        return Hux::ZORRetVal(3, s_strCanceled);
    if (password)
        *password = typed;
    if (save)
        *save = saveChecked;
    return Hux::ZORRetVal(0, s_strTrue);
}

const DCSPrivateKey* DCSSecurityManager::getPrivateKey() const {
    // A key that is already open is returned at once, without any file access.
    if (const DCSPrivateKey* key = m_keyPairSet->getPrivateKey())
        return key;
    if (!m_keyPairSet->verifyUserPassword("")) {
        // No remembered pass phrase and no stored file: null, not an error.
        if (!m_keyPairSet->getUserPasswordFileExists())
            return nullptr;
        const Hux::ZORRetVal stored = m_keyPairSet->loadPrivateKeyPassword();
        // An unreadable or wrong stored password throws, since a key was expected.
        if (stored.isError())
            Hux::throwError(stored.getMessage());
    }
    // By now a pass phrase is remembered, either from before or from the stored file, and the key
    // is opened with the same empty argument that verifyUserPassword("") uses.
    const Hux::ZORRetVal opened = m_keyPairSet->loadPrivateKey("");
    if (opened.isError())
        Hux::throwError(opened.getMessage());
    return m_keyPairSet->getPrivateKey();
}

} // namespace ZAzuvUdi
