#pragma once

#include <QRegularExpression>
#include <QString>
#include <string>
#include <vector>

namespace Hux {

class ZORString {
public:
    static int compareNoCase(const std::string& a, const std::string& b);
    static int compareNoCase(const char* a, const char* b);
    static bool startsWith(const std::string& text, const std::string& prefix, bool caseSensitive);
    static bool endsWith(const std::string& text, const std::string& suffix, bool caseSensitive);
    static std::string trim(const std::string& text, char c = ' ');
    static std::vector<std::string> split(const std::string& text, const std::string& separators, bool sort);
    static bool wildcardMatch(const std::string& text, const std::string& pattern, bool caseSensitive);
    static bool wildcardMatch(const QString& text, const QString& pattern, bool caseSensitive);
    static bool wildcardMatch(const char* text, const char* pattern, bool caseSensitive) {
        return wildcardMatch(std::string(text), std::string(pattern), caseSensitive);
    }
    static std::string toLower(const std::string& text);

    // A name as a report line can show it: control characters (C0, DEL, C1) and bytes that are not
    // UTF-8 as \xNN, so a name can never start a line of its own; other UTF-8 stays as it is.
    static std::string printableName(const std::string& name);
    // The name with each control character (C0, DEL, C1) replaced by replacement.
    static std::string withoutControlCharacters(const std::string& name, char replacement);

    // Wildcards where "*" also spans "/", so patterns such as "*.pem" match absolute paths.
    static QRegularExpression wildcardToRegularExpression(const QString& pattern, bool caseSensitive);
};

} // namespace Hux
