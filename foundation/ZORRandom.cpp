#include "foundation/ZORRandom.h"

#include "foundation/ZORException.h"

#include <climits>
#include <openssl/rand.h>

namespace Hux {

void ZORRandom::fill(unsigned char* out, std::size_t count) {
    if (count == 0)
        return;
    if (count > INT_MAX || RAND_bytes(out, static_cast<int>(count)) != 1)
        throwError("The random number generator could not deliver random bytes.");
}

std::vector<unsigned char> ZORRandom::bytes(std::size_t count) {
    std::vector<unsigned char> out(count);
    fill(out.data(), count);
    return out;
}

void ZORRandom::uuidBytes(unsigned char out[16]) {
    fill(out, 16);
    out[6] = static_cast<unsigned char>((out[6] & 0x0f) | 0x40);
    out[8] = static_cast<unsigned char>((out[8] & 0x3f) | 0x80);
}

} // namespace Hux
