#include "security/DCSSignerSettingsCheck.h"

#include "foundation/ZORException.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSSecureFile.h"
#include "security/DCSUserPassword.h"

#include <exception>
#include <memory>

namespace ZAzuvUdi {

namespace {

const std::string s_strTrue = "True.";
const std::string s_strNoCertificate = "Load public signer certificate first.";
const std::string s_strNoChain = "Create public signer certificate chain first.";
const std::string s_strNotLeaf = "Public Signer Certificate must be a leaf certificate.";
const std::string s_strKeyDoesNotFit =
    "The selected Private RSA Key File does not fit the Public Signer Certificate!";
const std::string s_strChainNotValid = "Certificate chain is not valid! ";

[[noreturn]] void fail(const std::string& message) {
    Hux::throwError(message);
}

} // namespace

Hux::ZORRetVal DCSSignerSettingsCheck::checkSignerPrivateKey(const std::string& keyFile,
                                                             const std::string& password,
                                                             const DCSCertificate* certificate,
                                                             std::string* openedWith) {
    auto key = std::make_unique<DCSPrivateKey>(keyFile);
    std::string opened = password;
    try {
        // Both forms of a typed password are tries that may fail, and so say nothing on standard error:
        // the key may be under either, and the failure of the second is returned to be shown. A file
        // that cannot be read fails the first.
        if (!key->tryLoad(password)) {
            DCSUserPassword stored;
            stored.setUserPassword(password);
            opened = stored.getCryptedPassword();
            std::string failure;
            if (!key->tryLoad(opened, &failure))
                return Hux::ZORRetVal(-1, failure);
        }
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, e.what());
    }
    if (openedWith)
        *openedWith = opened;
    if (certificate && !certificate->checkPrivateKey(key.get()))
        return Hux::ZORRetVal(-1, s_strKeyDoesNotFit);
    return Hux::ZORRetVal(0, s_strTrue);
}

std::vector<std::unique_ptr<DCSCertificate>> DCSSignerSettingsCheck::readChainFile(const std::string& file) {
    std::vector<std::unique_ptr<DCSCertificate>> certificates =
        DCSCertificateChain::parseChainFile(file, DCSCertFormat::PEM);
    if (!certificates.empty())
        return certificates;
    try {
        certificates.push_back(std::make_unique<DCSCertificate>(file));
    } catch (const std::exception& e) {
        fail("The certificate chain file \"" + file + "\" holds no certificate.\n" + e.what());
    }
    return certificates;
}

Hux::ZORRetVal DCSSignerSettingsCheck::checkSignature(const std::string& certificateFile,
                                                      const std::string& keyFile, const std::string& password,
                                                      const std::vector<std::string>& chainFiles,
                                                      DCSCertificateChain& workingChain,
                                                      std::string* openedWith) {
    try {
        if (certificateFile.empty())
            fail(s_strNoCertificate);
        if (chainFiles.empty())
            fail(s_strNoChain);
        const DCSCertificate certificate(certificateFile);
        const Hux::ZORRetVal period = certificate.isValid();
        if (period.isError())
            fail(period.getMessage());
        if (!certificate.isLeaf())
            fail(s_strNotLeaf);
        // A key that does not fit is said as the failures below are; a key file that could not be read
        // was said as it failed, and a password that did not open the key is a try that says nothing.
        const Hux::ZORRetVal key = checkSignerPrivateKey(keyFile, password, &certificate, openedWith);
        if (key.getMessage() == s_strKeyDoesNotFit)
            fail(key.getMessage());
        if (key.isError()) {
            workingChain.clear();
            return key;
        }

        workingChain.clear();
        workingChain.addCertificate(&certificate, false, -1);
        for (const std::string& file : chainFiles)
            for (auto& member : readChainFile(file))
                workingChain.addCertificate(std::move(member));
        workingChain.sort();
        // A result with notes only (code 1) fails too: the chain must be complete as it stands.
        const Hux::ZORRetVal chain = workingChain.isValid(false, true, true, true, true);
        // The signer certificate lives only here; the chain must not keep pointing at it.
        workingChain.clear();
        if (chain.getCode() != 0)
            fail(s_strChainNotValid + chain.getMessage());
    } catch (const std::exception& e) {
        // Every failure above has written its text to the error stream already.
        workingChain.clear();
        return Hux::ZORRetVal(-1, e.what());
    }
    return Hux::ZORRetVal(0, s_strTrue);
}

} // namespace ZAzuvUdi
