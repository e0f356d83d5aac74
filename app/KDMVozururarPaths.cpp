#include "app/KDMVozururarPaths.h"

#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Hux::KDMVozururar {

int programId() {
    return 32;
}

int programVersionId() {
    return 50;
}

std::string programVersion() {
    return ZAzuvUdi::s_strApplicationVersion.toStdString();
}

QString userManualPath() {
    return QCoreApplication::applicationDirPath() + "/../doc/" + ZAzuvUdi::s_strManualFileName;
}

QString exampleCertificatesDir() {
    static const QString dir =
        QFileInfo(QCoreApplication::applicationDirPath() + "/../Example Certificates").absoluteFilePath();
    return dir;
}

QString exampleServerCertificatesDir() {
    return exampleCertificatesDir() + "/Example Server Certificates";
}

QString exampleSignerCertificatesDir() {
    return exampleCertificatesDir() + "/Example Signer Certificates";
}

QStringList exampleSignerChainFiles() {
    const QString dir = exampleSignerCertificatesDir() + "/";
    return {dir + s_strExampleSignerIntermediate2Name, dir + s_strExampleSignerIntermediate1Name,
            dir + s_strExampleSignerRootName};
}

QString exampleSignerCertificateFile() {
    return exampleSignerCertificatesDir() + "/" + s_strExampleSignerCertificateName;
}

QString exampleSignerPrivateKeyFile() {
    return exampleSignerCertificatesDir() + "/" + s_strExampleSignerPrivateKeyName;
}

QString settingsRootDir() {
    // Kept for the life of the process, so a changed environment never splits the data between folders.
    static const QString dir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).absolutePath();
    return dir;
}

std::string dataFolderRefusal() {
    // The variable QStandardPaths takes the folder from: HOME (with ".local/share") when XDG_DATA_HOME is
    // unset or empty.
    const char* variable = qEnvironmentVariableIsEmpty("XDG_DATA_HOME") ? "HOME" : "XDG_DATA_HOME";
    const QByteArray value = qgetenv(variable);
    // Bytes that are no UTF-8 would be read as U+FFFD: the folder made and used would be another one
    // than the variable names, and every message would quote a path that does not exist.
    if (QFile::encodeName(QFile::decodeName(value)) == value)
        return {};
    return std::string("The data folder cannot be named: ") + variable + " is " +
           ZORString::quotedName(value.toStdString()) +
           ", which holds bytes that are not valid UTF-8, the encoding of file names. Please set " +
           variable + " to a folder whose name is valid UTF-8.";
}

QString applicationDataDir() {
    return settingsRootDir() + QDir::separator() + ZAzuvUdi::s_strOrganizationName + QDir::separator() +
           ZAzuvUdi::s_strApplicationTitle;
}

QString settingsFilePath() {
    return applicationDataDir() + QDir::separator() + ZAzuvUdi::s_strSettingsFileName;
}

QString certificatesDir() {
    return applicationDataDir() + QDir::separator() + "Certificates";
}

QString certificatesLockPath() {
    return certificatesDir() + ".lock";
}

} // namespace Hux::KDMVozururar
