#pragma once

#include <string>

namespace Hux::Tools {

// Collects xmlsec's error messages so that failures can quote them. One text per thread, so a
// signature check on the main thread never mixes with a run on the worker thread.
class ZORXmlSecErrorHandling {
public:
    static void init();
    static std::string& getErrors();
    static void errorCallback(const char* file, int line, const char* func, const char* errorObject,
                              const char* errorSubject, int reason, const char* msg);
};

} // namespace Hux::Tools
