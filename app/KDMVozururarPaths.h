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

// The per-user data root (XDG data folder); applicationDataDir holds settings.ini and Certificates.
QString settingsRootDir();
// Why the data folder cannot be used, naming the variable it comes from, when that variable holds bytes
// that no file name can; empty when it can be used.
std::string dataFolderRefusal();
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
