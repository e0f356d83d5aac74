// The engine's defaults: read from settings.ini at start, options written back at the end.
#include "app/KDMVozururarModel.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarSettingsKeys.h"
#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORSettingsFile.h"
#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSSignatureSettings.h"
#include "security/DCSUserPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <utility>

namespace Hux::KDMVozururar {

namespace {

const QString s_strGroupGeneral = QStringLiteral("KDMDefaultGeneral");
const QString s_strGroupValidity = QStringLiteral("KDMDefaultValidity");

const QString s_strForceInterOpMode = QStringLiteral("ForceInterOpMode");
const QString s_strForceSmpteMode = QStringLiteral("ForceSmpteMode");
const QString s_strDefaultShowPassword = QStringLiteral("DefaultShowPassword");
const QString s_strDefaultTDLMode = QStringLiteral("DefaultTDLMode");
const QString s_strDisableForensicMarking = QStringLiteral("DisableForensicMarkingAudioAboveChannel");
const QString s_strDefaultAnnotationText = QStringLiteral("DefaultAnnotationText");
const QString s_strDefaultValidityPeriodDays = QStringLiteral("DefaultValidityPeriodDays");
const QString s_strDefaultValidityPeriodStartTime = QStringLiteral("DefaultValidityPeriodStartTime");
const QString s_strDefaultValidityPeriodEndTime = QStringLiteral("DefaultValidityPeriodEndTime");

bool isAudioChannel(int channel) {
    return channel >= 8 && channel <= 16;
}

std::string local8(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QString fromLocal8(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The settings may hold a saved signer password: keep the file owner-only, never through a link.
void restrictToOwner(const QString& file) {
    Tools::ZORFile::makeOwnerOnly(QFile::encodeName(file).toStdString());
}

QString settingName(const QSettings& s, const QString& key) {
    return s.group().isEmpty() ? key : s.group() + "/" + key;
}

// What loading writes back: the defaults of keys the file does not hold, decided when they are written,
// so the file keeps every value as the user spelled it and a value written since the reading stays.
class WriteBack {
public:
    explicit WriteBack(QSettings& s) : m_settings(s) {}
    void add(const QString& key, const QVariant& value) {
        m_changes.push_back({settingName(m_settings, key), value, true});
    }
    // The changes, to be written later with flush.
    std::vector<Tools::ZORSettingsFile::Change> take() { return std::move(m_changes); }
    void flush() { flush(m_settings, take()); }
    static void flush(QSettings& settings, const std::vector<Tools::ZORSettingsFile::Change>& changes) {
        const QString group = settings.group();
        while (!settings.group().isEmpty())
            settings.endGroup();
        Tools::ZORSettingsFile::writeOrWarn(settings, changes);
        if (!group.isEmpty())
            settings.beginGroup(group);
    }

private:
    QSettings& m_settings;
    std::vector<Tools::ZORSettingsFile::Change> m_changes;
};

// The text of a setting exactly as the file spells it, the default when it is absent; written back
// unless told otherwise, which changes nothing where the file holds it already. A text whose
// spelling cannot be known is refused.
QString readText(QSettings& s, WriteBack* writeBack, const QString& key, const QString& fallback) {
    std::string refusal;
    const QString text = Tools::ZORSettingsFile::text(s, key, fallback, &refusal);
    if (!refusal.empty())
        throwError(refusal);
    if (writeBack)
        writeBack->add(key, text);
    return text;
}

// The chain items as the user numbered them. Items are read from 0 up; one that follows a missing
// number would be lost, so such a list is refused instead.
QStringList readChainItems(QSettings& s) {
    const QRegularExpression itemKey(QRegularExpression::anchoredPattern(
        ZAzuvUdi::s_strSignerCertificateChainItems.arg(QStringLiteral("(0|[1-9][0-9]{0,8})"))));
    int highest = -1;
    for (const QString& key : s.childKeys()) {
        const QRegularExpressionMatch match = itemKey.match(key);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    QStringList items;
    for (int i = 0; i <= highest; ++i) {
        const QString key = ZAzuvUdi::s_strSignerCertificateChainItems.arg(i);
        if (!s.contains(key))
            throwError("Setting \"" + local8(settingName(s, key)) + "\" is missing in \"" +
                       ZORString::printableName(QFile::encodeName(s.fileName()).toStdString()) +
                       "\", but \"" +
                       local8(settingName(s, ZAzuvUdi::s_strSignerCertificateChainItems.arg(highest))) +
                       "\" is set. Please number the signer certificate chain items from 0 without gaps.");
        items.push_back(readText(s, nullptr, key, QString()));
    }
    return items;
}

} // namespace

void KDMVozururarModel::prepareSettingsFile() const {
    // Every folder made here (the organisation's too) is owner-only: the settings may hold a password.
    // An unusable home is refused before any folder is made, and a data folder that cannot be made
    // before anything else is.
    if (const std::string refused = makeApplicationDataDir(); !refused.empty())
        throwError(refused);
    // Refused before the settings store touches it: the store would wait on a FIFO for good, read a
    // device without end, and replace the file that a link points to.
    const std::string file = QFile::encodeName(settingsFilePath()).toStdString();
    const ZORRetVal usable = Tools::ZORFile::checkOwnFile(file);
    if (usable.isError())
        throwError(usable.getMessage());
    // Created owner-only before the settings store first writes it, so it is never readable by others.
    Tools::ZORFile::makeOwnerOnly(file);
    // A write cut short by a killed process leaves its temporary file, which may hold the stored
    // password; one untouched for a minute is no write in progress.
    const QFileInfo info(settingsFilePath());
    Tools::ZORFile::removeStaleTemporaryFiles(QFile::encodeName(info.absolutePath()).toStdString(),
                                              QFile::encodeName(info.fileName()).toStdString(), 60);
}

std::string KDMVozururarModel::passPhraseFromStored(const std::string& stored) {
    if (stored.empty())
        return stored;
    try {
        ZAzuvUdi::DCSUserPassword password;
        password.setSavePassword(stored);
        const std::string user = password.getUserPassword();
        return user.empty() ? stored : user;
    } catch (const std::exception&) {
        return stored;
    }
}

void KDMVozururarModel::loadSettings() {
    QSettings& s = *settings;
    Parameters p = snapshot();
    WriteBack writeBack(s);

    s.beginGroup(s_strGroupDefaults);
    m_storedAudioChannelLimit = readStoredOptions(s, p);
    writeBack.add(s_strForceInterOpMode, p.conformityMode == 1);
    writeBack.add(s_strForceSmpteMode, s.value(s_strForceSmpteMode, false).toBool());
    p.showPassword = s.value(s_strDefaultShowPassword, false).toBool();
    writeBack.add(s_strDefaultShowPassword, p.showPassword);
    writeBack.add(s_strDefaultTDLMode, p.assumeTrustTDL);
    const QString outputFolder = readText(s, &writeBack, s_strDefaultOutputFolder, homeDir());
    p.outputFolder = local8(outputFolder);
    s.endGroup();

    s.beginGroup(s_strGroupGeneral);
    const QString annotation = readText(s, &writeBack, s_strDefaultAnnotationText, QString());
    p.annotationText = local8(annotation);
    s.endGroup();

    s.beginGroup(s_strGroupValidity);
    p.validityDays = 2;
    if (!s.contains(s_strDefaultValidityPeriodDays)) {
        writeBack.add(s_strDefaultValidityPeriodDays, p.validityDays);
    } else {
        // Taken whole or not at all; a value that is no number of days stays in the file as written.
        const QString days = readText(s, nullptr, s_strDefaultValidityPeriodDays, QString()).trimmed();
        bool isNumber = false;
        const int value = days.toInt(&isNumber);
        if (isNumber)
            p.validityDays = value;
        else if (!std::exchange(m_invalidDaysSaid, true))
            std::cerr << "Warning: Invalid number of days in setting \""
                      << local8(settingName(s, s_strDefaultValidityPeriodDays)) << "\" (\"" << local8(days)
                      << "\"). The default of 2 days will be used!" << std::endl;
    }
    const QString startText = readText(s, &writeBack, s_strDefaultValidityPeriodStartTime, QString());
    if (startText.isEmpty() ||
        KDMVozururarLocalTime::parseStored(local8(startText), &p.validityStart).isError())
        p.validityStart = ZORTime::currentTime();
    const QString endText = readText(s, &writeBack, s_strDefaultValidityPeriodEndTime, QString());
    if (endText.isEmpty() || KDMVozururarLocalTime::parseStored(local8(endText), &p.validityEnd).isError())
        if (KDMVozururarLocalTime::addDays(p.validityStart, p.validityDays, &p.validityEnd).isError())
            p.validityEnd = p.validityStart;
    s.endGroup();

    s.beginGroup(ZAzuvUdi::s_strSignatureGroup);
    const QString certificate =
        readText(s, &writeBack, ZAzuvUdi::s_strSignerCertificateFile, exampleSignerCertificateFile());
    p.signerCertificateFile = local8(certificate);
    const QString keyFile =
        readText(s, &writeBack, ZAzuvUdi::s_strSignerPrivateKeyFile, exampleSignerPrivateKeyFile());
    p.signerPrivateKeyFile = local8(keyFile);
    const bool exampleKey = keyFile == exampleSignerPrivateKeyFile();
    const QString password =
        readText(s, exampleKey ? &writeBack : nullptr, ZAzuvUdi::s_strSignerPrivateKeyFilePassword,
                 exampleKey ? ZAzuvUdi::s_strExampleSignerKeyPassword : QString());
    p.signerPrivateKeyPasswordAsStored = local8(password);
    // A plain value may look like a saved one; the run tries both forms on the key (see
    // signerPasswordCandidates).
    p.signerPrivateKeyPassword = passPhraseFromStored(p.signerPrivateKeyPasswordAsStored);
    QStringList chain = readChainItems(s);
    // The example chain only where the user has set no chain at all.
    if (chain.isEmpty()) {
        chain = exampleSignerChainFiles();
        for (int i = 0; i < chain.size(); ++i)
            writeBack.add(ZAzuvUdi::s_strSignerCertificateChainItems.arg(i), chain[i]);
    }
    p.signerCertificateChainFiles.clear();
    for (const QString& file : chain)
        p.signerCertificateChainFiles.push_back(local8(file));
    s.endGroup();

    s.beginGroup(s_strGroupDevices);
    const QString devices =
        readText(s, &writeBack, s_strDefaultServerCertificatesInputFolder, exampleServerCertificatesDir());
    s.endGroup();

    {
        const std::lock_guard lock(m_parametersLock);
        m_parameters = p;
    }
    setServerCertificateInput(local8(devices));
    // Written owner-only; prepareSettingsFile made the file so just before. A start that may still be
    // given up writes nothing yet: startUpDone reads again.
    if (!m_holdWriteBack)
        writeBack.flush();
}

std::optional<int> KDMVozururarModel::readStoredOptions(QSettings& s, Parameters& p) {
    const bool forceInterOp = s.value(s_strForceInterOpMode, false).toBool();
    const bool forceSmpte = s.value(s_strForceSmpteMode, false).toBool();
    p.conformityMode = forceInterOp ? 1 : (forceSmpte ? 2 : 0);
    p.assumeTrustTDL = s.value(s_strDefaultTDLMode, true).toBool();
    // An empty value (no channel set) reads as 0, as the destructor writes it.
    p.audioChannelLimit = s.value(s_strDisableForensicMarking, -1).toInt();
    p.forensicMarkFlags = isAudioChannel(p.audioChannelLimit) ? 4 : 0;
    if (!s.contains(s_strDisableForensicMarking))
        return std::nullopt;
    return p.audioChannelLimit;
}

void KDMVozururarModel::readStoredOptionsAgain() {
    // Checked first: the store would wait for good on a FIFO put in the file's place. Where the file
    // cannot be read now, the store's last reading of it stands.
    if (Tools::ZORFile::checkOwnFile(QFile::encodeName(settingsFilePath()).toStdString()).isOk())
        settings->sync();
    QSettings& s = *settings;
    s.beginGroup(s_strGroupDefaults);
    Parameters stored;
    const std::optional<int> channel = readStoredOptions(s, stored);
    s.endGroup();
    const std::lock_guard lock(m_parametersLock);
    m_parameters.conformityMode = stored.conformityMode;
    m_parameters.assumeTrustTDL = stored.assumeTrustTDL;
    m_parameters.audioChannelLimit = stored.audioChannelLimit;
    m_parameters.forensicMarkFlags = stored.forensicMarkFlags;
    m_storedAudioChannelLimit = channel;
}

void KDMVozururarModel::startUpDone() {
    // What the start read before it waited may have been changed meanwhile (a signer written by hand,
    // a folder chosen in another window): read again now, and only missing keys get their defaults.
    m_holdWriteBack = false;
    readSettingsAgain();
    m_saveOptions = true;
}

void KDMVozururarModel::readSettingsAgain() {
    // Checked first as the first reading was: the store would wait for good on a FIFO put in the file's
    // place meanwhile.
    const ZORRetVal usable =
        Tools::ZORFile::checkOwnFile(QFile::encodeName(settingsFilePath()).toStdString());
    if (usable.isError())
        throwError(usable.getMessage());
    // The store's own reading is refreshed only here: another program's change would not show.
    settings->sync();
    loadSettings();
}

ZORRetVal KDMVozururarModel::writeOptions(Tools::ZORSettingsFile::Waiting waiting) {
    const Parameters p = snapshot();
    QSettings& s = *settings;
    std::vector<Tools::ZORSettingsFile::Change> options{
        {s_strGroupDefaults + "/" + s_strForceSmpteMode, p.conformityMode == 2},
        {s_strGroupDefaults + "/" + s_strForceInterOpMode, p.conformityMode == 1},
        {s_strGroupDefaults + "/" + s_strDefaultTDLMode, p.assumeTrustTDL}};
    // The show-password option holds for one run only; the setting keeps what the file says. A channel
    // the program cannot use stays as the user wrote it until a front end sets another.
    if (!m_storedAudioChannelLimit || *m_storedAudioChannelLimit != p.audioChannelLimit)
        options.push_back(
            {s_strGroupDefaults + "/" + s_strDisableForensicMarking,
             isAudioChannel(p.audioChannelLimit) ? QVariant(p.audioChannelLimit) : QVariant(QString())});
    // Checked again before anything is written: the file may have been replaced while the program ran.
    const ZORRetVal written = Tools::ZORSettingsFile::write(s, options, waiting);
    if (written.isError())
        return written;
    m_storedAudioChannelLimit = p.audioChannelLimit;
    restrictToOwner(settingsFilePath());
    return written;
}

void KDMVozururarModel::saveOptions() {
    // Said once a run for a holder of the lock, as the start-up write-back says it. After a stop signal
    // a held lock is not waited for: the run ends within the stop's second, and the line that says the
    // settings were left as they were is out by then.
    const ZORRetVal written = writeOptions(stopSignalled() ? Tools::ZORSettingsFile::Waiting::NotAtAll
                                                           : Tools::ZORSettingsFile::Waiting::AsTheRunWaits);
    if (written.isError())
        Tools::ZORSettingsFile::warn(written);
}

std::string KDMVozururarModel::getDefaultServerCertificatesFolder() const {
    return local8(Tools::ZORSettingsFile::textOrWarn(
        *settings, s_strGroupDevices + "/" + s_strDefaultServerCertificatesInputFolder));
}

namespace {

bool isUtf8(const std::string& name) {
    const QString decoded = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return decoded.toUtf8() == QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

const std::string s_strCertificateSuffixRule = "only .crt, .pem, .cer and .der files are read";

// An entry's line as named in the warning, ordered as the names sort: case aside first, then by bytes.
struct SkippedEntry {
    explicit SkippedEntry(std::string line) : key(QString::fromUtf8(line)), text(std::move(line)) {}
    bool operator<(const SkippedEntry& other) const {
        const int order = key.compare(other.key, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : text < other.text;
    }
    QString key;
    std::string text;
};

bool hasCertificateSuffix(const QString& name, Qt::CaseSensitivity sensitivity) {
    static const QStringList suffixes{".crt", ".pem", ".cer", ".der"};
    for (const QString& suffix : suffixes)
        if (name.endsWith(suffix, sensitivity))
            return true;
    return false;
}

} // namespace

std::vector<std::string> KDMVozururarModel::listServerCertificates(const std::vector<std::string>& paths,
                                                                   std::vector<std::string>* skipped,
                                                                   std::size_t* unnamedSkipped) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    // A folder of any size gives a warning of bounded length: the first entries in the order of their
    // names are named, the rest counted. The named ones are kept in a heap whose top is the last of
    // them, so each entry costs a comparison or two and a step in a heap of bounded size.
    std::vector<SkippedEntry> named;
    std::size_t unnamed = 0;
    const auto skip = [skipped, &named, &unnamed](const fs::path& path, const std::string& reason) {
        if (!skipped) {
            ++unnamed;
            return;
        }
        SkippedEntry entry("\"" + ZORString::printableName(path.string()) + "\" (" + reason + ")");
        if (named.size() < s_maxNamedSkippedEntries) {
            named.push_back(std::move(entry));
            std::push_heap(named.begin(), named.end());
            return;
        }
        ++unnamed;
        if (entry < named.front()) {
            std::pop_heap(named.begin(), named.end());
            named.back() = std::move(entry);
            std::push_heap(named.begin(), named.end());
        }
    };
    for (const std::string& path : paths) {
        const QFileInfo info(fromLocal8(path));
        if (info.isDir()) {
            // Read entry by entry, so that every entry that is not read can be named.
            std::vector<std::pair<QString, std::string>> found;
            const fs::path folder = local8(info.absoluteFilePath());
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                const fs::path entry = it->path();
                const std::string name = entry.filename().string();
                if (!isUtf8(name)) {
                    skip(entry, "name is not valid UTF-8");
                    continue;
                }
                std::error_code linkError;
                std::error_code statusError;
                const fs::file_status link = fs::symlink_status(entry, linkError);
                const fs::file_status target = fs::status(entry, statusError);
                if (linkError) {
                    skip(entry, "cannot be examined: " + linkError.message());
                    continue;
                }
                if (fs::is_symlink(link) && statusError) {
                    skip(entry, statusError == std::errc::too_many_symbolic_link_levels ? "symbolic link loop"
                                                                                        : "dangling link");
                    continue;
                }
                const bool hidden = name.front() == '.';
                const QString decoded = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
                const bool suffix = hasCertificateSuffix(decoded, Qt::CaseInsensitive);
                // A folder with a certificate's name is taken as the file dialog shows it, and its load
                // fails naming it; any other folder is named here.
                if (fs::is_directory(target)) {
                    if (!hidden && suffix)
                        found.emplace_back(decoded, entry.string());
                    else
                        skip(entry, "folder");
                    continue;
                }
                if (hidden)
                    skip(entry, "hidden file");
                else if (!fs::is_regular_file(target))
                    skip(entry, "not a regular file");
                else if (!suffix)
                    skip(entry, s_strCertificateSuffixRule);
                else
                    found.emplace_back(decoded, entry.string());
            }
            // A folder that cannot be opened, or whose reading breaks off, would otherwise look empty.
            if (error)
                skip(folder, "folder cannot be read: " + error.message());
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                const int order = a.first.compare(b.first, Qt::CaseInsensitive);
                return order != 0 ? order < 0 : a.first < b.first;
            });
            for (auto& entry : found)
                files.push_back(std::move(entry.second));
        } else if (path.empty()) {
            // No folder chosen: the input check says that no certificate was found.
        } else if (!info.exists()) {
            skip(local8(info.absoluteFilePath()), "not found");
        } else if (!info.isFile()) {
            skip(local8(info.absoluteFilePath()), "not a regular file");
        } else if (hasCertificateSuffix(info.fileName(), Qt::CaseSensitive)) {
            files.push_back(local8(info.absoluteFilePath()));
        } else {
            skip(local8(info.absoluteFilePath()), s_strCertificateSuffixRule);
        }
    }
    if (skipped) {
        std::sort_heap(named.begin(), named.end());
        for (SkippedEntry& entry : named)
            skipped->push_back(std::move(entry.text));
    }
    if (unnamedSkipped)
        *unnamedSkipped += unnamed;
    return files;
}

} // namespace Hux::KDMVozururar
