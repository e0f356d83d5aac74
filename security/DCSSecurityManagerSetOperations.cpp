#include "security/DCSSecurityManager.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORIFileChooser.h"
#include "foundation/ZORProgramStart.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "foundation/ZORUuid.h"
#include "security/DCSCertificateSetLock.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSSecureFile.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <exception>
#include <iostream>
#include <optional>

namespace ZAzuvUdi {

namespace {

const std::string s_strTrue = "True.";
const std::string s_strCanceled = "Canceled.";
const QString s_strPathsGroup = QStringLiteral("Paths");
const QString s_strLastExportFolderKey = QStringLiteral("LastCertificateExportFolder");
const QString s_strExportFolderTitle = QStringLiteral("Please select where to store the certificate.");
const QString s_strImportFolderTitle = QStringLiteral("Please select the certificates' directory.");
const std::string s_strOpenFolderQuestion =
    "Your public key certificate has been successfully exported. Do you want to open the directory?";

// A given folder with a link replaced by its target; throws when that is no existing folder.
std::string existingFolder(const std::string& folder) {
    QFileInfo info(QString::fromStdString(folder));
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    // Written to the error stream as it is raised.
    if (!info.isDir())
        Hux::throwError("Directory " + Hux::ZORString::quotedName(info.absoluteFilePath().toStdString()) +
                        " does not exist.");
    return info.absoluteFilePath().toStdString();
}

// The chosen folder, or empty when the user cancelled (or nothing can ask).
std::string chooseFolder(QWidget* parent, const QString& title, const QString& start) {
    const std::shared_ptr<Hux::ZORIFileChooser> chooser = Hux::ZORIFileChooser::getDefault();
    return chooser ? chooser->existingFolder(parent, title, start).toStdString() : std::string();
}

Hux::ZORRetVal failure(const std::exception& e) {
    return Hux::ZORRetVal(-1, e.what());
}

// Moves the set's files aside; false (with everything put back) when the key file could not be moved,
// so that nothing later mistakes the current files for new ones.
bool movedAside(DCSKeyPairFileSet& set) {
    const bool existed = set.exists();
    const std::string keyFile = set.getPrivateKeyPath();
    set.backup();
    if (existed && Hux::Tools::ZORFile::fileExists(keyFile)) {
        set.revertBackup();
        return false;
    }
    return true;
}

const std::string s_strNotMovedAside = "The current certificate set could not be moved aside.";
const std::string s_strCannotBeRead = "The own certificate set cannot be read: ";

} // namespace

void DCSSecurityManager::restoreBackup(const std::string& id) {
    // Only files of the abandoned set go; the previous set is under its ".bak" names at this point.
    if (!id.empty()) {
        DCSKeyPairFileSet abandoned(*m_keyPairSet);
        abandoned.assembleFileNames(id, m_privateKeyDir, m_privateKeyDir);
        abandoned.deleteFiles();
    }
    m_keyPairSet->revertBackup();
    try {
        if (m_keyPairSet->load(m_privateKeyDir, m_privateKeyDir).isError())
            m_keyPairSet->reset();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        m_keyPairSet->reset();
    }
}

Hux::ZORRetVal DCSSecurityManager::createCertificateSetIfMissing(const std::string& role,
                                                                 const std::string& application,
                                                                 const std::string& domain) {
    const DCSCertificateSetLock lock = DCSCertificateSetLock::take(m_setLockPath);
    if (lock.canceled())
        throw Hux::ZORAbortedByUserException(DCSSecurityManager::s_strWaitCanceled);
    if (!lock.mayChange())
        return Hux::ZORRetVal(-1, "The own certificate set cannot be made: " + lock.refusal());
    // Decided from the files as they are now: another start may have made the set meanwhile.
    load(false);
    if (getCertificateSetExists())
        return Hux::ZORRetVal(0, s_strTrue);
    return createNewCertificateSet(role, application, domain);
}

Hux::ZORRetVal DCSSecurityManager::createNewCertificateSet(const std::string& role,
                                                           const std::string& application,
                                                           const std::string& domain) {
    DCSKeyPairFileSet& set = *m_keyPairSet;
    if (!movedAside(set)) {
        restoreBackup({});
        return Hux::ZORRetVal(-1, s_strNotMovedAside);
    }
    const std::string id = Hux::ZORUuid::newUuidString(true);
    try {
        set.assembleFileNames(id, m_privateKeyDir, m_privateKeyDir);
        // The key exists before the user is asked anything.
        const DCSPrivateKey key;
        std::string password;
        bool save = false;
        const Hux::ZORRetVal result = createUserPassword(&password, &save);
        if (result.getCode() != 0) {
            restoreBackup(id);
            return result;
        }
        set.setPrivateKeyPassword(password, true, save);
        // The key file marks a set as there, so it comes last, once the leaf and the chain are whole:
        // another start never finds a part of the set. Its folder is owner-only from the start.
        DCSSecureFile::makeParentFolder(set.getPrivateKeyPath(), true);
        set.createPublicCertificates(&key, role, application, domain);
        set.createPrivateKey(&key, "");
        const Hux::ZORRetVal loaded = set.load(m_privateKeyDir, m_privateKeyDir);
        if (loaded.getCode() != 0) {
            restoreBackup(id);
            return loaded;
        }
        return result;
    } catch (const std::exception& e) {
        restoreBackup(id);
        return failure(e);
    }
}

Hux::ZORRetVal DCSSecurityManager::readSetUnderLock(DCSKeyPairFileSet& set,
                                                    std::optional<DCSCertificateSetLock>& lock) const {
    lock.emplace(DCSCertificateSetLock::take(m_setLockPath, DCSCertificateSetLock::Purpose::Read));
    if (lock->canceled())
        return Hux::ZORRetVal(3, s_strCanceled);
    if (!lock->mayChange())
        return Hux::ZORRetVal(-1, s_strCannotBeRead + lock->refusal());
    try {
        const Hux::ZORRetVal loaded = set.load(m_privateKeyDir, m_privateKeyDir);
        if (loaded.isError())
            return loaded;
    } catch (const std::exception& e) {
        return failure(e);
    }
    if (!set.exists())
        return Hux::ZORRetVal(-1, s_strNoServerCertificates);
    return Hux::ZORRetVal(0, s_strTrue);
}

Hux::ZORRetVal DCSSecurityManager::reloadForUse(const std::optional<std::string>& password,
                                                bool askWhenUnknown) {
    const DCSCertificateSetLock lock =
        DCSCertificateSetLock::take(m_setLockPath, DCSCertificateSetLock::Purpose::Read);
    m_lastReadingWaited = lock.waited();
    if (lock.canceled())
        return Hux::ZORRetVal(3, s_strCanceled);
    // A lock file that is no lock cannot be waited for: the set is read without it, as a start reads it
    // (which refuses a part of one).
    if (!lock.mayChange() && !lock.refusedAtOnce())
        return Hux::ZORRetVal(-1, s_strCannotBeRead + lock.refusal());
    if (lock.refusedAtOnce())
        std::cerr << "The own certificate set is read without its lock: " << lock.refusal() << std::endl;
    // A password typed for this set is not lost to the new reading.
    const std::string id = getServerId();
    const std::string known = m_keyPairSet->getUserPassword();
    load(lock.refusedAtOnce());
    if (!getCertificateSetLoaded())
        return Hux::ZORRetVal(0, s_strTrue);
    if (password) {
        // A wrong one leaves the stored one, as the password's own setter does.
        setUserPassword(*password, false);
    } else if (!known.empty() && m_keyPairSet->getUserPassword().empty() && getServerId() == id) {
        try {
            m_keyPairSet->rememberPassPhrase(known);
        } catch (const std::exception&) {
        }
    }
    if (!askWhenUnknown)
        return Hux::ZORRetVal(0, s_strTrue);
    // Asked while the lock is held, as an import asks: the typed password is checked against the key
    // read here, and a saved one is written into this set.
    try {
        if (getUserPasswordKnown())
            return Hux::ZORRetVal(0, s_strTrue);
    } catch (const DCSKeyDoesNotFitException& e) {
        return failure(e);
    }
    const Hux::ZORRetVal asked = queryUserPassword(m_keyPairSet.get());
    return asked.getCode() == 3 ? Hux::ZORRetVal(0, s_strTrue) : asked;
}

Hux::ZORRetVal DCSSecurityManager::exportServerCertificates(const std::string& folder, QWidget* parent,
                                                            bool askToOpen) {
    QWidget* owner = parent ? parent : m_parent;
    std::string target;
    if (!folder.empty()) {
        target = existingFolder(folder);
    } else {
        // A set that is not there is said before a folder is asked for; another start may be changing
        // it right now (an import holds the lock while its password is asked), so its lock is waited for.
        {
            DCSKeyPairFileSet current(*m_keyPairSet);
            std::optional<DCSCertificateSetLock> lock;
            const Hux::ZORRetVal read = readSetUnderLock(current, lock);
            if (read.getCode() != 0)
                return read;
        }
        const QString start = m_settings ? Hux::Tools::ZORSettingsFile::textOrWarn(
                                               *m_settings, s_strPathsGroup + "/" + s_strLastExportFolderKey)
                                         : QString();
        target = chooseFolder(owner, s_strExportFolderTitle, start);
        if (target.empty())
            return Hux::ZORRetVal(3, s_strCanceled);
    }

    {
        // Copied as the files are under the lock: never a set that a change has half replaced.
        DCSKeyPairFileSet current(*m_keyPairSet);
        std::optional<DCSCertificateSetLock> lock;
        Hux::ZORRetVal result = readSetUnderLock(current, lock);
        if (result.getCode() != 0)
            return result;
        result = current.checkCertificateTargets(target);
        if (result.getCode() != 0)
            return result;
        result = current.copyLeafCertificateTo(target);
        if (result.getCode() != 0)
            return result;
        result = current.copyCertificateChainTo(target);
        if (result.getCode() != 0)
            return result;
    }

    if (m_settings)
        Hux::Tools::ZORSettingsFile::setValueOrWarn(
            *m_settings, s_strPathsGroup + "/" + s_strLastExportFolderKey, QString::fromStdString(target));
    if (askToOpen && Hux::Tools::ZORFile::askQuestion(owner, s_strOpenFolderQuestion)) {
        const Hux::Tools::ZORProgramStart start;
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(target)));
    }
    return Hux::ZORRetVal(0, "Your public key certificate has been successfully exported.");
}

Hux::ZORRetVal DCSSecurityManager::importServerCertificates(const std::string& folder, QWidget* parent,
                                                            bool overwrite) {
    if (getCertificateSetExists() && !overwrite)
        return Hux::ZORRetVal(-1, "A server certificate set already exists.");
    QWidget* owner = parent ? parent : m_parent;
    std::string source;
    if (!folder.empty()) {
        source = existingFolder(folder);
    } else {
        source = chooseFolder(owner, s_strImportFolderTitle, QString());
        if (source.empty())
            return Hux::ZORRetVal(3, s_strCanceled);
    }
    // Moving the current set aside would take away the very files that are to be copied.
    using Hux::Tools::ZORFile;
    if (ZORFile::canonicalPath(source) == ZORFile::canonicalPath(m_privateKeyDir))
        return Hux::ZORRetVal(-1, "Certificates cannot be imported from the folder that holds the current "
                                  "certificates.");

    DCSKeyPairFileSet imported(*m_keyPairSet);
    try {
        const Hux::ZORRetVal loaded = imported.load(source, source);
        if (loaded.getCode() != 0)
            return loaded;
    } catch (const std::exception& e) {
        return failure(e);
    }

    // A cancelled wait keeps the working set.
    const DCSCertificateSetLock lock = DCSCertificateSetLock::take(m_setLockPath);
    if (lock.canceled())
        return Hux::ZORRetVal(3, s_strCanceled);
    if (!lock.mayChange())
        return Hux::ZORRetVal(-1, "The certificate set cannot be imported: " + lock.refusal());
    if (!movedAside(*m_keyPairSet)) {
        restoreBackup({});
        return Hux::ZORRetVal(-1, s_strNotMovedAside);
    }
    try {
        Hux::ZORRetVal result = imported.copyTo(m_privateKeyDir, m_privateKeyDir);
        if (result.isOk())
            result = m_keyPairSet->load(m_privateKeyDir, m_privateKeyDir);
        if (result.getCode() != 0) {
            restoreBackup(imported.getId());
            return result.isError() ? result : Hux::ZORRetVal(-1, result.getMessage());
        }
        // Code 0 only once the key has opened and fitted its certificate; otherwise the working set
        // stays.
        result = queryUserPassword();
        // Named as the user chose them, not as the copies that are about to go.
        if (result.getMessage() == m_keyPairSet->keyDoesNotFitText())
            result = Hux::ZORRetVal(-1, imported.keyDoesNotFitText());
        if (result.getCode() != 0) {
            restoreBackup(imported.getId());
            return result;
        }
    } catch (const std::exception& e) {
        restoreBackup(imported.getId());
        return failure(e);
    }
    return Hux::ZORRetVal(0, "Your unique private/public key pair has been successfully imported.");
}

} // namespace ZAzuvUdi
