#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Hux {

class ZORHex {
public:
    // Lenient: characters that are not hex digits are skipped, digits pair up from the end.
    static std::vector<unsigned char> hexToBytes(const std::string& hex);
    // Strict: refuses odd length and non-hex characters, naming `what` in the message.
    static std::vector<unsigned char> hexToBytesStrict(const std::string& hex, const std::string& what);
    static bool isStrictHex(const std::string& hex);
    static std::string bytesToHex(const unsigned char* data, std::uint32_t length);
    static std::string bytesToHex(const std::vector<unsigned char>& data);
};

} // namespace Hux
