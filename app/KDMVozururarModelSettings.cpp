// The engine's defaults: read from settings.ini at start, options written back at the end.
#include "app/KDMVozururarModel.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarPaths.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSUserPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Hux::KDMVozururar {

namespace {

const QString s_strGroupDefaults = QStringLiteral("KDMDefaults");
const QString s_strGroupGeneral = QStringLiteral("KDMDefaultGeneral");
const QString s_strGroupValidity = QStringLiteral("KDMDefaultValidity");
const QString s_strGroupSignature = QStringLiteral("Signature");
const QString s_strGroupDevices = QStringLiteral("KDMDefaultDevices");

const QString s_strForceInterOpMode = QStringLiteral("ForceInterOpMode");
const QString s_strForceSmpteMode = QStringLiteral("ForceSmpteMode");
const QString s_strDefaultShowPassword = QStringLiteral("DefaultShowPassword");
const QString s_strDefaultTDLMode = QStringLiteral("DefaultTDLMode");
const QString s_strDisableForensicMarking = QStringLiteral("DisableForensicMarkingAudioAboveChannel");
const QString s_strDefaultOutputFolder = QStringLiteral("DefaultOutputFolder");
const QString s_strDefaultAnnotationText = QStringLiteral("DefaultAnnotationText");
const QString s_strDefaultValidityPeriodDays = QStringLiteral("DefaultValidityPeriodDays");
const QString s_strDefaultValidityPeriodStartTime = QStringLiteral("DefaultValidityPeriodStartTime");
const QString s_strDefaultValidityPeriodEndTime = QStringLiteral("DefaultValidityPeriodEndTime");
const QString s_strSignerCertificateFile = QStringLiteral("SignerCertificateFile");
const QString s_strSignerPrivateKeyFile = QStringLiteral("SignerPrivateKeyFile");
const QString s_strSignerPrivateKeyFilePassword = QStringLiteral("SignerPrivateKeyFilePassword");
const QString s_strSignerCertificateChainItem = QStringLiteral("SignerCertificateChainItem_%1");
const QString s_strDefaultServerCertificatesInputFolder =
    QStringLiteral("DefaultServerCertificatesInputFolder");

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
    const QString folder = applicationDataDir();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    ZAzuvUdi::DCSUserPassword password;
    password.setSavePassword(stored);
    const std::string user = password.getUserPassword();
    return user.empty() ? stored : user;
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

    s.beginGroup(s_strGroupSignature);
    const QString certificate =
        s.value(s_strSignerCertificateFile, exampleSignerCertificateFile()).toString();
    s.setValue(s_strSignerCertificateFile, certificate);
    p.signerCertificateFile = local8(certificate);
    const QString keyFile = s.value(s_strSignerPrivateKeyFile, exampleSignerPrivateKeyFile()).toString();
    s.setValue(s_strSignerPrivateKeyFile, keyFile);
    p.signerPrivateKeyFile = local8(keyFile);
    if (keyFile == exampleSignerPrivateKeyFile()) {
        const QString password =
            s.value(s_strSignerPrivateKeyFilePassword, ZAzuvUdi::s_strExampleSignerKeyPassword).toString();
        s.setValue(s_strSignerPrivateKeyFilePassword, password);
        p.signerPrivateKeyPassword = passPhraseFromStored(local8(password));
    } else {
        p.signerPrivateKeyPassword =
            passPhraseFromStored(local8(s.value(s_strSignerPrivateKeyFilePassword, QString()).toString()));
    }
    if (!s.contains(s_strSignerCertificateChainItem.arg(0))) {
        const QStringList examples = exampleSignerChainFiles();
        for (int i = 0; i < examples.size(); ++i)
            s.setValue(s_strSignerCertificateChainItem.arg(i), examples[i]);
    }
    p.signerCertificateChainFiles.clear();
    for (int i = 0; s.contains(s_strSignerCertificateChainItem.arg(i)); ++i)
        p.signerCertificateChainFiles.push_back(
            local8(s.value(s_strSignerCertificateChainItem.arg(i)).toString()));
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
    s.setValue(s_strDefaultShowPassword, p.showPassword);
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

std::vector<std::string> KDMVozururarModel::listServerCertificates(const std::vector<std::string>& paths) {
    static const QStringList patterns{"*.crt", "*.pem", "*.cer", "*.der"};
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        const QFileInfo info(fromLocal8(path));
        if (info.isDir()) {
            QDir dir(info.absoluteFilePath());
            dir.setNameFilters(patterns);
            for (const QFileInfo& entry : dir.entryInfoList())
                files.push_back(local8(entry.absoluteFilePath()));
        } else if (info.isFile()) {
            const QString name = info.fileName();
            for (const QString& pattern : patterns)
                if (name.endsWith(pattern.mid(1), Qt::CaseSensitive)) {
                    files.push_back(local8(info.absoluteFilePath()));
                    break;
                }
        }
    }
    return files;
}

} // namespace Hux::KDMVozururar
