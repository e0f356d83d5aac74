#pragma once

#include "foundation/ZORRetVal.h"
#include "security/DCSLibManager.h"

#include <memory>
#include <optional>
#include <string>

class QSettings;
class QWidget;

namespace ZAzuvUdi {

class DCSCertificate;
class DCSCertificateSetLock;
class DCSIPasswordPrompt;
class DCSKeyPairFileSet;
class DCSPrivateKey;
class DCSRequestCertificatesModel;
class DCSUserPassword;

// Owns one certificate set of the tool (the tool's own server set, or a signer set) and its password:
// loads the set, asks for or sets the password of its key through a password prompt, and hands out the
// leaf certificate and the opened private key. The same folder holds all four files of the set.
class DCSSecurityManager {
public:
    // What the serial number reads while no leaf certificate is loaded.
    static const std::string s_strEmptySerialNumber;
    // Thrown (as an abort by the user) when a start stops waiting for another start's set.
    static const std::string s_strWaitCanceled;
    // What a command that needs the set says when its files hold none.
    static const std::string s_strNoServerCertificates;

    DCSSecurityManager(const std::string& name, QWidget* parent, QSettings* settings);
    ~DCSSecurityManager();
    DCSSecurityManager(const DCSSecurityManager&) = delete;
    DCSSecurityManager& operator=(const DCSSecurityManager&) = delete;

    // Loads the set once; a folder without a key file is no error (the manager then has no set), a set
    // that fails its checks throws. With a set lock, a key file without its chain or leaf is read again
    // once the lock is free: another start may be making that set right now.
    void init();
    bool isInitialized() const { return m_initialized; }
    // Loads the set again, as init() does: another instance of the program may have made one meanwhile.
    void reload();
    // Reads the set again for a start or a run that uses it, under the set lock, so that whatever
    // another start or an import makes of the set meanwhile (moved aside, a part of one) is never taken
    // for what it holds: behind a holder it waits as an import does (see DCSCertificateSetLock). While
    // the lock is held it also reads what a run needs from the files: the key, opened with `password`
    // where one is given and opens it, else with the stored password or the one known for this set
    // before, and why the password file cannot be read. A lock file that is refused at once (no lock at
    // all) leaves the set read as init() reads it. With `askWhenUnknown`, a whole set whose key no
    // password opens has the password asked for through the prompt before the lock is let go; a
    // declined question leaves it unknown. Code 0 with or without a set, 3 for a cancelled wait, -1
    // naming the lock file and its holder where the lock cannot be had, or the refused answer; throws
    // for a set that fails its checks, as init() does.
    Hux::ZORRetVal reloadForUse(const std::optional<std::string>& password, bool askWhenUnknown = false);
    // Whether the last reloadForUse() waited for the lock: whatever was read before it may have changed.
    bool getLastReadingWaited() const { return m_lastReadingWaited; }

    // The per-user data folder (XDG data folder / organisation / application) and its "Certificates"
    // folder, the default of both folders here.
    static std::string getApplicationDataDir();
    static std::string getDefaultCertificatesDir();

    void setPrivateKeyDir(const std::string& folder) { m_privateKeyDir = folder; }
    const std::string& getPrivateKeyDir() const { return m_privateKeyDir; }
    void setCertificatesDir(const std::string& folder) { m_certificatesDir = folder; }
    const std::string& getCertificatesDir() const { return m_certificatesDir; }
    // The lock that starts share while one of them makes the set (Certificates.lock for the tool's own
    // set); none by default.
    void setCertificateSetLock(const std::string& lockPath) { m_setLockPath = lockPath; }
    void setEnterPasswordDialogMessage(const std::string& message) { m_enterPasswordDialogMessage = message; }
    const std::string& getEnterPasswordDialogMessage() const { return m_enterPasswordDialogMessage; }

    void setUserPasswordEncrypter(DCSUserPassword* encrypter, bool owns);
    void setFilterForLeafsCommonName(const std::string& filter);
    void setFilterForLeafsIssuerCommonName(const std::string& filter);
    void setRevocationListForLeafsSubjectCommonName(const std::string& pattern);

    // How passwords are asked; until one is set here, DCSIPasswordPrompt::getDefault() at the time of
    // asking. Without a prompt every question counts as cancelled.
    void setPasswordPrompt(std::shared_ptr<DCSIPasswordPrompt> prompt) {
        m_prompt = std::move(prompt);
        m_promptSet = true;
    }

    // Whether the set's files are there now.
    bool getCertificateSetExists() const;
    // Whether the set was whole when it was last read: what a run decides from once reloadForUse() has
    // read it under its lock, whatever its files look like later.
    bool getCertificateSetLoaded() const { return getCertificateLeaf() != nullptr; }
    // Why no set was loaded although its key file is there (the file named, and what is wrong with
    // it); empty otherwise.
    const std::string& getCertificateSetProblem() const;
    bool getUserPasswordFileExists() const;
    const DCSCertificate* getCertificateLeaf() const;
    // The set's id, empty while no set is loaded.
    const std::string& getServerId() const;
    const std::string& getServerSerialNumber() const;
    DCSKeyPairFileSet* getKeyPairFileSet() const { return m_keyPairSet.get(); }

    // True when the pass phrase is remembered, or the password file opens the key.
    bool verifyUserPassword();
    // As verifyUserPassword(), from what was read only: no file is opened.
    bool getUserPasswordKnown() const;
    // Set by verifyUserPassword, and by each reading of the set, when the password file is there but
    // cannot be read: the file named, and what is wrong with it; empty otherwise. A reading keeps it
    // unsaid, for whatever fails for it to say once.
    const std::string& getUserPasswordProblem() const { return m_userPasswordProblem; }
    // The typed password is checked against the key before it is remembered (and with `save` stored).
    Hux::ZORRetVal setUserPassword(const std::string& userPassword, bool save);
    // Code 0 when the password is known or stored; otherwise asks, and code 3 "Canceled." when the user
    // declines.
    Hux::ZORRetVal queryUserPassword();
    // Has a new password chosen; code 3 "Canceled." leaves both outputs as they were.
    Hux::ZORRetVal createUserPassword(std::string* password, bool* save) const;

    // The opened key, opened now with the remembered or stored password; null when no password is
    // known. Never asks, so the worker thread may call it.
    const DCSPrivateKey* getPrivateKey() const;

    // Operations on the whole set, for the window's commands. Dialogs open modal on `parent`, else on
    // the manager's parent; folders are chosen through Hux::ZORIFileChooser::getDefault() and passwords
    // asked through the password prompt. Whatever fails or is cancelled once the current set was moved
    // aside brings that set back.

    // Makes a new set unless the set's files hold one, decided under the set lock: two starts at once
    // make one set, the later one waits and takes the set of the first. Code 0 without asking when the
    // set is there; a lock file that is no lock is refused at once, before anything is made.
    Hux::ZORRetVal createCertificateSetIfMissing(const std::string& role, const std::string& application,
                                                 const std::string& domain);
    // A new key pair with its certificates, under a new id and a new password.
    Hux::ZORRetVal createNewCertificateSet(const std::string& role, const std::string& application,
                                           const std::string& domain);
    // Copies the leaf certificate and the chain (never the key) into `folder`, or into a chosen folder
    // when it is empty (code 3 when none is chosen), as the set's files hold them under the set lock:
    // behind another start's change it waits as an import does (code 3 when the wait is cancelled).
    // Throws Hux::ZORException for a folder that does not exist.
    Hux::ZORRetVal exportServerCertificates(const std::string& folder, QWidget* parent, bool askToOpen);
    // Replaces the set with the complete set in `folder` (or a chosen one), once its password is known.
    // Throws Hux::ZORException for a folder that does not exist.
    Hux::ZORRetVal importServerCertificates(const std::string& folder, QWidget* parent, bool overwrite);
    // Runs the request dialog for a filled model, which the dialog takes over; ends with code 3, as the
    // dialog is only ever closed. Built into the security_widgets library.
    Hux::ZORRetVal requestServerCertificates(DCSRequestCertificatesModel* model, QWidget* parent);

protected:
    Hux::ZORRetVal queryUserPassword(DCSKeyPairFileSet* set);

private:
    // Declared first, so the set is released before the libraries shut down.
    DCSLibManager::Scope m_libraries;
    QWidget* m_parent;
    QSettings* m_settings;
    std::unique_ptr<DCSKeyPairFileSet> m_keyPairSet;
    bool m_initialized = false;
    std::string m_privateKeyDir;
    std::string m_certificatesDir;
    std::string m_setLockPath;
    std::string m_enterPasswordDialogMessage;
    std::string m_name;
    std::shared_ptr<DCSIPasswordPrompt> m_prompt;
    bool m_promptSet = false;
    std::string m_userPasswordProblem;
    bool m_lastReadingWaited = false;

    std::shared_ptr<DCSIPasswordPrompt> prompt() const;
    // init(), where `mayWait` lets a load that finds a part of a set wait for the set lock and load again.
    void load(bool mayWait);
    // Removes the files of the set `id` from the key folder, puts the backed-up set back and loads it.
    void restoreBackup(const std::string& id);
    // Takes the set lock into `lock` and reads the set's files into `set`, an empty set of this
    // manager's kind: code 0 with a whole set there, 3 for a cancelled wait, -1 with the reason.
    Hux::ZORRetVal readSetUnderLock(DCSKeyPairFileSet& set, std::optional<DCSCertificateSetLock>& lock) const;
};

} // namespace ZAzuvUdi
