#pragma once

#include "foundation/ZORRetVal.h"

#include <memory>
#include <string>
#include <vector>

namespace ZAzuvUdi {

class DCSCertificate;
class DCSCertificateChain;

// Whether signer settings (leaf certificate, private-key file with its password, chain files) can sign
// a KDM. No dialog: the signature setup dialog shows the failures, start-up only reports them.
class DCSSignerSettingsCheck {
public:
    // Opens the key file with the typed password, else with the password's crypted form (the pass
    // phrase of keys that the tool's own certificate sets write). Whichever opens the key is put in
    // `openedWith`, also when the key then turns out not to fit the certificate (when one is given).
    static Hux::ZORRetVal checkSignerPrivateKey(const std::string& keyFile, const std::string& password,
                                                const DCSCertificate* certificate, std::string* openedWith);

    // The certificates of one chain file: those of a PEM file in file order, else the one certificate
    // of a DER or bare Base64 file, as certificate files are read. A file without any throws, naming it.
    static std::vector<std::unique_ptr<DCSCertificate>> readChainFile(const std::string& file);

    // The whole check, in order: certificate given, chain given, certificate loads, is valid now and
    // is a leaf, the key opens and fits, and the certificate with the chain files forms a valid chain.
    // `workingChain` is emptied and refilled with the certificates checked.
    static Hux::ZORRetVal checkSignature(const std::string& certificateFile, const std::string& keyFile,
                                         const std::string& password,
                                         const std::vector<std::string>& chainFiles,
                                         DCSCertificateChain& workingChain, std::string* openedWith);
};

} // namespace ZAzuvUdi
