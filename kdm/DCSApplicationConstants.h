#pragma once

#include <QString>

// The product's names, version, resources, file names, service addresses and the naming scheme of the
// tool's own certificates. Inline variables keep each constant a single object, and those composed of
// others are defined after their parts, so they are built in that order before main runs.
namespace ZAzuvUdi {

inline const QString s_strApplicationTitle = QStringLiteral("Kelvora KDM Vozururar+");
inline const QString s_strApplicationIcon = QStringLiteral(":/kdm_gui/icon16x16.png");
inline const QString s_strOrganizationName = QStringLiteral("Wendelmark ZOR");
inline const QString s_strApplicationVersion = QStringLiteral("1.4.7");
inline const QString s_strApplicationLogo = QStringLiteral(":/kdm_gui/Logo_kelvoraTM.png");
inline const QString s_strAuthor = QStringLiteral("Created with Wendelmark ") + s_strApplicationTitle +
                                   QStringLiteral(" v") + s_strApplicationVersion;
inline const QString s_strHomepage = QStringLiteral("https://cinema.wendelmark.example/en/");
inline const QString s_strSettingsFileName = QStringLiteral("settings.ini");
inline const QString s_strSupportEmail = QStringLiteral("kdm-support@wendelmark.example");
inline const QString s_strUpdateLocation =
    QStringLiteral("https://update.wendelmark.example/kelvora/kelvora_kdm_vozururar.xml");
inline const QString s_strManualFileName = QStringLiteral("Kelvora KDM Vozururar User Manual.pdf");

// Common names of the tool's own certificates: "<roles>.<application>..." for the leaf,
// issuers ending in the suffix.
inline const QString s_strCertificateApplication = QStringLiteral("KELVORAKDMGEN.v14");
inline const QString s_strCertificateIssuerSuffix = QStringLiteral(".WENDELMARK.EXAMPLE");
inline const QString s_strCertificateSetName = QStringLiteral("kelvorakdmgen");
inline const QString s_strRevocationList = QString();
inline const QString s_strCertificateRoles = QStringLiteral("VAVIV");
inline const QString s_strLeafCommonNameFilter =
    s_strCertificateRoles + QStringLiteral(".") + s_strCertificateApplication + QStringLiteral(".*");

// The support side's RSA public key (PKCS#1 PEM) to which certificate requests are enciphered; only
// support holds the private half.
inline const QString s_strCertificateRequestPublicKey =
    QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\n"
                   "MIIBCgKCAQEAnn+ySR79rrglFbCepO4cArXf8CkMxKxULrRSJsZDwv4vBF8M99B6\n"
                   "QYcrA58o9ofjLm+eq7fu3Xh8zak0CxJZnBpJP5adp/a+gGYW3yt3k4I3Pp8jBJvv\n"
                   "DdB/LDNoVgUAu92UmMH8j/DO8pTC/R+51no6RDN3XtD9BfuO5Y41KhlPWDMaSHEr\n"
                   "WerTGLnH5eorwglHaxrr0VRLAil6XFFsHm+r7ayk2ClK7WLcbdbEkcvAsw2BmRnC\n"
                   "ZHbJZjk+wMliUOZ3PVXeZq8aqhoPXECMX6UsUP5Msz3haFXWI3XOkLTke/oEUGX0\n"
                   "QH3f5J1Dt/ji9sY3FghmQ0u/xbkM/q06bQIDAQAB\n"
                   "-----END RSA PUBLIC KEY-----\n");
// Only the default of the setting "Signature/SignerPrivateKeyFilePassword": the pass phrase of the
// example signer key that the demo set-up creates; the setting overrides it.
inline const QString s_strExampleSignerKeyPassword = QStringLiteral("dzobhnchieoqagmal");

} // namespace ZAzuvUdi
