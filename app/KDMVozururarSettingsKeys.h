#pragma once

#include <QString>

namespace Hux::KDMVozururar {

// Settings groups and keys that the engine and the window both read or write.
inline const QString s_strGroupDefaults = QStringLiteral("KDMDefaults");
inline const QString s_strGroupDevices = QStringLiteral("KDMDefaultDevices");
inline const QString s_strDefaultOutputFolder = QStringLiteral("DefaultOutputFolder");
inline const QString s_strDefaultServerCertificatesInputFolder =
    QStringLiteral("DefaultServerCertificatesInputFolder");

} // namespace Hux::KDMVozururar
