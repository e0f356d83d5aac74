// A distribution KDM for a fixed recipient: read it with the recipient's key, verify its signature
// and chain, and run the conformity check.
#include "FuzzInput.h"
#include "foundation/ZORException.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Holds everything the harness keeps for the whole run. The library scope is declared first, so it
// is built before the certificate and key are loaded and torn down only after both are freed.
struct Recipient {
    ZAzuvUdi::DCSLibManager::Scope libraries;
    std::unique_ptr<ZAzuvUdi::DCSCertificate> certificate;
    std::unique_ptr<ZAzuvUdi::DCSPrivateKey> key;
    Fuzz::ScratchFile input{"input.kdm.xml"};
};

// Set only once both fixture files have loaded; each input then dereferences it without a check.
Recipient* s_recipient = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static, so it lives until process exit; its ScratchFile then removes the input file, the
    // empty bundle and their folder.
    static Recipient recipient;
    // Must follow the recipient's construction, because the empty bundle is written into the
    // scratch folder that the recipient creates.
    Fuzz::useEmptyCertificateBundle(recipient.input.folder());
    const std::string dir = Fuzz::fixtureDir();
    try {
        recipient.certificate = std::make_unique<ZAzuvUdi::DCSCertificate>(dir + "/recipient/leaf.pem");
        recipient.key = std::make_unique<ZAzuvUdi::DCSPrivateKey>(dir + "/recipient/leaf.key.pem",
                                                                  KDM_FUZZ_RECIPIENT_PASSWORD);
    } catch (const Hux::ZORException& e) {
        // Without the fixture, no input could be decrypted and the run would fuzz nothing, so it
        // stops here with a message naming the tool that writes the fixture.
        std::fprintf(stderr, "The KDM harness needs the recipient that make-fuzz-corpus writes: %s\n",
                     e.what());
        std::abort();
    }
    s_recipient = &recipient;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fuzz::ClearLibraryErrors clearErrors;
    // Every input truncates and rewrites the same file, because the reader takes a file name.
    const std::string& file = s_recipient->input.write(data, size);
    try {
        ZAzuvUdi::DCSKDM kdm;
        // The recipient's key and certificate are needed to decrypt the key blocks. An exception
        // at any step skips the remaining checks for this input.
        kdm.load(file, s_recipient->key.get(), s_recipient->certificate.get());
        (void)kdm.isValid();
        (void)kdm.verifySignature(true);
        (void)kdm.verifyCertificateChain(true);
        std::vector<Hux::ZORRetVal> findings;
        (void)kdm.checkKDM(&findings, false);
        // Out-parameter for the audio channel limit that goes with the forensic flags.
        int channel = 0;
        (void)kdm.getForensicMarkFlags(&channel);
    } catch (const Hux::ZORException&) {
    }
    return 0;
}
