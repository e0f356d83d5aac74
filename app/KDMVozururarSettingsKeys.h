#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace Hux::KDMVozururar {

// Settings groups and keys that the engine and the window both read or write.
inline const QString s_strGroupDefaults = QStringLiteral("KDMDefaults");
inline const QString s_strGroupDevices = QStringLiteral("KDMDefaultDevices");
inline const QString s_strDefaultOutputFolder = QStringLiteral("DefaultOutputFolder");
inline const QString s_strDefaultServerCertificatesInputFolder =
    QStringLiteral("DefaultServerCertificatesInputFolder");

// A text setting whole: the INI reader splits a text with an unquoted comma into a list, which
// toString() would turn into an empty text. Qt drops the blanks after each comma; ", " puts the
// usual ones back.
inline QString settingText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

} // namespace Hux::KDMVozururar
