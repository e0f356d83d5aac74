#include "foundation/ZORRandom.h"

#include "foundation/ZORException.h"

#include <climits>
#include <cstring>
#include <openssl/rand.h>
#include <unistd.h>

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
    // Identifiers are public, so they come from a pool that one call to the generator fills for
    // many: a call costs about as much for 4 KiB as for 16 bytes. The pool is per thread, and a
    // forked child refills it rather than repeat its parent's identifiers.
    struct Pool {
        unsigned char bytes[4096];
        std::size_t used = sizeof(bytes);
        pid_t owner = 0;
    };
    thread_local Pool pool;
    const pid_t self = getpid();
    if (pool.used + 16 > sizeof(pool.bytes) || pool.owner != self) {
        fill(pool.bytes, sizeof(pool.bytes));
        pool.used = 0;
        pool.owner = self;
    }
    std::memcpy(out, pool.bytes + pool.used, 16);
    pool.used += 16;
    out[6] = static_cast<unsigned char>((out[6] & 0x0f) | 0x40);
    out[8] = static_cast<unsigned char>((out[8] & 0x3f) | 0x80);
}

} // namespace Hux
