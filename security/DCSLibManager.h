#pragma once

#include <atomic>

namespace ZAzuvUdi {

// Counted start-up and shut-down of OpenSSL, libxml2 and xmlsec: the first user starts them, the
// last one to leave stops xmlsec again. Every init() must be paired with exactly one shutdown().
class DCSLibManager {
public:
    DCSLibManager() = delete;

    static void init();
    static void shutdown();

    // Holds one start-up for the life of a scope, so an exception cannot skip the shutdown().
    class Scope {
    public:
        Scope() { DCSLibManager::init(); }
        ~Scope() { DCSLibManager::shutdown(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static int getUseCount() { return s_counter.load(); }

    // The oldest xmlsec release whose interface this program was written against (1.2.11). Only
    // tests change it, to see an incompatible library refused.
    static void setRequiredXmlSecVersion(int major, int minor, int subminor);

private:
    static void startLibraries();
    static void stopLibraries();

    static std::atomic<int> s_counter;
};

} // namespace ZAzuvUdi
