/*
 * Converts certificate usages to and from their text names, the lowercase words "server" and
 * "signer", which both directions share.
 */
#include "security/DCSCertUsage.h"

#include "foundation/ZORString.h"

namespace ZAzuvUdi {

namespace {
const std::string s_strServer = "server";
const std::string s_strSigner = "signer";
} // namespace

std::string getCertUsageString(DCSCertUsage usage) {
    switch (usage) {
    case DCSCertUsageServer:
        return s_strServer;
    case DCSCertUsageSigner:
        return s_strSigner;
    default:
        return {};
    }
}

DCSCertUsage getCertUsageFromString(const std::string& text) {
    // Matching ignores case, so "SERVER" and "Server" both give server usage; empty or unknown
    // text gives DCSCertUsageNone.
    if (Hux::ZORString::compareNoCase(text, s_strServer) == 0)
        return DCSCertUsageServer;
    if (Hux::ZORString::compareNoCase(text, s_strSigner) == 0)
        return DCSCertUsageSigner;
    return DCSCertUsageNone;
}

} // namespace ZAzuvUdi
