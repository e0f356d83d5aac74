#pragma once

#include <QString>

namespace ZAzuvUdi {

// The settings group "Signature": written by the signature setup, read by the engine.
inline const QString s_strSignatureGroup = QStringLiteral("Signature");
inline const QString s_strSignatureEnabled = QStringLiteral("SignatureEnabled");
inline const QString s_strSignerCertificateFile = QStringLiteral("SignerCertificateFile");
inline const QString s_strSignerPrivateKeyFile = QStringLiteral("SignerPrivateKeyFile");
inline const QString s_strSignerPrivateKeyFilePassword = QStringLiteral("SignerPrivateKeyFilePassword");
// The chain items are numbered from 0: "SignerCertificateChainItem_0", …
inline const QString s_strSignerCertificateChainItem = QStringLiteral("SignerCertificateChainItem");
inline const QString s_strSignerCertificateChainItems = QStringLiteral("SignerCertificateChainItem_%1");

} // namespace ZAzuvUdi
