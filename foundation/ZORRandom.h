#pragma once

#include <cstddef>
#include <vector>

namespace Hux {

// Random bytes from OpenSSL's generator; throws when the generator cannot deliver.
class ZORRandom {
public:
    static std::vector<unsigned char> bytes(std::size_t count);
    static void fill(unsigned char* out, std::size_t count);
    // Random version-4 UUID bytes with the RFC 4122 variant.
    static void uuidBytes(unsigned char out[16]);
};

} // namespace Hux
