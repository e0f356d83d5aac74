/*
 * Gives the program's numbers and version, paths to the example set relative to the executable,
 * and the per-user home and data folders. readFolders reads the environment once through
 * folders(), and every later accessor and settleHomeAndDataFolder use that same Folders, so they
 * all agree on one home and one data root. A non-empty refusal leaves dataRoot empty, which is why
 * makeApplicationDataDir checks the refusal before it builds any path. Each path below
 * applicationDataDir is formed from settingsRootDir and the application constants.
 */
#include "app/KDMVozururarPaths.h"

#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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
    // Computed on the first call only and returned unchanged afterwards.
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
    // Ordered from the certificate nearest the leaf up to the root.
    return {dir + s_strExampleSignerIntermediate2Name, dir + s_strExampleSignerIntermediate1Name,
            dir + s_strExampleSignerRootName};
}

QString exampleSignerCertificateFile() {
    return exampleSignerCertificatesDir() + "/" + s_strExampleSignerCertificateName;
}

QString exampleSignerPrivateKeyFile() {
    return exampleSignerCertificatesDir() + "/" + s_strExampleSignerPrivateKeyName;
}

namespace {

struct Folders {
    QString home;
    QString dataRoot;
    std::string refusal;
    // Where the data root comes from, as a message says it ("HOME is \"/home/a\""), and the variable
    // a user sets to choose another one.
    std::string source;
    const char* variable = "HOME";
    // Put into HOME by settleHomeAndDataFolder, so that Qt's own readers find it too.
    QByteArray homeFromPasswordDatabase;
    bool dataHomeIgnored = false;
};

// Bytes that are no UTF-8 would be read as U+FFFD: the folder made and used would be another one than
// the variable names, and every message would quote a path that does not exist.
bool nameable(const QByteArray& bytes) {
    // Decoding to a QString and encoding back must give the very same bytes.
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

// The account's home as desktop libraries take it when HOME is unset; nullopt without an entry.
std::optional<QByteArray> passwordDatabaseHome() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion; 16384 bytes are then used.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // On ERANGE the buffer doubles, from 16384 through 32768 up to 1048576 bytes, which gets a
    // last try; any other result ends the loop.
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    return QByteArray(found->pw_dir);
}

Folders readFolders() {
    Folders folders;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The XDG rule: a relative value is ignored, as an unset one.
    folders.dataHomeIgnored = !dataHome.isEmpty() && !dataHome.startsWith('/');
    const bool dataFromHome = dataHome.isEmpty() || folders.dataHomeIgnored;
    // When HOME only fails for the data root, the messages name the data folder; when
    // XDG_DATA_HOME supplies the data root, they name the home folder.
    const char* const folder = dataFromHome ? "The data folder" : "The home folder";

    // XDG_DATA_HOME is checked before HOME, so a bad value refuses even when HOME is fine.
    if (!dataFromHome && !nameable(dataHome)) {
        folders.refusal = "The data folder cannot be named: XDG_DATA_HOME is " +
                          ZORString::quotedName(dataHome.toStdString()) +
                          ", which holds bytes that are not valid UTF-8, the encoding of file names. Please "
                          "set XDG_DATA_HOME to a folder whose name is valid UTF-8.";
        return folders;
    }

    QByteArray home = qgetenv("HOME");
    std::string source = "HOME is " + ZORString::quotedName(home.toStdString());
    if (home.isEmpty()) {
        // A set but empty HOME and an unset one are told apart in the message.
        const std::string unset = qEnvironmentVariableIsSet("HOME") ? "HOME is empty" : "HOME is not set";
        const std::string account = "user id " + std::to_string(::getuid());
        const std::optional<QByteArray> entry = passwordDatabaseHome();
        if (!entry) {
            folders.refusal = std::string(folder) + " cannot be found: " + unset +
                              " and the password database names no home for " + account +
                              ". Please set HOME to your home folder.";
            return folders;
        }
        home = *entry;
        // Non-empty only when the fallback was used; settleHomeAndDataFolder keys on this.
        folders.homeFromPasswordDatabase = home;
        source = unset + " and the home of " + account + " in the password database is " +
                 ZORString::quotedName(home.toStdString());
    }
    if (!nameable(home)) {
        folders.refusal = std::string(folder) + " cannot be named: " + source +
                          ", which holds bytes that are not valid UTF-8, the encoding of file names. Please "
                          "set HOME to a folder whose name is valid UTF-8.";
        return folders;
    }
    if (!home.startsWith('/')) {
        folders.refusal = std::string(folder) + " cannot be used: " + source +
                          ", which is not an absolute path. Please set HOME to the full path of your home "
                          "folder.";
        return folders;
    }
    // cleanPath drops trailing and doubled separators, so "/home/a/" becomes "/home/a".
    folders.home = QDir::cleanPath(QFile::decodeName(home));
    // A HOME of "/" is used as named; only the fallback never lands on the file-system root.
    if (!folders.homeFromPasswordDatabase.isEmpty() && QDir(folders.home).isRoot()) {
        folders.refusal = std::string(folder) + " cannot be used: " + source +
                          ", the file-system root, which is no home folder. Please set HOME to your home "
                          "folder.";
        return folders;
    }
    // HOME "/home/a" with no XDG_DATA_HOME gives "/home/a/.local/share".
    folders.dataRoot =
        QDir(dataFromHome ? folders.home + "/.local/share" : QFile::decodeName(dataHome)).absolutePath();
    // source and variable are only read by makeApplicationDataDir's message, to name what the user
    // should change.
    folders.source =
        dataFromHome ? source : "XDG_DATA_HOME is " + ZORString::quotedName(dataHome.toStdString());
    folders.variable = dataFromHome ? "HOME" : "XDG_DATA_HOME";
    return folders;
}

// Kept for the life of the process, so a changed environment never splits the data between folders.
const Folders& folders() {
    // A function-local static, so the first caller triggers the read and later callers wait for it
    // to finish.
    static const Folders read = readFolders();
    return read;
}

} // namespace

void settleHomeAndDataFolder() {
    const Folders& settled = folders();
    // On a refusal the environment is left untouched.
    if (!settled.refusal.empty())
        return;
    if (!settled.homeFromPasswordDatabase.isEmpty())
        ::setenv("HOME", settled.homeFromPasswordDatabase.constData(), 1);
    if (settled.dataHomeIgnored)
        ::unsetenv("XDG_DATA_HOME");
}

QString homeDir() {
    return folders().home;
}

QString settingsRootDir() {
    return folders().dataRoot;
}

std::string homeOrDataFolderRefusal() {
    return folders().refusal;
}

std::string makeApplicationDataDir() {
    // A refusal is returned as it is, without trying to make anything.
    if (const std::string refused = homeOrDataFolderRefusal(); !refused.empty())
        return refused;
    // encodeName turns the path back into the file-name bytes that the file functions expect.
    const std::string folder = QFile::encodeName(applicationDataDir()).toStdString();
    std::string failed;
    // A nonzero result is read as an errno value by generic_category below, and failed names the
    // path whose creation failed.
    const int error = Tools::ZORFile::makePrivatePath(folder, &failed);
    if (error == 0)
        return {};
    const Folders& settled = folders();
    // The step is named only when a parent failed rather than the data folder itself.
    const std::string step =
        failed == folder ? std::string() : "creating " + ZORString::quotedName(failed) + " failed: ";
    return "The data folder " + ZORString::quotedName(folder) + " cannot be made: " + step +
           std::generic_category().message(error) + " (" + settled.source + "). Please set " +
           settled.variable + " to a folder that can be written.";
}

QString applicationDataDir() {
    // A data root "/home/a/.local/share" gives "/home/a/.local/share/" followed by the
    // organization name, a separator and the application title.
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
    // The lock file sits beside the certificates folder as "Certificates.lock", not inside it.
    return certificatesDir() + ".lock";
}

} // namespace Hux::KDMVozururar
