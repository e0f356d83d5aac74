/*
 * Static helpers that turn 16 bytes or 32 hex characters into UUID text and make new random UUID
 * strings.
 */
#pragma once

#include <string>

namespace Hux {

class ZORUuid {
public:
    static std::string formatUuidString(const std::string& plain, bool braces);
    static std::string uuidToString(const unsigned char* bytes, bool braces);
    static std::string newUuidString(bool dashed);
};

} // namespace Hux
