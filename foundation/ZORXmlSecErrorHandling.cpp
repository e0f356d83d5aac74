#include "foundation/ZORXmlSecErrorHandling.h"

#include "foundation/ZORString.h"

#include <cstring>
#include <xmlsec/xmlsec.h>

#include <xmlsec/errors.h>

namespace Hux::Tools {

std::string& ZORXmlSecErrorHandling::getErrors() {
    thread_local std::string errors;
    return errors;
}

void ZORXmlSecErrorHandling::errorCallback(const char*, int, const char*, const char*, const char*, int,
                                           const char* msg) {
    // xmlsec marks a missing message with a single blank.
    if (!msg || !*msg || std::strcmp(msg, " ") == 0)
        return;
    // Its texts quote URIs and ids of the document being verified.
    getErrors() += ZORString::printableName(msg);
    getErrors() += '\n';
}

void ZORXmlSecErrorHandling::init() {
    getErrors().clear();
    xmlSecErrorsSetCallback(&ZORXmlSecErrorHandling::errorCallback);
    xmlSecErrorsDefaultCallbackEnableOutput(1);
}

} // namespace Hux::Tools
