/*
 * Turns 16 bytes, or 32 hex characters, into UUID text grouped 8-4-4-4-12, optionally in braces.
 * newUuidString takes 16 bytes from ZORRandom::uuidBytes and returns them dashed or as plain hex.
 * A wrong length or a null pointer is raised through throwError.
 */
#include "foundation/ZORUuid.h"

#include "foundation/ZORException.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORRandom.h"

namespace Hux {

std::string ZORUuid::formatUuidString(const std::string& plain, bool braces) {
    if (plain.size() != 32)
        throwError("Input UUID string must have length of 32.");
    std::string out;
    if (braces)
        out += '{';
    // 32 characters become 36 with the four dashes, or 38 with braces.
    out += plain.substr(0, 8) + "-" + plain.substr(8, 4) + "-" + plain.substr(12, 4) + "-" +
           plain.substr(16, 4) + "-" + plain.substr(20, 12);
    if (braces)
        out += '}';
    return out;
}

std::string ZORUuid::uuidToString(const unsigned char* bytes, bool braces) {
    if (!bytes)
        throwError("Invalid argument");
    return formatUuidString(ZORHex::bytesToHex(bytes, 16), braces);
}

std::string ZORUuid::newUuidString(bool dashed) {
    unsigned char bytes[16];
    ZORRandom::uuidBytes(bytes);
    // The undashed form is the 32 hex characters alone, without braces.
    return dashed ? uuidToString(bytes, false) : ZORHex::bytesToHex(bytes, 16);
}

} // namespace Hux
