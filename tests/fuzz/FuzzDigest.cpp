// Digest text in, compositions and keys out, or a refusal.
#include "FuzzInput.h"
#include "foundation/ZORException.h"
#include "kdm/DCSDCPDigest.h"
#include "security/DCSLibManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Held for the whole run, so every input does not start and stop the libraries again.
    static ZAzuvUdi::DCSLibManager::Scope libraries;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fuzz::ClearLibraryErrors clearErrors;
    ZAzuvUdi::DCSDCPDigest digest;
    try {
        digest.fromString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Hux::ZORException&) {
        return 0;
    }
    // Walk what was read, as the key source's users do.
    for (const std::string& cplId : digest.getCompositionUUIDList()) {
        (void)digest.getContentTitle(cplId);
        for (const auto& key : digest.getKeyMap(cplId)) {
            const Hux::Tools::ZORContentKey* found = nullptr;
            (void)digest.tryFindKey(key->getKeyId(), &found);
        }
    }
    ZAzuvUdi::DCSDCPDigest copy(digest);
    (void)copy.getCompositionList().size();
    return 0;
}
