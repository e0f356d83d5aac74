// The engine's defaults: read from settings.ini at start, options written back at the end.
#include "app/KDMVozururarModel.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarSettingsKeys.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSSignatureSettings.h"
#include "security/DCSUserPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// The settings may hold a saved signer password: keep the file owner-only.
void restrictToOwner(const QString& file) {
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void KDMVozururarModel::prepareSettingsFile() const {
    // Every folder made here (the organisation's too) is owner-only: the settings may hold a password.
    Tools::ZORFile::makePrivatePath(local8(applicationDataDir()));
    const QByteArray file = QFile::encodeName(settingsFilePath());
    // Created owner-only before the settings store first writes it, so it is never readable by others.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
    restrictToOwner(settingsFilePath());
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

    s.beginGroup(s_strGroupDefaults);
    const bool forceInterOp = s.value(s_strForceInterOpMode, false).toBool();
    s.setValue(s_strForceInterOpMode, forceInterOp);
    const bool forceSmpte = s.value(s_strForceSmpteMode, false).toBool();
    s.setValue(s_strForceSmpteMode, forceSmpte);
    p.conformityMode = forceInterOp ? 1 : (forceSmpte ? 2 : 0);
    p.showPassword = s.value(s_strDefaultShowPassword, false).toBool();
    s.setValue(s_strDefaultShowPassword, p.showPassword);
    p.assumeTrustTDL = s.value(s_strDefaultTDLMode, true).toBool();
    s.setValue(s_strDefaultTDLMode, p.assumeTrustTDL);
    // An empty value (no channel set) reads as 0, as the destructor writes it.
    p.audioChannelLimit = s.value(s_strDisableForensicMarking, -1).toInt();
    p.forensicMarkFlags = isAudioChannel(p.audioChannelLimit) ? 4 : 0;
    const QString outputFolder = s.value(s_strDefaultOutputFolder, QDir::homePath()).toString();
    s.setValue(s_strDefaultOutputFolder, outputFolder);
    p.outputFolder = local8(outputFolder);
    s.endGroup();

    s.beginGroup(s_strGroupGeneral);
    const QString annotation = s.value(s_strDefaultAnnotationText, QString()).toString();
    s.setValue(s_strDefaultAnnotationText, annotation);
    p.annotationText = local8(annotation);
    s.endGroup();

    s.beginGroup(s_strGroupValidity);
    bool isNumber = false;
    p.validityDays = s.value(s_strDefaultValidityPeriodDays, 2).toInt(&isNumber);
    if (!isNumber)
        p.validityDays = 2;
    s.setValue(s_strDefaultValidityPeriodDays, p.validityDays);
    const QString startText = s.value(s_strDefaultValidityPeriodStartTime, QString()).toString();
    s.setValue(s_strDefaultValidityPeriodStartTime, startText);
    if (startText.isEmpty() ||
        KDMVozururarLocalTime::parseStored(local8(startText), &p.validityStart).isError())
        p.validityStart = ZORTime::currentTime();
    const QString endText = s.value(s_strDefaultValidityPeriodEndTime, QString()).toString();
    s.setValue(s_strDefaultValidityPeriodEndTime, endText);
    if (endText.isEmpty() || KDMVozururarLocalTime::parseStored(local8(endText), &p.validityEnd).isError())
        if (KDMVozururarLocalTime::addDays(p.validityStart, p.validityDays, &p.validityEnd).isError())
            p.validityEnd = p.validityStart;
    s.endGroup();

    s.beginGroup(ZAzuvUdi::s_strSignatureGroup);
    const QString certificate =
        s.value(ZAzuvUdi::s_strSignerCertificateFile, exampleSignerCertificateFile()).toString();
    s.setValue(ZAzuvUdi::s_strSignerCertificateFile, certificate);
    p.signerCertificateFile = local8(certificate);
    const QString keyFile =
        s.value(ZAzuvUdi::s_strSignerPrivateKeyFile, exampleSignerPrivateKeyFile()).toString();
    s.setValue(ZAzuvUdi::s_strSignerPrivateKeyFile, keyFile);
    p.signerPrivateKeyFile = local8(keyFile);
    if (keyFile == exampleSignerPrivateKeyFile()) {
        const QString password =
            s.value(ZAzuvUdi::s_strSignerPrivateKeyFilePassword, ZAzuvUdi::s_strExampleSignerKeyPassword)
                .toString();
        s.setValue(ZAzuvUdi::s_strSignerPrivateKeyFilePassword, password);
        p.signerPrivateKeyPasswordAsStored = local8(password);
    } else {
        p.signerPrivateKeyPasswordAsStored =
            local8(s.value(ZAzuvUdi::s_strSignerPrivateKeyFilePassword, QString()).toString());
    }
    // A plain value may look like a saved one; the run tries both forms on the key (see
    // signerPasswordCandidates).
    p.signerPrivateKeyPassword = passPhraseFromStored(p.signerPrivateKeyPasswordAsStored);
    if (!s.contains(ZAzuvUdi::s_strSignerCertificateChainItems.arg(0))) {
        const QStringList examples = exampleSignerChainFiles();
        for (int i = 0; i < examples.size(); ++i)
            s.setValue(ZAzuvUdi::s_strSignerCertificateChainItems.arg(i), examples[i]);
    }
    p.signerCertificateChainFiles.clear();
    for (int i = 0; s.contains(ZAzuvUdi::s_strSignerCertificateChainItems.arg(i)); ++i)
        p.signerCertificateChainFiles.push_back(
            local8(s.value(ZAzuvUdi::s_strSignerCertificateChainItems.arg(i)).toString()));
    s.endGroup();

    s.beginGroup(s_strGroupDevices);
    const QString devices =
        s.value(s_strDefaultServerCertificatesInputFolder, exampleServerCertificatesDir()).toString();
    s.setValue(s_strDefaultServerCertificatesInputFolder, devices);
    s.endGroup();

    {
        const std::lock_guard lock(m_parametersLock);
        m_parameters = p;
    }
    setServerCertificateInput(local8(devices));
    s.sync();
    restrictToOwner(settingsFilePath());
}

void KDMVozururarModel::saveOptions() {
    const Parameters p = snapshot();
    QSettings& s = *settings;
    s.beginGroup(s_strGroupDefaults);
    s.setValue(s_strForceSmpteMode, p.conformityMode == 2);
    s.setValue(s_strForceInterOpMode, p.conformityMode == 1);
    s.setValue(s_strDefaultTDLMode, p.assumeTrustTDL);
    // The show-password option holds for one run only; the setting keeps what the file says.
    s.setValue(s_strDisableForensicMarking,
               isAudioChannel(p.audioChannelLimit) ? QVariant(p.audioChannelLimit) : QVariant(QString()));
    s.endGroup();
    s.sync();
    restrictToOwner(settingsFilePath());
}

std::string KDMVozururarModel::getDefaultServerCertificatesFolder() const {
    return local8(
        settings->value(s_strGroupDevices + "/" + s_strDefaultServerCertificatesInputFolder, QString())
            .toString());
}

namespace {

bool isUtf8(const std::string& name) {
    const QString decoded = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return decoded.toUtf8() == QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

bool hasCertificateSuffix(const QString& name, Qt::CaseSensitivity sensitivity) {
    static const QStringList suffixes{".crt", ".pem", ".cer", ".der"};
    for (const QString& suffix : suffixes)
        if (name.endsWith(suffix, sensitivity))
            return true;
    return false;
}

} // namespace

std::vector<std::string> KDMVozururarModel::listServerCertificates(const std::vector<std::string>& paths,
                                                                   std::vector<std::string>* skipped) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const auto skip = [skipped](const fs::path& path, const std::string& reason) {
        if (skipped)
            skipped->push_back("\"" + ZORString::printableName(path.string()) + "\" (" + reason + ")");
    };
    for (const std::string& path : paths) {
        const QFileInfo info(fromLocal8(path));
        if (info.isDir()) {
            // Read entry by entry, so that every entry that is not read can be named.
            std::vector<std::pair<QString, std::string>> found;
            std::error_code error;
            for (fs::directory_iterator it(local8(info.absoluteFilePath()), error), end; !error && it != end;
                 it.increment(error)) {
                const fs::path entry = it->path();
                const std::string name = entry.filename().string();
                if (!isUtf8(name)) {
                    skip(entry, "name is not valid UTF-8");
                    continue;
                }
                std::error_code statusError;
                const fs::file_status link = fs::symlink_status(entry, statusError);
                const fs::file_status target = fs::status(entry, statusError);
                if (fs::is_symlink(link) && statusError) {
                    skip(entry, statusError == std::errc::too_many_symbolic_link_levels ? "symbolic link loop"
                                                                                        : "dangling link");
                    continue;
                }
                const bool hidden = name.front() == '.';
                const QString decoded = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
                // Folders are listed as the file dialog shows them: by name, hidden ones not at all.
                if (fs::is_directory(target)) {
                    if (!hidden && hasCertificateSuffix(decoded, Qt::CaseInsensitive))
                        found.emplace_back(decoded, entry.string());
                    continue;
                }
                if (hidden) {
                    skip(entry, "hidden file");
                    continue;
                }
                if (!fs::is_regular_file(target)) {
                    skip(entry, "not a regular file");
                    continue;
                }
                if (hasCertificateSuffix(decoded, Qt::CaseInsensitive))
                    found.emplace_back(decoded, entry.string());
            }
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                const int order = a.first.compare(b.first, Qt::CaseInsensitive);
                return order != 0 ? order < 0 : a.first < b.first;
            });
            for (auto& entry : found)
                files.push_back(std::move(entry.second));
        } else if (info.isFile()) {
            if (hasCertificateSuffix(info.fileName(), Qt::CaseSensitive))
                files.push_back(local8(info.absoluteFilePath()));
        }
    }
    return files;
}

} // namespace Hux::KDMVozururar
