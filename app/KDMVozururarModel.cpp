/*
 * Holds the engine's parameters and the security set, and checks both before a run. The
 * constructor reads the settings file, starts the security libraries and builds the security
 * manager, undoing both if any step throws. The destructor saves the options only when AtOnce was
 * chosen at construction. Each parameter read or write shown here goes through m_parametersLock.
 * validateParameters works on a snapshot, so one check sees one consistent set. Input files are
 * told apart by their lower-cased XML root name.
 */
#include "app/KDMVozururarModel.h"

#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarShownText.h"
#include "app/KDMVozururarStopDeadline.h"
#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlIdentifier.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificate.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSSecureFile.h"
#include "security/DCSUserPassword.h"

#include "security/DCSSecurityManager.h"

#include <QFileInfo>
#include <QSettings>

namespace Hux::KDMVozururar {

namespace {

constexpr const char* s_strRootDistributionKdm = "dcinemasecuritymessage";
constexpr const char* s_strRootDigest = "hux_dcp_digest";

// Uses the path that ZORFile::fileExists resolves when it fills one, and otherwise Qt's absolute
// form of the path as given.
std::string absolutePathOf(const std::string& path) {
    std::string absolute;
    Tools::ZORFile::fileExists(path, &absolute);
    return absolute.empty() ? QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString()
                            : absolute;
}

// The password as given first, then the form the settings hold, each once.
std::vector<std::string> signerPasswordCandidates(const std::string& given, const std::string& stored) {
    // Example: given "a" and stored "b" gives ["a", "b"], while a stored value that is empty or
    // equal to "a" gives ["a"].
    std::vector<std::string> candidates{given};
    if (!stored.empty() && stored != given)
        candidates.push_back(stored);
    return candidates;
}

// As the set was last read (under its lock, by the front end that starts a run which uses it): its files
// may be in the middle of a change by now.
bool securitySetExists(const ZAzuvUdi::DCSSecurityManager* manager) {
    return manager && manager->getCertificateSetLoaded();
}

// A refusal's text followed by what is wrong with the file behind it, when a file is to blame. The
// reason quotes the file escaped already, as its other copies (standard error, a box) do.
std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + reason + "\n";
}

constexpr const char* s_strWhereTheSignerIsSet =
    "The signer is set in the window with Options › KDM Signature Setup... (Ctrl+D), or in the [Signature] "
    "block of settings.ini.";

// A signer that cannot be found or opened is mended where it is set; an installed program's first run
// meets this, since the example signer is not installed with it.
std::string withWhereTheSignerIsSet(const std::string& text) {
    // The sentence goes in before any trailing line ends, which stay at the end. Example:
    // "X.\r\n\r\n" becomes "X.\n", the sentence, then "\r\n\r\n". A text made only of line ends
    // gets the sentence at position 0.
    const std::size_t end = text.find_last_not_of("\r\n") + 1;
    return text.substr(0, end) + "\n" + s_strWhereTheSignerIsSet + text.substr(end);
}

bool securityPasswordKnown(const ZAzuvUdi::DCSSecurityManager* manager) {
    return manager && manager->getUserPasswordKnown();
}

} // namespace

// m_saveOptions is true only for AtOnce and m_holdWriteBack only for OnceStarted. The settings
// file is prepared before QSettings opens it.
KDMVozururarModel::KDMVozururarModel(StartUpWriteBack writeBack)
    : m_saveOptions(writeBack == StartUpWriteBack::AtOnce),
      m_holdWriteBack(writeBack == StartUpWriteBack::OnceStarted) {
    prepareSettingsFile();
    settings = std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);

    // Defaults set before the settings load: no channel limit, no flags, and a period of two days
    // from now. loadSettings, reached through initSecurityManager, may replace them.
    m_parameters.audioChannelLimit = -1;
    m_parameters.forensicMarkFlags = 0;
    m_parameters.validityDays = 2;
    m_parameters.validityStart = ZORTime::currentTime();
    m_parameters.validityEnd = ZORTime::addDays(m_parameters.validityStart, 2);

    // m_librariesStarted makes the destructor shut the libraries down only when they were started.
    // If the manager's setup throws, the manager is released, the libraries are shut down and the
    // exception is rethrown.
    ZAzuvUdi::DCSLibManager::init();
    m_librariesStarted = true;
    try {
        securityManager = std::make_unique<ZAzuvUdi::DCSSecurityManager>(
            ZAzuvUdi::s_strCertificateSetName.toStdString(), nullptr, settings.get());
        // Whole-name wildcards: the issuer's common name ends in the authority's suffix.
        securityManager->setFilterForLeafsIssuerCommonName(
            "*" + ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString());
        securityManager->setFilterForLeafsCommonName(ZAzuvUdi::s_strLeafCommonNameFilter.toStdString());
        securityManager->setRevocationListForLeafsSubjectCommonName(
            ZAzuvUdi::s_strRevocationList.toStdString());
        initSecurityManager();
    } catch (...) {
        securityManager.reset();
        ZAzuvUdi::DCSLibManager::shutdown();
        m_librariesStarted = false;
        throw;
    }
    stopRequested = false;
}

// The manager is released before the libraries are shut down.
KDMVozururarModel::~KDMVozururarModel() {
    if (settings && m_saveOptions)
        saveOptions();
    securityManager.reset();
    if (m_librariesStarted)
        ZAzuvUdi::DCSLibManager::shutdown();
}

void KDMVozururarModel::initSecurityManager() {
    const std::string folder = certificatesDir().toStdString();
    securityManager->setPrivateKeyDir(folder);
    securityManager->setCertificatesDir(folder);
    securityManager->setCertificateSetLock(certificatesLockPath().toStdString());
    auto* password = new ZAzuvUdi::DCSUserPassword();
    // Stable for one user on one machine: the machine id and the login name (see DCSUserPassword).
    password->setSalt2(ZAzuvUdi::DCSUserPassword::getSystemDependentText());
    securityManager->setUserPasswordEncrypter(password, true);
    // init runs only after the folders, the lock and the password encrypter are set, and
    // loadSettings runs last.
    securityManager->init();
    loadSettings();
}

// Returns a copy taken under the lock, so later setters leave it unchanged.
KDMVozururarModel::Parameters KDMVozururarModel::snapshot() const {
    const std::lock_guard lock(m_parametersLock);
    return m_parameters;
}

// Plain reads and writes, each under the lock.
#define KDM_PARAMETER_SETTER(name, type, field)                                                              \
    void KDMVozururarModel::name(type value) {                                                               \
        const std::lock_guard lock(m_parametersLock);                                                        \
        m_parameters.field = value;                                                                          \
    }
#define KDM_PARAMETER_GETTER(name, type, field)                                                              \
    type KDMVozururarModel::name() const {                                                                   \
        const std::lock_guard lock(m_parametersLock);                                                        \
        return m_parameters.field;                                                                           \
    }

KDM_PARAMETER_SETTER(setOutputFolder, const std::string&, outputFolder)
KDM_PARAMETER_GETTER(getOutputFolder, std::string, outputFolder)
KDM_PARAMETER_SETTER(setValidityStart, ZORMoment, validityStart)
KDM_PARAMETER_SETTER(setValidityEnd, ZORMoment, validityEnd)
KDM_PARAMETER_GETTER(getValidityStart, ZORMoment, validityStart)
KDM_PARAMETER_GETTER(getValidityEnd, ZORMoment, validityEnd)
KDM_PARAMETER_SETTER(setSignerCertificateFile, const std::string&, signerCertificateFile)
KDM_PARAMETER_SETTER(setSignerPrivateKeyFile, const std::string&, signerPrivateKeyFile)
KDM_PARAMETER_SETTER(setAnnotationText, const std::string&, annotationText)
KDM_PARAMETER_GETTER(getAnnotationText, std::string, annotationText)
KDM_PARAMETER_SETTER(setConformityMode, int, conformityMode)
KDM_PARAMETER_GETTER(getConformityMode, int, conformityMode)
KDM_PARAMETER_SETTER(setAssumeTrustTDL, bool, assumeTrustTDL)
KDM_PARAMETER_GETTER(isAssumeTrustTDL, bool, assumeTrustTDL)
KDM_PARAMETER_SETTER(setShowPassword, bool, showPassword)
KDM_PARAMETER_GETTER(isShowPassword, bool, showPassword)
KDM_PARAMETER_GETTER(getValidityDays, int, validityDays)
KDM_PARAMETER_GETTER(getSignerCertificateChainFiles, std::vector<std::string>, signerCertificateChainFiles)
KDM_PARAMETER_GETTER(getSignerCertificateFile, std::string, signerCertificateFile)
KDM_PARAMETER_GETTER(getSignerPrivateKeyFile, std::string, signerPrivateKeyFile)
KDM_PARAMETER_GETTER(getSignerPrivateKeyPassword, std::string, signerPrivateKeyPassword)
KDM_PARAMETER_GETTER(getServerCertificateFiles, std::vector<std::string>, serverCertificateFiles)
KDM_PARAMETER_GETTER(getServerCertificateInputs, std::vector<std::string>, serverCertificateInputs)
KDM_PARAMETER_GETTER(getSkippedServerCertificateEntries, std::vector<std::string>,
                     skippedServerCertificateEntries)
KDM_PARAMETER_GETTER(getUnnamedSkippedServerCertificateEntries, std::size_t,
                     unnamedSkippedServerCertificateEntries)

#undef KDM_PARAMETER_SETTER
#undef KDM_PARAMETER_GETTER

std::atomic<bool> KDMVozururarModel::s_stopSignalled{false};
std::atomic<int> KDMVozururarModel::s_stopSignalPhase{BeforeRun};

// Clearing the stored form makes validateParameters try only this password.
void KDMVozururarModel::setSignerPrivateKeyPassword(const std::string& password) {
    const std::lock_guard lock(m_parametersLock);
    m_parameters.signerPrivateKeyPassword = password;
    m_parameters.signerPrivateKeyPasswordAsStored.clear();
}

void KDMVozururarModel::setForensicMarkFlags(int flags, int channel) {
    const std::lock_guard lock(m_parametersLock);
    m_parameters.forensicMarkFlags = flags;
    m_parameters.audioChannelLimit = channel;
}

// channel may be null when only the flags are wanted.
int KDMVozururarModel::getForensicMarkFlags(int* channel) const {
    const std::lock_guard lock(m_parametersLock);
    if (channel)
        *channel = m_parameters.audioChannelLimit;
    return m_parameters.forensicMarkFlags;
}

// Of the two stored paths, returns the one that belongs to the current input kind.
std::string KDMVozururarModel::getInputFile() const {
    const std::lock_guard lock(m_parametersLock);
    return m_parameters.inputIsDigest ? m_parameters.digestPath : m_parameters.dkdmPath;
}

bool KDMVozururarModel::isInputDistributionKdm() const {
    const std::lock_guard lock(m_parametersLock);
    return !m_parameters.inputIsDigest;
}

void KDMVozururarModel::stopGenerating() {
    stopRequested = true;
    // A run held in a write to a stalled standard error ends all the same.
    KDMVozururarStopDeadline::runStopped();
}

// Clears a stop request left from before and marks the run as announced. From here the stop phase
// is RunOrReport.
void KDMVozururarModel::announceRun() {
    stopRequested = false;
    KDMVozururarStopDeadline::forgetRunStop();
    m_runAnnounced = true;
    s_stopSignalPhase = RunOrReport;
}

int KDMVozururarModel::setSignerCertificateChainFiles(const std::vector<std::string>& files) {
    const std::lock_guard lock(m_parametersLock);
    m_parameters.signerCertificateChainFiles = files;
    return static_cast<int>(files.size());
}

int KDMVozururarModel::setServerCertificateInput(const std::string& path) {
    return setServerCertificateFiles({path});
}

// The listing runs before the lock is taken, so the file system is not read under it. The return
// is the count of files found. Example: 3 certificates and 2 other entries give 3, with the other
// 2 either named in skipped or counted as unnamed.
int KDMVozururarModel::setServerCertificateFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> skipped;
    std::size_t unnamedSkipped = 0;
    std::vector<std::string> files = listServerCertificates(paths, &skipped, &unnamedSkipped);
    const std::lock_guard lock(m_parametersLock);
    m_parameters.serverCertificateInputs = paths;
    m_parameters.serverCertificateFiles = std::move(files);
    m_parameters.skippedServerCertificateEntries = std::move(skipped);
    m_parameters.unnamedSkippedServerCertificateEntries = unnamedSkipped;
    return static_cast<int>(m_parameters.serverCertificateFiles.size());
}

// A path is taken only when it exists and its root is one of the two names. The path of the other
// kind is kept, and only inputIsDigest switches. Any exception counts as refusal.
bool KDMVozururarModel::setInputFile(const std::string& path) {
    try {
        if (!Tools::ZORFile::fileExists(path))
            return false;
        const Tools::ZORXmlIdentifier identifier(path);
        const std::string& root = identifier.getRootNameLower();
        const bool isKdm = root == s_strRootDistributionKdm;
        if (!isKdm && root != s_strRootDigest)
            return false;
        const std::lock_guard lock(m_parametersLock);
        (isKdm ? m_parameters.dkdmPath : m_parameters.digestPath) = path;
        m_parameters.inputIsDigest = !isKdm;
        return true;
    } catch (...) {
        return false;
    }
}

// Only checks the file; nothing is stored, and a directory fails isFile.
bool KDMVozururarModel::isValidInputFile(const std::string& path) {
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        return false;
    const Tools::ZORXmlIdentifier identifier(path);
    const std::string& root = identifier.getRootNameLower();
    return root == s_strRootDistributionKdm || root == s_strRootDigest;
}

// Writes one line for each named skipped entry, then one count line for the unnamed rest. Example:
// two named entries and 3 unnamed ones give three lines.
std::string KDMVozururarModel::skippedEntriesText(const Parameters& p) {
    std::string text;
    for (const std::string& entry : p.skippedServerCertificateEntries)
        text += "WARNING: Not read as a server certificate: " + entry + "\n";
    if (p.unnamedSkippedServerCertificateEntries > 0)
        text += "WARNING: " + std::to_string(p.unnamedSkippedServerCertificateEntries) +
                " more entries not read as a server certificate are not named here.\n";
    return text;
}

void KDMVozururarModel::validateParameters() const {
    Parameters parameters = snapshot();
    validateParameters(parameters);
}

// The checks run in order and each failure goes through throwError, so later checks rely on
// earlier ones. When all pass, p's signer password is the candidate that opened the key.
void KDMVozururarModel::validateParameters(Parameters& p) const {
    const auto fail = [](const std::string& message) { throwError(message); };
    const auto missing = [](const std::string& path) { return !Tools::ZORFile::fileExists(path); };
    const auto quoted = [](const std::string& path) {
        return "\"" + shown(absolutePathOf(path)) + "\".\r\n\r\n";
    };

    // A distribution KDM needs its file, a loaded certificate set, zero forensic flags and a known
    // user password. A digest input needs only its file.
    if (!p.inputIsDigest) {
        if (missing(p.dkdmPath))
            fail("ERROR: Distribution Kdm file cannot be found at " + quoted(p.dkdmPath));
        if (!securitySetExists(securityManager.get()))
            fail(withReason(
                "ERROR:No server certificates have been loaded during program initialization. Please contact "
                "customer support and ask for your server certificate.\r\n\r\n",
                securityManager ? securityManager->getCertificateSetProblem() : std::string()));
        // A command-line run with -c sets the flags to 4, so it fails here for a distribution KDM.
        if (p.forensicMarkFlags != 0)
            fail("For security reasons, it is not allowed to override a distribution KDM's audio or video "
                 "forensic mark flags.\n");
        if (!securityPasswordKnown(securityManager.get()))
            fail(withReason("User password for accessing the private server certificate key is not available "
                            "or cannot be verified.\n",
                            securityManager->getUserPasswordProblem()));
    } else if (missing(p.digestPath)) {
        fail("ERROR: Digest file cannot be found at " + quoted(p.digestPath));
    }
    // The entries passed over are what a user needs to mend the folder.
    if (p.serverCertificateFiles.empty())
        fail(skippedEntriesText(p) + "No server certificate found!\r\n\r\n");
    // Otherwise the file names would be taken from the root of the file system.
    if (p.outputFolder.empty())
        fail("ERROR: No KDM output folder is set. Please choose an output folder.\r\n\r\n");
    const auto failSigner = [&fail](const std::string& message) { fail(withWhereTheSignerIsSet(message)); };
    if (missing(p.signerCertificateFile))
        failSigner("ERROR: Signer certificate file cannot be found at " + quoted(p.signerCertificateFile));
    if (missing(p.signerPrivateKeyFile))
        failSigner("ERROR: Signer private key file cannot be found at " + quoted(p.signerPrivateKeyFile));
    for (const std::string& file : p.signerCertificateChainFiles)
        if (missing(file))
            failSigner("ERROR: A certificate of the signer certificate chain cannot be found at " +
                       quoted(file));
    std::unique_ptr<ZAzuvUdi::DCSPrivateKey> key;
    std::string unreadable;
    const std::vector<std::string> candidates =
        signerPasswordCandidates(p.signerPrivateKeyPassword, p.signerPrivateKeyPasswordAsStored);
    // Each candidate except the last is tried quietly with tryLoad, and the last is opened with
    // load, so only its failure matters. An unreadable file stops the loop at once. Any other
    // exception moves on to the next candidate.
    for (const std::string& password : candidates) {
        try {
            auto opened = std::make_unique<ZAzuvUdi::DCSPrivateKey>(p.signerPrivateKeyFile);
            // A password before the last is expected to miss at times; only the last one's failure is said.
            if (&password != &candidates.back()) {
                if (!opened->tryLoad(password))
                    continue;
            } else {
                opened->load(password);
            }
            key = std::move(opened);
            p.signerPrivateKeyPassword = password;
            break;
        } catch (const ZAzuvUdi::DCSUnreadableFileException& e) {
            // No password opens a file that cannot be read: the file is to blame, not the password.
            unreadable = e.what();
            break;
        } catch (const std::exception&) {
        }
    }
    // An empty key means no candidate opened it. The reason names the file when the file itself
    // could not be read.
    if (!key)
        failSigner(withReason(
            "ERROR: The signer private key file could not be loaded. Please check your password!\n",
            unreadable));
    // A key of another signer would sign every KDM with a signature that no one can verify.
    std::unique_ptr<ZAzuvUdi::DCSCertificate> signer;
    try {
        signer = std::make_unique<ZAzuvUdi::DCSCertificate>(p.signerCertificateFile);
    } catch (const std::exception& e) {
        failSigner("ERROR: The signer certificate file \"" + shown(absolutePathOf(p.signerCertificateFile)) +
                   "\" could not be loaded: " + withShownName(e.what(), p.signerCertificateFile) + "\n");
    }
    // checkPrivateKey ties the opened key to the signer certificate file.
    if (!signer->checkPrivateKey(key.get()))
        fail("ERROR: The signer private key file \"" + shown(absolutePathOf(p.signerPrivateKeyFile)) +
             "\" does not belong to the signer certificate file \"" +
             shown(absolutePathOf(p.signerCertificateFile)) + "\".\n");
    // A start after the end and a start equal to the end get separate messages. Equal moments
    // arise from a period of no length.
    if (p.validityStart > p.validityEnd)
        fail("ERROR: Start time is after the end time of the validity period.");
    // A period of no length (as the settings may hold it) gives KDMs that never open.
    if (p.validityStart == p.validityEnd)
        fail("ERROR: The end time of the validity period is not after its start time.");
}

} // namespace Hux::KDMVozururar
