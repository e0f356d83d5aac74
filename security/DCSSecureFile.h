#pragma once

#include "foundation/ZORException.h"
#include "foundation/ZORRetVal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ZAzuvUdi {

// A certificate, key or password file that could not be read at all: missing, no regular file,
// unreadable or too large. The message names the file and says which.
class DCSUnreadableFileException : public Hux::ZORException {
public:
    using Hux::ZORException::ZORException;
};

// File access for key and certificate files: outside files are read only up to a size limit, and
// stored files are replaced whole, with private keys owner-only.
class DCSSecureFile {
public:
    // Certificates and keys are a few kilobytes; anything this large is not one.
    static constexpr std::size_t s_maxInputSize = 1024 * 1024;

    // Reads the whole file through the one file reader (ZORFile::readRegularFile). Throws
    // DCSUnreadableFileException: openFailedMessage followed by what is wrong with the file when it is
    // missing, unreadable or no regular file, and a message naming the file and the limit when it is
    // larger than maxSize.
    static std::vector<unsigned char> read(const std::string& fileName, const std::string& openFailedMessage,
                                           std::size_t maxSize = s_maxInputSize);
    // As read(), but the failure is only thrown, not written to standard error: for a reader that keeps
    // it, so that it is said once by whatever fails for it.
    static std::vector<unsigned char> readQuietly(const std::string& fileName,
                                                  const std::string& openFailedMessage,
                                                  std::size_t maxSize = s_maxInputSize);

    // Whether a new file may take the path's place: nothing or a regular file stands there. A folder,
    // FIFO, device or symbolic link is refused with a message naming the path, so nothing is written into,
    // through or over it.
    static Hux::ZORRetVal checkReplaceable(const std::string& path);

    // Creates the missing folders of the path, owner-only when they will hold a secret; returns the
    // absolute path of the file.
    static std::string makeParentFolder(const std::string& path, bool secret);

    // Writes the content beside the target and renames it into place, so a failure never leaves a
    // half-written file. Secret files are owner-only. A failure throws failedMessage (when given)
    // followed by the reason.
    static void replaceFile(const std::string& absolutePath, const std::string& content, bool secret,
                            const std::string& failedMessage = {});

    // Both of the above; returns the absolute path written.
    static std::string write(const std::string& path, const std::string& content, bool secret);
};

} // namespace ZAzuvUdi
