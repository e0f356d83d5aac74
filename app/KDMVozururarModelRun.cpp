// One generation run: the key source, the checks of the period, and one signed KDM for every recipient
// certificate and composition, reported KDM by KDM.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarProcess.h"

#include "app/KDMVozururarShownText.h"
#include "app/KDMVozururarStopDeadline.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORMadeFolders.h"
#include "foundation/ZORString.h"
#include "foundation/ZORValidityPeriod.h"
#include "kdm/DCSApplicationConstants.h"
#include "kdm/DCSDCPDigest.h"
#include "kdm/DCSIKeySource.h"
#include "security/DCSCertificate.h"

#include "kdm/DCSKDM.h"
#include "security/DCSSecurityManager.h"
#include "security/DCSSignerSettingsCheck.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Hux::KDMVozururar {

namespace {

constexpr const char* s_strKdmFileSuffix = "kdm.xml";
constexpr const char* s_strSmpteConformity = "SMPTE 430-1-2006, 430-1-2009";
constexpr const char* s_strInterOpConformity = "InterOp";
constexpr const char* s_strOnlySmpte = "(only applicable to SMPTE KDMs)";
const std::string s_strSeparator(79, '_');

// A run's end: its text and whether every planned KDM was written.
struct RunEnd {
    std::string text;
    bool wroteAll = false;
};

// Thrown inside the run to end it with a ready text.
struct EndOfRun {
    RunEnd end;
};

std::string isoWithLongForm(ZORMoment moment) {
    return ZORTime::toIsoTimeString(moment) + "(" + ZORTime::timeToString(moment) + ")";
}

// A number as a stream writes it (six significant digits), without the stream's locale machinery.
std::string decimalText(double value) {
    char text[32];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

std::string fileNameOnly(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The recipient's certificate; a file that cannot be loaded ends the run with its name.
std::unique_ptr<ZAzuvUdi::DCSCertificate> loadRecipient(const std::string& file) {
    try {
        return std::make_unique<ZAzuvUdi::DCSCertificate>(file);
    } catch (const std::exception& e) {
        throwError("Server certificate file \"" + shown(file) +
                   "\" cannot be loaded: " + withShownName(e.what(), file));
    }
}

// Recipient certificates are read a few ahead of the KDMs that need them: reading them one after
// another keeps the certificate parser's tables in the processor's cache, where a KDM written
// between two readings would push them out. A certificate that cannot be read is reported at its
// own turn, as if it were read only then.
class RecipientReader {
public:
    explicit RecipientReader(const std::vector<std::string>& files) : m_files(files) {}

    std::unique_ptr<ZAzuvUdi::DCSCertificate> take(std::size_t index) {
        if (index >= m_readUpTo)
            readAhead(index);
        Slot& slot = m_slots[index % s_ahead];
        if (slot.error)
            std::rethrow_exception(std::exchange(slot.error, nullptr));
        return std::move(slot.certificate);
    }

private:
    static constexpr std::size_t s_ahead = 8;
    struct Slot {
        std::unique_ptr<ZAzuvUdi::DCSCertificate> certificate;
        std::exception_ptr error;
    };

    void readAhead(std::size_t from) {
        const std::size_t end = std::min(from + s_ahead, m_files.size());
        for (std::size_t i = from; i < end; ++i) {
            Slot& slot = m_slots[i % s_ahead];
            slot = {};
            try {
                slot.certificate = loadRecipient(m_files[i]);
            } catch (...) {
                slot.error = std::current_exception();
            }
        }
        m_readUpTo = end;
    }

    const std::vector<std::string>& m_files;
    std::array<Slot, s_ahead> m_slots;
    std::size_t m_readUpTo = 0;
};

// Signed differences, so a moment in the past never reads as far in the future.
void appendPeriodWarnings(std::ostream& out, ZORMoment start, ZORMoment end) {
    const long long now = ZORTime::currentTime();
    const long long s = start;
    const long long e = end;
    int days = 0;
    int hours = 0;
    Tools::ZORValidityPeriod(start, end).getDuration(&days, &hours);
    if (s < now - 3600)
        out << "\n WARNING: KMD Validity Period Start Time is in the past!\n";
    if (e < now)
        out << "\n WARNING: KMD Validity Period End Time is in the past!\n";
    if (e - s < 86400)
        out << "\n WARNING: KMD Validity Period is less than a day!\n";
    if (e - s > 10368000)
        out << "\n WARNING: KMD Validity Period is longer than 120 days!\n";
    if (days < 2)
        out << "\n WARNING: KMD Validity Period expires in " << (days * 24 + hours) << " hours!\n";
    if (s - now > 10368000)
        out << "\n WARNING: KMD Validity Period Start Time is more than 120 days away!\n";
    if (e - now > 15552000)
        out << "\n WARNING: KMD Validity Period End Time is more than 180 days away!\n";
}

std::string forensicMarkingText(int flags, int channel) {
    std::string text = (flags & 1) ? "picture off, " : "picture on, ";
    if (flags & 4)
        text += "audio off above channel " + std::to_string(channel);
    else if (flags & 2)
        text += "audio off";
    else
        text += "audio on";
    return text;
}

} // namespace

// The state of one run; it owns the key source, certificates and the KDM it builds.
class KDMVozururarModel::Run {
public:
    Run(KDMVozururarModel& engine, Parameters parameters) : m_engine(engine), p(std::move(parameters)) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    RunEnd execute();

private:
    void checkOutputFolder();
    void loadKeySource();
    void loadDistributionKdm();
    void writeHeader();
    void checkSignerPeriod();
    void checkOwnCertificatePeriod();
    RunEnd generate();
    void writeKdmReport(const ZAzuvUdi::DCSCertificate& recipient, const std::string& recipientFile,
                        const std::string& cplId, const std::string& title, const std::string& kdmId,
                        const std::string& kdmAnnotation, ZORMoment issueDate);
    [[noreturn]] void endWithReport(const std::string& tail) {
        throw EndOfRun{{m_report.str() + tail, false}};
    }
    // A refusal after the report's header: said on standard error as well, as the other refusals are.
    [[noreturn]] void refuseWithReport(const std::string& refusal) {
        std::cerr << refusal << std::flush;
        endWithReport("\n" + refusal);
    }
    [[noreturn]] static void endWith(const std::string& text) { throw EndOfRun{{text, false}}; }
    // Said on standard error as well, as the refusals of the checks before it are.
    [[noreturn]] static void refuseOutputFolder(const std::string& text) {
        std::cerr << text << std::endl;
        endWith(text);
    }
    void emitReport();

    KDMVozururarModel& m_engine;
    Parameters p;
    std::ostringstream m_report;
    std::string m_notes;
    std::string m_inputPath;
    std::unique_ptr<ZAzuvUdi::DCSIKeySource> m_keySource;
    int m_flags = 0;
    int m_channel = -1;
    int m_planned = 0;
    int m_attempted = 0;
    int m_failed = 0;
    // The period's texts of the KDM report, the same for every KDM of the run.
    std::string m_startText;
    std::string m_endText;
    // The folders this run made and left empty go again when it ends.
    Tools::ZORMadeFolders m_madeFolders;
};

bool KDMVozururarModel::requestStopBySignal() noexcept {
    const bool first = !s_stopSignalled.exchange(true);
    return first && s_stopSignalPhase.load() == RunOrReport;
}

void KDMVozururarModel::reportIsOut() noexcept {
    s_stopSignalPhase = ReportOut;
}

std::size_t KDMVozururarModel::reportEndOnSignal(char* text) noexcept {
    if (s_stopSignalPhase.load() != BeforeRun)
        return 0;
    char* const end = text + s_reportEndOnSignalSize;
    char* at = text;
    const auto append = [&at, end](const char* part) {
        for (; *part && at < end; ++part)
            *at++ = *part;
    };
    append("\n");
    append(s_strAbortedByUser);
    append("0/0");
    append(s_strCountLineEnd);
    return static_cast<std::size_t>(at - text);
}

void KDMVozururarModel::startGenerating() {
    // A stop pressed while no run was announced or active belongs to no run.
    if (!m_runAnnounced.exchange(false)) {
        stopRequested = false;
        KDMVozururarStopDeadline::forgetRunStop();
    }
    RunEnd end;
    try {
        Run run(*this, snapshot());
        end = run.execute();
    } catch (const std::exception& e) {
        end = {std::string("\nError: ") + e.what() + "\n" + s_strGenerationFailed, false};
    } catch (...) {
        end = {std::string("\nError: unknown failure\n") + s_strGenerationFailed, false};
    }
    m_lastRunWroteAll = end.wroteAll;
    // Its stop bounded the writes of this run alone: a later one writes every line of standard error.
    KDMVozururarStopDeadline::forgetRunStop();
    emit finished(QString::fromUtf8(end.text));
}

void KDMVozururarModel::Run::emitReport() {
    // The text is moved out of the stream, not copied; the stream starts empty again.
    const std::string text = std::move(m_report).str();
    m_report.str({});
    m_report.clear();
    emit m_engine.kdmGenerated(QString::fromUtf8(text));
}

RunEnd KDMVozururarModel::Run::execute() {
    s_stopSignalPhase = RunOrReport;
    try {
        m_flags = p.forensicMarkFlags;
        m_channel = p.audioChannelLimit;
        try {
            m_engine.validateParameters(p);
        } catch (const std::exception& e) {
            endWith(e.what());
        }
        checkOutputFolder();
        // Left by a run that was killed while writing; a KDM of this run never ends in that name.
        Tools::ZORFile::removeStaleTemporaryFiles(p.outputFolder, std::string(".") + s_strKdmFileSuffix);
        loadKeySource();
        if (m_keySource->getCompositionUUIDList().empty())
            endWith("ERROR: No compositions UUIDs found in : \"" + shown(m_inputPath) + "\". \r\n\r\n");
        writeHeader();
        try {
            checkSignerPeriod();
            if (!p.inputIsDigest)
                checkOwnCertificatePeriod();
            return generate();
        } catch (const EndOfRun&) {
            throw;
        } catch (const std::exception& e) {
            // The signer's files are named by settings and may be quoted in the message.
            std::string message = e.what();
            for (const std::string& file : p.signerCertificateChainFiles)
                message = withShownName(std::move(message), file);
            message = withShownName(std::move(message), p.signerCertificateFile);
            message = withShownName(std::move(message), p.signerPrivateKeyFile);
            endWithReport("\nError: " + message + "\n" + s_strGenerationFailed);
        }
    } catch (EndOfRun& end) {
        return std::move(end.end);
    }
}

void KDMVozururarModel::Run::checkOutputFolder() {
    std::string absolute;
    const QFileInfo info(QString::fromStdString(p.outputFolder));
    // A file stands for its folder; a device or FIFO stands for none (its folder could be /dev).
    struct stat target {};
    if (::stat(p.outputFolder.c_str(), &target) == 0 && !S_ISDIR(target.st_mode) && !S_ISREG(target.st_mode))
        refuseOutputFolder(
            "ERROR: The KDM output folder \"" + shown(info.absoluteFilePath().toStdString()) +
            "\" is a device, FIFO or socket, not a folder. Please choose an output folder.\r\n\r\n");
    if (info.exists() && !info.isDir()) {
        p.outputFolder = info.canonicalPath().toStdString();
        m_engine.setOutputFolder(p.outputFolder);
    } else if (!Tools::ZORFile::fileExists(p.outputFolder, &absolute)) {
        // Made now, so that a folder that cannot be made ends the run once, before its first KDM, with the
        // system's reason, and not once for every KDM.
        const std::error_code error = m_madeFolders.make(p.outputFolder);
        if (error)
            refuseOutputFolder("ERROR: The KDM output folder \"" + shown(absolute) + "\" cannot be made: " +
                               error.message() + ". Please choose an output folder.\r\n\r\n");
        m_notes =
            "NOTE: Output folder \"" + shown(absolute) + "\" does not exists but will be created.\r\n\r\n";
    }
}

void KDMVozururarModel::Run::loadKeySource() {
    if (p.inputIsDigest) {
        m_inputPath = p.digestPath;
        try {
            m_keySource = std::make_unique<ZAzuvUdi::DCSDCPDigest>(m_inputPath);
        } catch (const std::exception& e) {
            endWith("ERROR: Unable to parse Digest file \"" + shown(m_inputPath) +
                    "\". Error: " + withShownName(e.what(), m_inputPath) + "\r\n\r\n");
        }
        return;
    }
    m_inputPath = p.dkdmPath;
    try {
        loadDistributionKdm();
    } catch (const EndOfRun&) {
        throw;
    } catch (const std::exception& e) {
        endWith("ERROR: Unable to parse Distribution KDM file \"" + shown(m_inputPath) +
                "\". Error: " + withShownName(e.what(), m_inputPath) + "\r\n\r\n");
    }
}

void KDMVozururarModel::Run::loadDistributionKdm() {
    ZAzuvUdi::DCSSecurityManager* manager = m_engine.getSecurityManager();
    const ZAzuvUdi::DCSPrivateKey* key = manager ? manager->getPrivateKey() : nullptr;
    if (!key)
        throwError("Cannot read private key");
    // Without the own certificate the KDM would be read without asking whom it was issued to.
    const ZAzuvUdi::DCSCertificate* leaf = manager->getCertificateLeaf();
    if (!leaf)
        throwError("Cannot read certificate");
    auto kdm = std::make_unique<ZAzuvUdi::DCSKDM>(m_inputPath, key, leaf);
    const ZORRetVal valid = kdm->isValid();
    if (valid.isError())
        endWith("Distribution KDM is not valid.\n" + valid.getMessage());
    if (kdm->getBegin() > p.validityStart || kdm->getEnd() < p.validityEnd)
        endWith(
            "The new KDMs' validity period is not included within the Distribution KDM's validity period.\n"
            "DKDM Validity period: " +
            kdm->Tools::ZORValidityPeriod::toString() + "\n" + " KDM Validity period: " +
            Tools::ZORValidityPeriod::toString(p.validityStart, p.validityEnd) + "\n");
    const ZORRetVal signature = kdm->verifySignature(true);
    if (signature.isError())
        endWith("Distribution KDM's signature is not valid.\n" + signature.getMessage());
    const ZORRetVal chain = kdm->verifyCertificateChain(true);
    if (chain.isError())
        endWith("Distribution KDM's signature is not valid.\n" + chain.getMessage());
    // Otherwise the KDMs would carry the keys of one composition under the title of another.
    const ZORRetVal playlist = kdm->checkCompositionPlaylistId();
    if (playlist.isError())
        throwError(playlist.getMessage());
    m_flags = kdm->getForensicMarkFlags(&m_channel);
    if (p.annotationText.empty()) {
        p.annotationText = kdm->getAnnotationText();
        m_engine.setAnnotationText(p.annotationText);
    }
    m_keySource = std::move(kdm);
}

void KDMVozururarModel::Run::writeHeader() {
    const ZORMoment now = ZORTime::currentTime();
    const std::size_t compositions = m_keySource->getCompositionUUIDList().size();
    m_report << m_notes;
    m_report << ZAzuvUdi::s_strApplicationTitle.toStdString() << ", Version "
             << ZAzuvUdi::s_strApplicationVersion.toStdString()
             << " - signed Key Delivery Messages for every server certificate and composition\n\n";
    m_report << "Your Local Time            : " << isoWithLongForm(now) << "\n";
    m_report << "Your Local Timezone        : " << ZORTime::localTimeZoneOffset()
             << " (including Daylight Savings Time)\n";
    m_report << "Server Certificates found  : " << p.serverCertificateFiles.size() << "\n";
    m_report << skippedEntriesText(p);
    m_report << "CPL(s) found               : " << compositions << "\n";
    m_planned = static_cast<int>(p.serverCertificateFiles.size() * compositions);
}

void KDMVozururarModel::Run::checkSignerPeriod() {
    const ZAzuvUdi::DCSCertificate signer(p.signerCertificateFile);
    // Compared directly: a period that begins at the very first moment is a period, not "unset".
    if (p.validityStart < signer.getBegin() || p.validityEnd > signer.getEnd())
        refuseWithReport(
            "Error: The validity period of the new KDM(s) must be within the validity period of the "
            "signer certificate!\nValidity period of the signer certificate: \nStart: " +
            ZORTime::toIsoTimeString(signer.getBegin()) +
            "\nEnd: " + ZORTime::toIsoTimeString(signer.getEnd()) + "\nGenerating KDM failed!\n");
}

void KDMVozururarModel::Run::checkOwnCertificatePeriod() {
    const ZAzuvUdi::DCSCertificate* own = m_engine.getSecurityManager()->getCertificateLeaf();
    if (!own)
        throwError("The certificate of your own certificate set is not loaded.");
    if (own->getBegin() > p.validityStart || own->getEnd() < p.validityEnd)
        refuseWithReport(
            "Error: The validity period of the new KDM(s) must be within the validity period of your "
            "own certificate!\nValidity period of your certificate: \nStart: " +
            ZORTime::toIsoTimeString(own->getBegin()) + "\nEnd: " + ZORTime::toIsoTimeString(own->getEnd()) +
            "\nGenerating KDM failed!\n");
}

RunEnd KDMVozururarModel::Run::generate() {
    ZAzuvUdi::DCSKDM kdm;
    kdm.setBegin(p.validityStart);
    kdm.setEnd(p.validityEnd);
    kdm.setAutoDetectInterOpMode(p.conformityMode == 0);
    kdm.setInterOpMode(p.conformityMode == 1);
    kdm.setAssumeTrustTDL(p.assumeTrustTDL);
    kdm.setFlushEachFile(false);
    kdm.setForensicMarkFlags(m_flags, m_channel);
    kdm.setAuthor(ZAzuvUdi::s_strAuthor.toStdString());

    const ZAzuvUdi::DCSCertificate signer(p.signerCertificateFile);
    std::vector<std::unique_ptr<ZAzuvUdi::DCSCertificate>> chainCertificates;
    for (const std::string& file : p.signerCertificateChainFiles)
        for (auto& certificate : ZAzuvUdi::DCSSignerSettingsCheck::readChainFile(file))
            chainCertificates.push_back(std::move(certificate));
    std::vector<const ZAzuvUdi::DCSCertificate*> chain;
    for (const auto& certificate : chainCertificates)
        chain.push_back(certificate.get());
    // The key is opened and the chain checked once for the whole run.
    ZAzuvUdi::DCSKDMSigner signing(signer, p.signerPrivateKeyFile, p.signerPrivateKeyPassword, chain);

    const std::vector<std::string>& compositions = m_keySource->getCompositionUUIDList();
    // The Stop button or SIGINT/SIGTERM/SIGHUP, also one sent but not yet handled: the KDM in progress is
    // finished, no further one begun.
    const auto stopAsked = [this] {
        return m_engine.stopRequested.exchange(false) || s_stopSignalled.load() ||
               KDMVozururarProcess::stopSignalPending();
    };
    bool stopped = false;
    RecipientReader recipients(p.serverCertificateFiles);
    for (std::size_t index = 0; index < p.serverCertificateFiles.size(); ++index) {
        const std::string& recipientFile = p.serverCertificateFiles[index];
        if (stopped || (stopped = stopAsked()))
            break;
        const auto recipient = recipients.take(index);
        for (const std::string& cplId : compositions) {
            if ((stopped = stopAsked()))
                break;
            ++m_attempted;
            QElapsedTimer stopwatch;
            stopwatch.start();

            const std::string title = m_keySource->getContentTitle(cplId);
            kdm.fromKeySource(m_keySource->getKeyMap(cplId), cplId, title);
            const std::string annotation =
                !p.annotationText.empty() ? p.annotationText
                                          : (!title.empty() ? title : ZAzuvUdi::s_strAuthor.toStdString());
            kdm.setAnnotationText(annotation);
            kdm.assignNewRandomUUID();
            const std::string fileName =
                p.outputFolder + "/" + ZORString::withoutControlCharacters(fileNameOnly(recipientFile), '_') +
                "." + kdm.getUuidString() + "." + s_strKdmFileSuffix;

            writeKdmReport(*recipient, recipientFile, cplId, title, kdm.getUuidString(),
                           kdm.getAnnotationText(), kdm.getIssueDate());
            m_report << "\nKDM Signature\n";
            m_report << " Signer Certificate File : " << shown(p.signerCertificateFile) << "\n";
            m_report << " Signer Private Key File : " << shown(p.signerPrivateKeyFile) << "\n";
            m_report << " Signer Private Password : "
                     << (p.showPassword ? shown(p.signerPrivateKeyPassword)
                                        : std::string(p.signerPrivateKeyPassword.size(), '*'))
                     << "\n";
            m_report << " Certificate Chain Length: " << chain.size() << "\n";
            m_report << "\nGenerating KDM " << m_attempted << "/" << m_planned << "...";

            try {
                // Made again when it went during the run; a failure is the save's to report.
                if (!QFileInfo::exists(QString::fromStdString(p.outputFolder)))
                    m_madeFolders.make(p.outputFolder);
                kdm.save(fileName, *recipient, signing);
                m_report << "\nKDM successfully written to file: " << shown(fileName) << "\n"
                         << "Generating KDM took "
                         << decimalText(static_cast<float>(stopwatch.elapsed()) / 1000.0f) << " seconds.\n"
                         << s_strSeparator << "\n"
                         << "\n\n\n";
            } catch (const std::exception& e) {
                std::string failure = withShownName(withShownName(e.what(), fileName), recipientFile);
                // The ERROR line starts a line of its own, whatever line the failure ends with.
                if (!failure.empty() && failure.back() != '\n')
                    failure += '\n';
                m_report << "\n"
                         << failure << "ERROR: While trying to create KDM: \"" << shown(fileName)
                         << "\". \r\n\r\n";
                ++m_failed;
            }
            emitReport();
        }
    }
    m_keySource.reset();
    int saved = m_attempted - m_failed;
    std::string flushFailure;
    // One flush for the whole run: a KDM counts as written once it is on the disk.
    if (saved > 0 && !Tools::ZORFile::flushToDisk(p.outputFolder)) {
        flushFailure =
            "\nError: The KDMs written to \"" + shown(p.outputFolder) + "\" could not be flushed to disk.\n";
        saved = 0;
    }
    // A stop signal that came up to now stops this run all the same; a later one is for the front end's
    // report.
    stopped = stopped || s_stopSignalled.load();
    // A stopped run still says how many KDMs it wrote, and those are on the disk as well. A run stopped
    // before its first KDM has not sent its header yet: it goes out here, before the abort line.
    m_report << (stopped ? s_strAbortedByUser : "") << flushFailure << saved << "/" << m_planned
             << s_strCountLineEnd;
    return {std::move(m_report).str(), !stopped && saved == m_planned && m_planned > 0};
}

void KDMVozururarModel::Run::writeKdmReport(const ZAzuvUdi::DCSCertificate& recipient,
                                            const std::string& recipientFile, const std::string& cplId,
                                            const std::string& title, const std::string& kdmId,
                                            const std::string& kdmAnnotation, ZORMoment issueDate) {
    const bool autoDetect = p.conformityMode == 0;
    const bool interOp = p.conformityMode == 1 || (autoDetect && recipient.isInterOp());
    std::ostream& r = m_report;
    r << "\n" << s_strSeparator << "\n";
    r << "\nCPL\n";
    r << " CPL Id                  : " << shown(cplId) << "\n";
    r << " CPL Content Title       : " << shown(title) << "\n";
    r << " CPL Annotation Text     : " << shown(p.annotationText) << "\n\n";
    r << "\nKDM General\n";
    r << " KDM Conforming          : " << (interOp ? s_strInterOpConformity : s_strSmpteConformity)
      << (autoDetect ? " (Auto-Detected from server certificate)" : "") << "\n";
    r << " KDM Id                  : " << kdmId << "\n";
    r << " KDM Annotation Text     : " << shown(kdmAnnotation) << "\n";
    r << " KDM Forensic Marking    : ";
    if (interOp)
        r << s_strOnlySmpte;
    else
        r << forensicMarkingText(m_flags, m_channel)
          << (!p.inputIsDigest && p.forensicMarkFlags == 0 ? " (Auto-Detected from input DKDM)" : "");
    r << "\n";
    int days = 0;
    int hours = 0;
    Tools::ZORValidityPeriod(p.validityStart, p.validityEnd).getDuration(&days, &hours);
    r << "\nKDM Validity\n";
    r << " KDM Issue Date          : " << isoWithLongForm(issueDate) << "\n";
    if (m_startText.empty()) {
        m_startText = isoWithLongForm(p.validityStart);
        m_endText = isoWithLongForm(p.validityEnd);
    }
    r << " KDM Validity Start Time : " << m_startText << "\n";
    r << " KDM Validity End Time   : " << m_endText << "\n";
    r << " KDM Validity Period     : " << days << " day(s), " << hours << " hour(s)\n";
    r << "\nKDM Devices\n";
    r << " Server Certificate File : " << shown(fileNameOnly(recipientFile)) << "\n";
    r << " Certificate Common Name : " << shown(recipient.getSubject().getCommonName()) << "\n";
    r << " Certificate Conformity  : "
      << (recipient.isInterOp() ? s_strInterOpConformity : s_strSmpteConformity) << "\n";
    r << " Validity Period         : " << recipient.Tools::ZORValidityPeriod::toString() << "\n";
    r << " Trusted Device List     : ";
    if (interOp)
        r << s_strOnlySmpte;
    else if (p.assumeTrustTDL)
        r << "Assume Trust TDL ";
    r << "\n\n";
    appendPeriodWarnings(r, p.validityStart, p.validityEnd);
}

} // namespace Hux::KDMVozururar
