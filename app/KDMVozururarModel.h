#pragma once

#include "foundation/ZORRetVal.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORTime.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace ZAzuvUdi {
class DCSSecurityManager;
}

namespace Hux::KDMVozururar {

// The generation engine: its parameters, defaults from settings.ini, the checks before a run and the
// run itself (KDMVozururarModelRun.cpp). It lives in the worker thread; front ends write its parameters
// from the main thread between runs and start a run only through the queued startGenerating().
//
// Threads: the parameters sit behind one lock, and a run works on a copy taken when it starts. The
// settings object is not a child of the engine, so it stays in the main thread with its users (the
// window, the command line, the destructor); the run never touches it.
class KDMVozururarModel : public QObject {
    Q_OBJECT
public:
    // When the settings read at start-up are written back (the defaults of missing keys): at once, or
    // only once the front end calls startUpDone(), which reads them again then, so that a start given
    // up before then stores none and a start that waited sets back nothing saved meanwhile.
    enum class StartUpWriteBack { AtOnce, OnceStarted };
    explicit KDMVozururarModel(StartUpWriteBack writeBack = StartUpWriteBack::AtOnce);
    ~KDMVozururarModel() override;

    // The start is through: the settings are read again, missing keys get their defaults, and the options
    // are stored when the engine goes.
    void startUpDone();
    // Reads the settings again, as they are now: a command-line run that waited for the own set goes on
    // with what was saved meanwhile, and writes back nothing it read before.
    void readSettingsAgain();

    void setOutputFolder(const std::string& folder);
    std::string getOutputFolder() const;
    void setValidityStart(ZORMoment start);
    void setValidityEnd(ZORMoment end);
    ZORMoment getValidityStart() const;
    ZORMoment getValidityEnd() const;
    void setForensicMarkFlags(int flags, int channel);
    int getForensicMarkFlags(int* channel) const;
    void setSignerCertificateFile(const std::string& file);
    void setSignerPrivateKeyFile(const std::string& file);
    void setSignerPrivateKeyPassword(const std::string& password);
    void setAnnotationText(const std::string& text);
    std::string getAnnotationText() const;
    void setConformityMode(int mode);
    int getConformityMode() const;
    void setAssumeTrustTDL(bool on);
    bool isAssumeTrustTDL() const;
    void setShowPassword(bool on);
    bool isShowPassword() const;
    int getValidityDays() const;

    QSettings* getSettings() const { return settings.get(); }
    ZAzuvUdi::DCSSecurityManager* getSecurityManager() const { return securityManager.get(); }

    std::string getInputFile() const;
    bool isInputDistributionKdm() const;
    int setSignerCertificateChainFiles(const std::vector<std::string>& files);
    std::vector<std::string> getSignerCertificateChainFiles() const;
    // The signer a run uses unless a front end sets another: what the settings held at start-up, or the
    // defaults.
    std::string getSignerCertificateFile() const;
    std::string getSignerPrivateKeyFile() const;
    std::string getSignerPrivateKeyPassword() const;
    int setServerCertificateInput(const std::string& path);
    int setServerCertificateFiles(const std::vector<std::string>& paths);
    std::vector<std::string> getServerCertificateFiles() const;
    // The folders or files the recipients were last read from, as given: what a run reads, whatever
    // the settings file holds by now.
    std::vector<std::string> getServerCertificateInputs() const;
    // Entries of the recipient folders that were not read, each with its reason: the first
    // s_maxNamedSkippedEntries of them; the others are only counted.
    std::vector<std::string> getSkippedServerCertificateEntries() const;
    std::size_t getUnnamedSkippedServerCertificateEntries() const;
    static constexpr std::size_t s_maxNamedSkippedEntries = 1000;
    std::string getDefaultServerCertificatesFolder() const;

    bool setInputFile(const std::string& path);
    static bool isValidInputFile(const std::string& path);
    // Throws Hux::ZORException with the first failed check's message.
    void validateParameters() const;

    // Writes the options that outlast the program (KDM form, Assume Trust TDL, audio channel limit)
    // to the settings; the failure names the file and says why it was kept as it was.
    ZORRetVal
    writeOptions(Tools::ZORSettingsFile::Waiting waiting = Tools::ZORSettingsFile::Waiting::AsTheRunWaits);
    // Those options as settings.ini holds them now, where a front end's choice could not be written:
    // nothing keeps or later writes the choice. The one-run show-password option stays as it is.
    void readStoredOptionsAgain();

    // Whether the last run that finished wrote every KDM it planned; read after finished() arrived.
    bool lastRunWroteAll() const { return m_lastRunWroteAll.load(); }

    // A stored signer password is in the save form of the stored-password scheme; a plain value is
    // taken as it is.
    static std::string passPhraseFromStored(const std::string& stored);

    // A front end calls this in its own thread right before the signal that starts a run: a stop from
    // then on ends that run, however early it comes, and a stop from before is forgotten.
    void announceRun();

    // Stops every run of this process before its next KDM, for good; safe to call from a signal
    // handler. True only for the first request from the announcement of a run until its report is out:
    // the run stops before its next KDM, and the front end ends the report with the abort line.
    static bool requestStopBySignal() noexcept;
    // Whether a stop signal came.
    static bool stopSignalled() noexcept { return s_stopSignalled.load(); }
    // Forgets a stop signal, where the process goes on after one (a test that sent itself one).
    static void forgetStopSignal() noexcept {
        s_stopSignalled = false;
        s_stopSignalPhase = BeforeRun;
    }
    // What a stop signal that ends the process at once leaves at the end of the report, so that the
    // report still says it was stopped: the abort line and "0/0" as the count from the start of the
    // process until a run is announced (nothing is planned yet); nothing later. Writes into `text`, of
    // s_reportEndOnSignalSize bytes, and returns the length; safe to call from a signal handler.
    static std::size_t reportEndOnSignal(char* text) noexcept;
    static constexpr std::size_t s_reportEndOnSignalSize = 96;
    // The command line's report, its count line included, is on standard output (or left out).
    static void reportIsOut() noexcept;

    // A start cancelled before its window showed stores none of the options when the engine goes (one
    // that is never through stores none either).
    void forgetOptions() { m_saveOptions = false; }

    static constexpr const char* s_strAbortedByUser = "Aborted by user.\n";
    static constexpr const char* s_strGenerationFailed = "\nGenerating KDM failed!\n";
    // Ends the count line, after "written/planned".
    static constexpr const char* s_strCountLineEnd = " KDM(s) successfully generated.\n\n";

signals:
    void kdmGenerated(QString output);
    void finished(QString output);

public slots:
    void startGenerating();
    void stopGenerating();

protected:
    void initSecurityManager();
    void loadSettings();
    void saveOptions();

private:
    // Everything a run reads; copied under the lock when a run starts.
    struct Parameters {
        std::string digestPath;
        std::string outputFolder;
        std::string dkdmPath;
        std::string signerCertificateFile;
        std::string signerPrivateKeyFile;
        std::string signerPrivateKeyPassword;
        // The signer password as the settings hold it, when it came from there: tried on the key as
        // well, since a plain password may read as a saved one.
        std::string signerPrivateKeyPasswordAsStored;
        std::string annotationText;
        std::vector<std::string> signerCertificateChainFiles;
        std::vector<std::string> serverCertificateInputs;
        std::vector<std::string> serverCertificateFiles;
        std::vector<std::string> skippedServerCertificateEntries;
        std::size_t unnamedSkippedServerCertificateEntries = 0;
        bool assumeTrustTDL = true;
        bool showPassword = false;
        bool inputIsDigest = true;
        int audioChannelLimit = -1;
        int forensicMarkFlags = 0;
        ZORMoment validityStart = 0;
        ZORMoment validityEnd = 0;
        int validityDays = 2;
        int conformityMode = 0;
    };
    class Run;

    Parameters snapshot() const;
    // Also settles which form of the signer password opens the key.
    void validateParameters(Parameters& parameters) const;
    static std::vector<std::string> listServerCertificates(const std::vector<std::string>& paths,
                                                           std::vector<std::string>* skipped,
                                                           std::size_t* unnamedSkipped);
    // One warning line for each recipient entry named as not read, and one that counts the others.
    static std::string skippedEntriesText(const Parameters& parameters);
    void prepareSettingsFile() const;
    // The stored options of the current group (the defaults') into `p`; the audio channel as the file
    // holds it, or nothing where it does not.
    static std::optional<int> readStoredOptions(QSettings& s, Parameters& p);

    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ZAzuvUdi::DCSSecurityManager> securityManager;
    mutable std::mutex m_parametersLock;
    Parameters m_parameters;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> m_runAnnounced{false};
    static std::atomic<bool> s_stopSignalled;
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
    // Where the process is as a stop signal sees it; read from a signal handler.
    enum StopSignalPhase : int { BeforeRun, RunOrReport, ReportOut };
    static std::atomic<int> s_stopSignalPhase;
    std::atomic<bool> m_lastRunWroteAll{false};
    bool m_librariesStarted = false;
    bool m_saveOptions = true;
    bool m_holdWriteBack = false;
    // A reading again says nothing that the first one said.
    bool m_invalidDaysSaid = false;
    // The forensic-marking channel as the settings held it; the key is written only when it changed.
    std::optional<int> m_storedAudioChannelLimit;
};

} // namespace Hux::KDMVozururar
