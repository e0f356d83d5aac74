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

    // An outside text (a name, title or annotation) as a report line can show it: control characters
    // (C0, DEL, C1) and bytes that are not UTF-8 as \xNN, the line and paragraph separators and the
    // bidirectional controls as \uNNNN, so a text can never start a line of its own or reorder the
    // line it stands in; '"' and '\' as \" and \\, so that no two texts print alike and a quoted one
    // ends at its closing quote. Other UTF-8 stays as it is. Escaped once only: a printed text passed
    // again would show its escapes doubled.
    static std::string printableName(const std::string& name);
    // printableName in double quotes, as a message quotes a path or a name.
    static std::string quotedName(const std::string& name);
    // printableName for a text that a widget shows, which no one quotes: '"' and '\' stay as they are.
    static QString printableText(const QString& text);
    // The name with each character that printableName escapes as a character (control characters,
    // separators, bidirectional controls) replaced by replacement.
    static std::string withoutControlCharacters(const std::string& name, char replacement);

    // Wildcards where "*" also spans "/", so patterns such as "*.pem" match absolute paths.
    static QRegularExpression wildcardToRegularExpression(const QString& pattern, bool caseSensitive);
};

} // namespace Hux
