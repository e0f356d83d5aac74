#pragma once

#include "kdm/DCSApplicationConstants.h"
#include "security/DCSKeyPairFileSet.h"
#include "security/DCSPrivateKey.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <string>

// One set made by the system's own creation steps, once per test binary (four RSA keys are slow); tests
// copy its files into folders of their own.
namespace KeyPairSetFixture {

inline const std::string s_prefix = "kelvorakdmgen";
inline const std::string s_password = "secret12";
inline const std::string s_role = ZAzuvUdi::s_strCertificateRoles.toStdString();
inline const std::string s_application = ZAzuvUdi::s_strCertificateApplication.toStdString();
inline const std::string s_domain = ZAzuvUdi::s_strCertificateIssuerSuffix.toStdString();

struct Made {
    TestSupport::TempDir dir;
    std::string id;
};

// Removed with its folder when the test binary ends.
inline const Made& made() {
    static const std::unique_ptr<const Made> set = [] {
        auto m = std::make_unique<Made>();
        m->id = "0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
        ZAzuvUdi::DCSKeyPairFileSet set(s_prefix, ZAzuvUdi::DCSCertUsageServer, nullptr);
        set.assembleFileNames(m->id, m->dir.path(), m->dir.path());
        const ZAzuvUdi::DCSPrivateKey key;
        set.setPrivateKeyPassword(s_password, true, true);
        set.createPrivateKey(&key, "");
        set.createPublicCertificates(&key, s_role, s_application, s_domain);
        return m;
    }();
    return *set;
}

// Copies the made set (all four files, or without the password file) into `folder`.
inline void copyInto(const std::string& folder, bool withPasswordFile = true) {
    const QDir source(QString::fromStdString(made().dir.path()));
    QDir().mkpath(QString::fromStdString(folder));
    for (const QString& name : source.entryList(QDir::Files)) {
        if (!withPasswordFile && name.endsWith(".passwd"))
            continue;
        QFile::copy(source.filePath(name), QDir(QString::fromStdString(folder)).filePath(name));
    }
}

inline std::string path(const std::string& folder, const std::string& suffix) {
    return folder + "/" + s_prefix + "_" + made().id + suffix;
}

} // namespace KeyPairSetFixture
