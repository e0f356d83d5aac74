#include "security/DCSLibManager.h"

#include "foundation/ZORException.h"
#include "foundation/ZORXmlSecErrorHandling.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/err.h>
// xmlsec.h first: the other xmlsec headers rely on its types.
#include <xmlsec/xmlsec.h>

#include <xmlsec/errors.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>

namespace ZAzuvUdi {

std::atomic<int> DCSLibManager::s_counter{0};

namespace {

// Starting and stopping must not interleave when the worker thread and the main thread both
// create and destroy key or certificate objects.
std::mutex& startStopMutex() {
    static std::mutex mutex;
    return mutex;
}

struct XmlSecVersion {
    int major = 1;
    int minor = 2;
    int subminor = 11;
};
XmlSecVersion s_requiredXmlSecVersion;

} // namespace

void DCSLibManager::setRequiredXmlSecVersion(int major, int minor, int subminor) {
    std::lock_guard lock(startStopMutex());
    s_requiredXmlSecVersion = {major, minor, subminor};
}

void DCSLibManager::init() {
    std::lock_guard lock(startStopMutex());
    if (s_counter.load() == 0)
        startLibraries();
    ++s_counter;
}

void DCSLibManager::shutdown() {
    std::lock_guard lock(startStopMutex());
    // An unmatched shutdown is ignored: a count below zero would stop every later start-up.
    if (s_counter.load() <= 0)
        return;
    if (--s_counter == 0)
        stopLibraries();
}

void DCSLibManager::startLibraries() {
    // No configuration file is ever read: the program's behaviour must not depend on the machine's
    // openssl.cnf. OPENSSL_init_crypto may be called any number of times.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                            OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);

    xmlInitParser();
    // Only reports a mismatch in libxml2's own way. The process-wide DTD and entity defaults are
    // left off: outside documents must never pull in external files, and every parse names its
    // own options.
    xmlCheckVersion(20708);

    if (xmlSecInit() < 0)
        Hux::throwError("Xmlsec initialization failed.");

    if (xmlSecOpenSSLInit() < 0) {
        xmlSecShutdown();
        Hux::throwError("Xmlsec crypto initialization failed.");
    }

    const XmlSecVersion required = s_requiredXmlSecVersion;
    if (xmlSecCheckVersionExt(required.major, required.minor, required.subminor,
                              xmlSecCheckVersionABICompatible) != 1) {
        // Undone, so that the next attempt starts xmlsec from scratch instead of registering twice.
        xmlSecOpenSSLShutdown();
        xmlSecShutdown();
        Hux::throwError("Xmlsec library version is not compatible.");
    }

    Hux::Tools::ZORXmlSecErrorHandling::init();
    xmlSecErrorsDefaultCallbackEnableOutput(1);
}

void DCSLibManager::stopLibraries() {
    ERR_clear_error();
    xmlSecOpenSSLShutdown();
    xmlSecOpenSSLAppShutdown();
    xmlSecShutdown();
    // OpenSSL is never cleaned up (that cannot be undone, so a later start-up would fail) and
    // libxml2's global state stays as well: xmlCleanupParser may only run once no document of any
    // part of the program is alive, which only process exit guarantees.
}

} // namespace ZAzuvUdi
