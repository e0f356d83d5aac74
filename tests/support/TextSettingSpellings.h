#pragma once

#include <string>
#include <vector>

// Texts with commas and blanks as a person may write them in settings.ini, each with the text the
// program must use. The settings store splits the unquoted ones into lists, so a place that reads
// them as plain values loses them.
namespace TestSupport {

struct TextSpelling {
    const char* name;
    std::string written; // what follows "=" in settings.ini
    std::string meant;   // the text the program must use
};

// `before` and `after` put the comma inside a longer value (a path, an address); they hold no
// quote, backslash or comma of their own.
inline std::vector<TextSpelling> textSpellings(const std::string& before = {},
                                               const std::string& after = {}) {
    const auto plain = [&](const char* name, const std::string& text) {
        return TextSpelling{name, before + text + after, before + text + after};
    };
    return {plain("bare comma", "a,b"),
            plain("comma and one blank", "a, b"),
            plain("comma and two blanks", "a,  b"),
            {"quoted", "\"" + before + "a, b" + after + "\"", before + "a, b" + after},
            {"escaped comma", before + "a\\x2c b" + after, before + "a, b" + after}};
}

// A value whose exact text cannot be known from what the settings store reads: refused.
inline const std::string s_unknowableSpelling = "\"a\", b";

inline std::string unknowableSpellingRefusal(const std::string& key, const std::string& file) {
    return "Setting \"" + key + "\" in \"" + file +
           "\" cannot be read exactly as written. Please put its value in double quotes.";
}

} // namespace TestSupport
