/*
 * Converts between byte buffers and lowercase hexadecimal text. The strict parser checks its input
 * with isStrictHex and then hands it to the lenient Qt-based decoder, so both accept the same
 * digits. Encoding writes two digits per byte, high nibble first.
 */
#include "foundation/ZORHex.h"

#include "foundation/ZORException.h"

#include <QByteArray>
#include <cctype>

namespace Hux {

std::vector<unsigned char> ZORHex::hexToBytes(const std::string& hex) {
    // QByteArray::fromHex skips characters that are not hex digits instead of failing.
    const QByteArray bytes = QByteArray::fromHex(QByteArray(hex.c_str()));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool ZORHex::isStrictHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return false;
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::vector<unsigned char> ZORHex::hexToBytesStrict(const std::string& hex, const std::string& what) {
    if (!isStrictHex(hex))
        throwError(what + " \"" + hex + "\" is not valid hexadecimal text (an even number of hex digits).");
    return hexToBytes(hex);
}

std::string ZORHex::bytesToHex(const unsigned char* data, std::uint32_t length) {
    if (!data)
        throwError("Invalid argument");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(static_cast<std::size_t>(length) * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        // The high nibble comes first: byte 0xA7 gives "a" then "7".
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 0x0f]);
    }
    return hex;
}

std::string ZORHex::bytesToHex(const std::vector<unsigned char>& data) {
    // A pointer to a local byte satisfies the null check when the vector is empty; with length 0
    // it is never read.
    static const unsigned char none = 0;
    return bytesToHex(data.empty() ? &none : data.data(), static_cast<std::uint32_t>(data.size()));
}

} // namespace Hux
