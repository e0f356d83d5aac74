#pragma once

#include "foundation/ZORRetVal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ZAzuvUdi {

// Checks of the ids and keys that end up as binary fields of a cipher block: a lenient hex decode
// there would silently turn a typing error into a wrong key, so they are refused instead.
class DCSKeyCheck {
public:
    static constexpr std::size_t s_contentKeyLength = 16;
    static constexpr std::size_t s_uuidLength = 16;

    // 32 hex digits, plain or in the dashed 8-4-4-4-12 form.
    static bool isUuid(const std::string& text);
    // The 16 bytes of a UUID text; throws (naming `what`) when the text is not a UUID.
    static std::vector<unsigned char> uuidToBytes(const std::string& text, const std::string& what);

    // Code -1 with a message naming `what` when the text is not a UUID.
    static Hux::ZORRetVal checkUuid(const std::string& text, const std::string& what);
    // Code -1 with a message naming `what` when the hex text is not exactly one 16-byte key.
    // The message never quotes the key itself.
    static Hux::ZORRetVal checkContentKeyHex(const std::string& hex, const std::string& what);
};

} // namespace ZAzuvUdi
