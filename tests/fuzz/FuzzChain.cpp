// Chain files in, as concatenated PEM and as the certificates of a signed XML document.
#include "FuzzInput.h"
#include "foundation/ZORException.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSLibManager.h"

#include <cstddef>
#include <cstdint>

using ZAzuvUdi::DCSCertChainSourceFormat;
using ZAzuvUdi::DCSCertFormat;
using ZAzuvUdi::DCSCertificateChain;

namespace {

Fuzz::ScratchFile* s_input = nullptr;

// Loads and validates the chain as the signer setup and the KDM reader do.
void loadAndCheck(const std::string& file, DCSCertChainSourceFormat source) {
    try {
        DCSCertificateChain chain(file, source, DCSCertFormat::PEM);
        (void)chain.isValid(false, true, false, true, true);
        (void)chain.isValid(true, false, false, false, false);
        (void)chain.getRoot();
        if (source == DCSCertChainSourceFormat::PEMFile)
            chain.sort();
    } catch (const Hux::ZORException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static ZAzuvUdi::DCSLibManager::Scope libraries;
    static Fuzz::ScratchFile input("chain");
    s_input = &input;
    Fuzz::useEmptyCertificateBundle(input.folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fuzz::ClearLibraryErrors clearErrors;
    const std::string& file = s_input->write(data, size);
    loadAndCheck(file, DCSCertChainSourceFormat::PEMFile);
    loadAndCheck(file, DCSCertChainSourceFormat::XMLSignature);
    return 0;
}
