#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <libxml/xmlerror.h>
#include <openssl/err.h>
#include <string>
#include <unistd.h>

namespace Fuzz {

// The readers under test take file names, so every input goes through one file of this process,
// in a private folder that is removed at exit.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kdm-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        m_path = m_folder + "/" + name;
    }
    ~ScratchFile() {
        unlink(m_path.c_str());
        unlink((m_folder + "/no-certificates.pem").c_str());
        rmdir(m_folder.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& folder() const { return m_folder; }

    const std::string& write(const std::uint8_t* data, std::size_t size) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out)
            std::abort();
        return m_path;
    }

private:
    std::string m_folder;
    std::string m_path;
};

// The signature check would otherwise read the system's certificate bundle for every input; the
// documents carry their own chains, so an empty bundle keeps the run fast and independent of the host.
inline void useEmptyCertificateBundle(const std::string& folder) {
    const std::string bundle = folder + "/no-certificates.pem";
    std::ofstream(bundle, std::ios::trunc).close();
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
}

// libxml2 keeps a copy of the last parse error and OpenSSL its error queue until the next one. Both
// are cleared after every input, so an input that fails to parse does not look like a leak to the
// fuzzer (which would then run a full leak check for it).
struct ClearLibraryErrors {
    ~ClearLibraryErrors() {
        xmlResetLastError();
        ERR_clear_error();
    }
};

// Where the corpus maker left the fixed recipient of the KDM harness.
inline std::string fixtureDir() {
    const char* dir = std::getenv("KDM_FUZZ_FIXTURES");
    return dir && *dir ? dir : KDM_FUZZ_DEFAULT_FIXTURES;
}

} // namespace Fuzz
