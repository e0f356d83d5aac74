#pragma once

// A distribution KDM written by our own writer and addressed to the tool's own certificate set, for
// the tests that give one to the program or to the window.
#include "foundation/ZORTime.h"
#include "kdm/DCSContentKeyMap.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/KdmChecks.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

struct DistributionKdm {
    // The example maker's "Example Signer Certificates" folder and its key's pass phrase.
    std::string signerFolder;
    std::string passPhrase;
    std::string cplId;
    std::vector<KdmChecks::ExpectedKey> keys;
    std::string annotation = "Annotation of the distribution KDM";
    int forensicFlags = 0;
    Hux::ZORMoment days = 30;
    // Signed by another chain in place of the example signer; it carries that chain's intermediate and
    // root.
    const TestChain* otherSigner = nullptr;
    std::string otherSignerKeyFile = {};

    // Valid for `days` from the later start of the recipient's and the signer's certificates.
    std::string write(const std::string& file, const ZAzuvUdi::DCSCertificate& recipient) const {
        const ZAzuvUdi::DCSCertificate exampleSigner(signerFolder + "/Example Signer Leaf.crt");
        std::vector<std::unique_ptr<ZAzuvUdi::DCSCertificate>> chain;
        std::vector<const ZAzuvUdi::DCSCertificate*> chainPointers;
        for (const char* name : {"Example Signer Intermediate 2.crt", "Example Signer Intermediate 1.crt",
                                 "Example Signer Root.crt"}) {
            chain.push_back(std::make_unique<ZAzuvUdi::DCSCertificate>(signerFolder + "/" + name));
            chainPointers.push_back(chain.back().get());
        }
        if (otherSigner)
            chainPointers = {otherSigner->root.get(), otherSigner->intermediate.get()};
        const ZAzuvUdi::DCSCertificate& signer = otherSigner ? *otherSigner->leaf : exampleSigner;

        ZAzuvUdi::DCSKDM kdm;
        const Hux::ZORMoment begin = std::max(recipient.getBegin(), signer.getBegin());
        kdm.setPeriod(begin, begin + days * 86400);
        ZAzuvUdi::DCSContentKeyMap map;
        for (const auto& key : keys)
            map.push_back(Hux::Tools::ZORContentKey(key.keyId, key.keyHex, key.keyType));
        kdm.fromKeySource(map, cplId, "Distributed Feature");
        kdm.setForensicMarkFlags(forensicFlags, -1);
        kdm.setAnnotationText(annotation);
        kdm.save(file, recipient, signer,
                 otherSigner ? otherSignerKeyFile : signerFolder + "/Example Signer Leaf.privkey.pem",
                 passPhrase, chainPointers);
        return file;
    }
};

} // namespace TestSupport
