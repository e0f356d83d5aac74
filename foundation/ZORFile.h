#pragma once

#include "foundation/ZORRetVal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class QWidget;

namespace Hux::Tools {

class ZORFile {
public:
    // Asks the user a Yes/No question; true means Yes. Without a handler the answer is No,
    // so code without a window never deletes or overwrites on a question.
    using QuestionHandler = std::function<bool(QWidget* parent, const std::string& text)>;
    static void setQuestionHandler(QuestionHandler handler);
    // Asks through the installed handler; No without one.
    static bool askQuestion(QWidget* parent, const std::string& text);

    static void makePath(const std::string& folder, std::string* absolutePath = nullptr);
    // Creates the folder and its missing parents owner-only (0700), whatever the umask; folders
    // that exist already are left as they are. Returns 0, or the errno of the first folder that could
    // not be made (ENOTDIR when the path names something that is no folder), naming it in failed.
    static int makePrivatePath(const std::string& folder, std::string* failed = nullptr);
    static void makeParentPath(const std::string& filePath, std::string* absolutePath = nullptr);
    static bool fileExists(const std::string& path, std::string* absolutePath = nullptr);
    // The path with links and ".." resolved; the absolute path when the file does not exist.
    static std::string canonicalPath(const std::string& path);
    static bool replaceFile(const std::string& source, const std::string& target, bool overwrite);
    static bool deleteFileWithConfirmation(const std::string& path, bool noQuestion, QWidget* parent);
    static ZORRetVal copyFile(const std::string& target, const std::string& source, bool overwrite,
                              bool noQuestion, QWidget* parent);
    static std::uint32_t readFile(const std::string& fileName, std::vector<unsigned char>& buffer);

    // Why readRegularFile read nothing.
    enum class ReadFailure { None, Missing, NotPermitted, CannotOpen, NotRegular, TooLarge, CannotRead };
    // The one reader for every file the program does not write itself: outside input and the files
    // that settings name. Opened without blocking (a FIFO is never waited on), regular files only,
    // measured on the open file, at most maxSize bytes; a file that grows while it is read is cut
    // off one byte past the limit and refused. With prefixBytes at least 0 only that many bytes
    // from the start are read. On failure bytes is empty and error (when given) names the file.
    static ReadFailure readRegularFile(const std::string& fileName, std::int64_t maxSize, std::string& bytes,
                                       std::string* error = nullptr, std::int64_t prefixBytes = -1);
    // A file the program keeps for itself (settings) is used only when it is missing or a regular
    // file of at most maxSize bytes, and never through a symbolic link. Checked without opening it,
    // so a FIFO in its place is never waited on; the message names the file.
    static ZORRetVal checkOwnFile(const std::string& path, std::int64_t maxSize = s_maxOwnFileSize);
    static constexpr std::int64_t s_maxOwnFileSize = 10 * 1024 * 1024;
    // A lock file that is no lock: anything but a regular file (a FIFO, folder, symbolic link,
    // device or socket) or one this user cannot read. A lock would wait on it for good, or never get
    // it. Checked without opening it or following a link; a missing lock file is fine. The message
    // names the lock file (escaped) and says what it is.
    static ZORRetVal checkLockFile(const std::string& lockPath);
    // Creates the file owner-only when it is missing and makes an existing regular file owner-only,
    // without following a symbolic link and without waiting on a FIFO; false when it is neither.
    static bool makeOwnerOnly(const std::string& path);

    // The limit as a reader says it: "10 MiB", or a number of bytes.
    static std::string sizeText(std::int64_t size);

    // Writes the whole content to a temporary file beside the target and renames it into place,
    // so the target is either the old file or the complete new one. Mode applies to the new file.
    // Without `durable` the data is not forced to disk here: a writer of many files calls
    // flushToDisk once at the end instead of paying for one disk flush per file.
    static ZORRetVal writeFileAtomic(const std::string& target, const std::string& content,
                                     bool ownerOnly = false, bool durable = true);
    // Sees a complete temporary file before it replaces its target; an error keeps the target.
    using TemporaryCheck = std::function<ZORRetVal(const std::string& temporaryPath)>;
    // As writeFileAtomic (durable), but the temporary file is given to check first, and renamed
    // into place only when check succeeds. The failure names the target and says why it was kept.
    static ZORRetVal writeFileChecked(const std::string& target, const std::string& content, bool ownerOnly,
                                      const TemporaryCheck& check);
    // The process umask, read once and never changed: files are created with the modes it gives.
    static mode_t processUmask();
    // Removes temporary files that writeFileAtomic left behind for targets ending in targetSuffix
    // (a process that was killed while writing), skipping any that a live writer still holds and
    // any changed within minimumAgeSeconds. Returns how many were removed.
    static int removeStaleTemporaryFiles(const std::string& folder, const std::string& targetSuffix,
                                         int minimumAgeSeconds = 0);
    // The marker between a target's name and the random part of its temporary file.
    static constexpr const char* s_strTemporarySuffix = ".tmp-";
    // Removes the named temporary files that writers of this process hold right now, with
    // async-signal-safe calls only: for a signal handler that then ends the process.
    static void removeTemporaryFilesInProgress() noexcept;
    // Holds a temporary file's name for removeTemporaryFilesInProgress while it lives.
    class TemporaryNameHeld {
    public:
        explicit TemporaryNameHeld(const std::string& path) noexcept;
        ~TemporaryNameHeld();
        TemporaryNameHeld(const TemporaryNameHeld&) = delete;
        TemporaryNameHeld& operator=(const TemporaryNameHeld&) = delete;

    private:
        int m_slot = -1;
    };

    // Forces everything written to the file system that holds the path onto the disk.
    static bool flushToDisk(const std::string& path);
};

} // namespace Hux::Tools
