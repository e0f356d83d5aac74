#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Where the program finds its files, and its program information. The example paths are relative to
// the executable so that a build or an unpacked tree finds the examples beside its own folder.
namespace Hux::KDMVozururar {

int programId();
int programVersionId();
std::string programVersion();

QString userManualPath();
QString exampleCertificatesDir();
QString exampleServerCertificatesDir();
QString exampleSignerCertificatesDir();
// Second intermediate, first intermediate, root.
QStringList exampleSignerChainFiles();
QString exampleSignerCertificateFile();
QString exampleSignerPrivateKeyFile();

// The home and the data folder are read from the environment once, on first use, and kept for the life
// of the process. The home is HOME, or the account's home in the password database when HOME is unset
// or empty; the data root is XDG_DATA_HOME when that is an absolute path, else HOME/.local/share.
//
// Called first thing in main, before any thread exists: Qt and the security layer read HOME and
// XDG_DATA_HOME themselves, so a home taken from the password database is put into HOME and a relative
// XDG_DATA_HOME, which names no folder, is removed. Every reader then sees the same folders.
void settleHomeAndDataFolder();
QString homeDir();
// The per-user data root (XDG data folder); applicationDataDir holds settings.ini and Certificates.
QString settingsRootDir();
// Why the home or the data folder cannot be used, naming the variable it comes from: no home at all, a
// name that no file name can hold, a relative HOME, or the file-system root from the password database.
// Empty when both can be used.
std::string homeOrDataFolderRefusal();
// Makes the data folder and its missing parents owner-only. Why that failed, or why the home or data
// folder cannot be used: naming the folder, the reason and the variable it comes from. Empty when the
// folder is there.
std::string makeApplicationDataDir();
QString applicationDataDir();
QString settingsFilePath();
QString certificatesDir();
// Held by a start while it makes the tool's own certificate set.
QString certificatesLockPath();

// File names of the example set, as the example-certificate maker writes them.
inline constexpr const char* s_strExampleSignerCertificateName = "Example Signer Leaf.crt";
inline constexpr const char* s_strExampleSignerPrivateKeyName = "Example Signer Leaf.privkey.pem";
inline constexpr const char* s_strExampleSignerIntermediate2Name = "Example Signer Intermediate 2.crt";
inline constexpr const char* s_strExampleSignerIntermediate1Name = "Example Signer Intermediate 1.crt";
inline constexpr const char* s_strExampleSignerRootName = "Example Signer Root.crt";

} // namespace Hux::KDMVozururar
