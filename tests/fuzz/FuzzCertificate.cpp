// Certificate bytes in (PEM, trusted PEM, DER or a bare Base64 body), the certificate's facts out.
#include "FuzzInput.h"
#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSLibManager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static ZAzuvUdi::DCSLibManager::Scope libraries;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fuzz::ClearLibraryErrors clearErrors;
    ZAzuvUdi::DCSCertificate certificate;
    try {
        certificate.load(data, size);
    } catch (const Hux::ZORException&) {
        return 0;
    }
    // What the profile check, the chain sort and the KDM writer ask of a loaded certificate.
    try {
        std::vector<Hux::ZORRetVal> findings;
        (void)certificate.verify(ZAzuvUdi::DCSCertType::Leaf, false, &findings);
        (void)certificate.verify(ZAzuvUdi::DCSCertType::Root, true, nullptr);
        (void)certificate.findOutCertType();
        (void)certificate.getKeyUsage();
        (void)certificate.getPathLen();
        (void)certificate.getContentAuthorityValue();
        (void)certificate.calculateThumbprint();
        (void)certificate.calculateDnQualifier();
        (void)certificate.isInterOp();
        (void)certificate.wasIssuedBy(&certificate);
        (void)ZAzuvUdi::DCSCertificate::verifySignature(&certificate, &certificate);
        (void)certificate.toBase64();
    } catch (const Hux::ZORException&) {
    }
    return 0;
}
