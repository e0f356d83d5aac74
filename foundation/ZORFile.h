#pragma once

#include "foundation/ZORRetVal.h"

#include <cstdint>
#include <functional>
#include <string>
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
    static void makeParentPath(const std::string& filePath, std::string* absolutePath = nullptr);
    static bool fileExists(const std::string& path, std::string* absolutePath = nullptr);
    // The path with links and ".." resolved; the absolute path when the file does not exist.
    static std::string canonicalPath(const std::string& path);
    static bool replaceFile(const std::string& source, const std::string& target, bool overwrite);
    static bool deleteFileWithConfirmation(const std::string& path, bool noQuestion, QWidget* parent);
    static ZORRetVal copyFile(const std::string& target, const std::string& source, bool overwrite,
                              bool noQuestion, QWidget* parent);
    static std::uint32_t readFile(const std::string& fileName, std::vector<unsigned char>& buffer);

    // Writes the whole content to a temporary file beside the target and renames it into place,
    // so the target is either the old file or the complete new one. Mode applies to the new file.
    // Without `durable` the data is not forced to disk here: a writer of many files calls
    // flushToDisk once at the end instead of paying for one disk flush per file.
    static ZORRetVal writeFileAtomic(const std::string& target, const std::string& content,
                                     bool ownerOnly = false, bool durable = true);
    // Forces everything written to the file system that holds the path onto the disk.
    static bool flushToDisk(const std::string& path);
};

} // namespace Hux::Tools
