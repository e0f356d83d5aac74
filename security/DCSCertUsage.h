#pragma once

#include <string>

namespace ZAzuvUdi {

// What a certificate set of the tool is for; its text form travels in certificate requests.
enum DCSCertUsage : int { DCSCertUsageNone = 0, DCSCertUsageServer = 1, DCSCertUsageSigner = 2 };

// "server", "signer", or empty for any other value.
std::string getCertUsageString(DCSCertUsage usage);
// "server" or "signer" in any letter case; anything else is no usage.
DCSCertUsage getCertUsageFromString(const std::string& text);

} // namespace ZAzuvUdi
