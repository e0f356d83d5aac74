/*
 * Validates UUID texts and content-key hex before they become bytes, reporting failures as
 * ZORRetVal code -1, or as a thrown error from uuidToBytes. uuidDigits brings both accepted UUID
 * forms down to their hex digits, and isUuid adds the strict-hex test that checkUuid and
 * uuidToBytes build on.
 */
#include "kdm/DCSKeyCheck.h"

#include "foundation/ZORException.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORString.h"

namespace ZAzuvUdi {

namespace {

// The hex digits of a UUID text, or an empty text when its dashes are not where a UUID has them.
std::string uuidDigits(const std::string& text) {
    // A 32-character text is returned unchanged; whether its characters are hex digits is tested
    // by the caller.
    if (text.size() == 32)
        return text;
    if (text.size() != 36)
        return {};
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A dash must stand at exactly 8, 13, 18 and 23 and nowhere else. For example,
        // "01234567-89ab-cdef-0123-456789abcdef" yields 32 digits, while a dash moved by one
        // yields an empty text.
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition != (text[i] == '-'))
            return {};
        if (!dashPosition)
            digits.push_back(text[i]);
    }
    return digits;
}

} // namespace

bool DCSKeyCheck::isUuid(const std::string& text) {
    const std::string digits = uuidDigits(text);
    // An empty result fails the size test, so a wrongly dashed text is refused.
    return digits.size() == 32 && Hux::ZORHex::isStrictHex(digits);
}

std::vector<unsigned char> DCSKeyCheck::uuidToBytes(const std::string& text, const std::string& what) {
    const Hux::ZORRetVal check = checkUuid(text, what);
    if (check.isError())
        Hux::throwError(check.getMessage());
    // The check has passed, so uuidDigits gives exactly 32 hex digits here.
    return Hux::ZORHex::hexToBytes(uuidDigits(text));
}

Hux::ZORRetVal DCSKeyCheck::checkUuid(const std::string& text, const std::string& what) {
    if (isUuid(text))
        return Hux::ZORRetVal::success();
    return Hux::ZORRetVal(-1, what + " \"" + Hux::ZORString::printableName(text) +
                                  "\" is not a UUID (32 hexadecimal digits, optionally in the form "
                                  "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx).");
}

Hux::ZORRetVal DCSKeyCheck::checkContentKeyHex(const std::string& hex, const std::string& what) {
    if (!Hux::ZORHex::isStrictHex(hex))
        return Hux::ZORRetVal(-1, what + " is not valid hexadecimal text (an even number of hex digits, "
                                         "nothing else).");
    // Strict hex already ensures an even count, so size / 2 is the byte count; for example, 30
    // digits are reported as 15 bytes.
    if (hex.size() != 2 * s_contentKeyLength)
        return Hux::ZORRetVal(-1, what + " holds " + std::to_string(hex.size() / 2) +
                                      " bytes; a content key must have exactly " +
                                      std::to_string(s_contentKeyLength) + " bytes (32 hex digits).");
    return Hux::ZORRetVal::success();
}

} // namespace ZAzuvUdi
