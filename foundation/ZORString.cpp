#include "foundation/ZORString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Hux {

namespace {

// What a character does to the line it stands in, beyond showing a glyph.
enum class Effect {
    None,
    // C0, DEL and C1: shown as their bytes.
    Control,
    // U+2028, U+2029 and the bidirectional controls: readers that split lines as Unicode does start a
    // new line at the first two, and the others reorder what is shown around them.
    LineOrDirection
};

// For example, U+202E lies in the second range, so printable escapes it.
bool breaksLineOrDirection(char32_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when the byte there starts
// none; *effect and *value tell the character.
std::size_t utf8Sequence(const std::string& text, std::size_t at, Effect* effect, char32_t* value) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above hold even where char is
    // signed.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    *effect = Effect::None;
    *value = lead;
    if (lead < 0x80) {
        if (lead < 0x20 || lead == 0x7f)
            *effect = Effect::Control;
        return 1;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // Leads C0 and C1 could only start overlong two-byte forms, F5 and above would pass U+10FFFF,
    // and continuation bytes 80 to BF start nothing. All of these return 0.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed, so no byte past the end is
    // read.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        // Example: E2 80 AE starts with 0x02, then (0x02<<6)|0x00 = 0x80, then (0x80<<6)|0x2e =
        // 0x202e.
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    // Overlong forms, surrogates and values beyond Unicode are no UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    *value = code;
    // C1 controls can only come from two-byte sequences C2 80 to C2 9F. They are marked Control so
    // that their bytes are shown.
    if (code >= 0x80 && code <= 0x9f)
        *effect = Effect::Control;
    else if (breaksLineOrDirection(code))
        *effect = Effect::LineOrDirection;
    return length;
}

// With quotesAndBackslashes, a name: '"' and '\\' are escaped as well, so that no two names print
// alike and a quoted name ends only at its closing quote.
std::string printable(const std::string& name, bool quotesAndBackslashes) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        Effect effect = Effect::None;
        char32_t value = 0;
        const std::size_t length = utf8Sequence(name, at, &effect, &value);
        if (length > 0 && effect == Effect::LineOrDirection) {
            char code[7];
            std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned>(value));
            text += code;
            at += length;
            continue;
        }
        if (length > 0 && effect == Effect::None) {
            // Only single-byte quotes and backslashes are escaped, since no byte of a multibyte
            // sequence has those values.
            if (quotesAndBackslashes && (name[at] == '"' || name[at] == '\\'))
                text += '\\';
            text.append(name, at, length);
            at += length;
            continue;
        }
        // Every byte of a control character is shown, so C1 reads as its UTF-8 bytes.
        for (const std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at) {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(name[at]));
            text += hex;
        }
    }
    return text;
}

} // namespace

std::string ZORString::printableName(const std::string& name) {
    return printable(name, true);
}

// The quotes inside are already escaped, so the added closing quote is the only unescaped one.
std::string ZORString::quotedName(const std::string& name) {
    return "\"" + printableName(name) + "\"";
}

// The text goes through UTF-8, and quotes and backslashes are left as they are.
QString ZORString::printableText(const QString& text) {
    return QString::fromStdString(printable(text.toStdString(), false));
}

std::string ZORString::withoutControlCharacters(const std::string& name, char replacement) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        Effect effect = Effect::None;
        char32_t value = 0;
        // A malformed byte counts as one byte with Effect::None and is copied unchanged. A control
        // or line or direction character becomes one replacement, whatever its length.
        const std::size_t length = std::max<std::size_t>(utf8Sequence(name, at, &effect, &value), 1);
        if (effect != Effect::None)
            text += replacement;
        else
            text.append(name, at, length);
        at += length;
    }
    return text;
}

std::string ZORString::toLower(const std::string& text) {
    std::string lower(text);
    // Case is folded one byte at a time; the cast to unsigned char keeps bytes above 0x7f valid
    // input for std::tolower.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

int ZORString::compareNoCase(const std::string& a, const std::string& b) {
    const std::string la = toLower(a);
    const std::string lb = toLower(b);
    // Like strcmp: bytes after an embedded zero byte are not compared.
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(la.c_str());
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(lb.c_str());
    // The loop stops at the first difference or at the end of la. Example: "ab" against "abc"
    // stops at 0 against 'c' and returns -1.
    while (*pa && *pa == *pb) {
        ++pa;
        ++pb;
    }
    if (*pa < *pb)
        return -1;
    if (*pa > *pb)
        return 1;
    return 0;
}

int ZORString::compareNoCase(const char* a, const char* b) {
    // A null pointer compares as an empty string.
    return compareNoCase(std::string(a ? a : ""), std::string(b ? b : ""));
}

bool ZORString::startsWith(const std::string& text, const std::string& prefix, bool caseSensitive) {
    // A text shorter than the prefix gives a shorter head that does not equal it. An empty prefix
    // always matches.
    const std::string head = text.substr(0, std::min(text.size(), prefix.size()));
    return caseSensitive ? head == prefix : compareNoCase(head, prefix) == 0;
}

bool ZORString::endsWith(const std::string& text, const std::string& suffix, bool caseSensitive) {
    if (suffix.size() > text.size())
        return false;
    const std::string tail = text.substr(text.size() - suffix.size());
    return caseSensitive ? tail == suffix : compareNoCase(tail, suffix) == 0;
}

// A text that is empty or made only of c gives an empty result.
static std::string trimOnce(const std::string& text, char c) {
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

// Example with c = '\'': "' x '" loses its quotes to give " x ", then its blanks to give "x". By
// contrast, "  x " has no quote at either end and is returned with its blanks.
std::string ZORString::trim(const std::string& text, char c) {
    std::string result = trimOnce(text, c);
    if (result == text)
        return text;
    // Once the character came off an end, blanks that it uncovered go too.
    std::string previous;
    do {
        previous = result;
        result = trimOnce(result, ' ');
    } while (result != previous);
    return result;
}

// A separator at the front yields an empty piece, and a text ending in a separator gets a trailing
// empty piece. Example with ",": "a,,b," gives "a", "", "b", "". An empty text gives no pieces.
std::vector<std::string> ZORString::split(const std::string& text, const std::string& separators, bool sort) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    // After a separator, as many bytes as separators holds (at least one) are dropped. So with ",
    // " the text "a, b" loses the comma and the blank, giving "a", "b".
    const std::size_t cut = std::max<std::size_t>(separators.size(), 1);
    std::string rest = text;
    bool endedWithSeparator = false;
    while (!rest.empty()) {
        endedWithSeparator = false;
        if (separators.find(rest.front()) != std::string::npos) {
            pieces.emplace_back();
            rest.erase(0, std::min(cut, rest.size()));
            endedWithSeparator = true;
            continue;
        }
        const std::size_t pos = rest.find_first_of(separators);
        if (pos == std::string::npos) {
            pieces.push_back(rest);
            rest.clear();
            break;
        }
        pieces.push_back(rest.substr(0, pos));
        rest.erase(0, std::min(pos + cut, rest.size()));
        endedWithSeparator = true;
    }
    if (endedWithSeparator)
        pieces.emplace_back();
    // The sort compares plain bytes, with case mattering.
    if (sort)
        std::sort(pieces.begin(), pieces.end());
    return pieces;
}

QRegularExpression ZORString::wildcardToRegularExpression(const QString& pattern, bool caseSensitive) {
    QString rx;
    rx.reserve(pattern.size() * 2 + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            rx += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            rx += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // The search starts two past '[', so a ']' right after it belongs to the set, as in
            // "[]a]".
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 2);
            if (close < 0) {
                // Without a closing bracket, '[' matches itself.
                rx += QLatin1String("\\[");
                continue;
            }
            QString set = pattern.mid(i + 1, close - i - 1);
            if (set.startsWith(QLatin1Char('!')))
                set[0] = QLatin1Char('^');
            // Backslashes are doubled so that inside the class they stay literal.
            set.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            rx += QLatin1Char('[') + set + QLatin1Char(']');
            i = close;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    // '*' and '?' also match newlines, and the anchored pattern must cover the whole text.
    // Example: "*.t?t" becomes .*\.t.t.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QRegularExpression::anchoredPattern(rx), options);
}

bool ZORString::wildcardMatch(const QString& text, const QString& pattern, bool caseSensitive) {
    return wildcardToRegularExpression(pattern, caseSensitive).match(text).hasMatch();
}

// Both strings are read as UTF-8.
bool ZORString::wildcardMatch(const std::string& text, const std::string& pattern, bool caseSensitive) {
    return wildcardMatch(QString::fromStdString(text), QString::fromStdString(pattern), caseSensitive);
}

} // namespace Hux
