#pragma once

#include "foundation/ZORRetVal.h"

#include <cstdint>
#include <string>

namespace Hux {

// Seconds since 1970-01-01 00:00:00 UTC, unsigned 32-bit as the documents store them.
using ZORMoment = std::uint32_t;

class ZORTime {
public:
    static std::string timeToString(ZORMoment moment);
    static ZORMoment currentTime();
    static ZORMoment addDays(ZORMoment moment, int days);
    static std::string localTimeZoneOffset();
    static std::string timeZoneOffset(ZORMoment moment);
    static std::string toIsoTimeString(ZORMoment moment);
    static ZORRetVal parseIsoTime(const std::string& text, ZORMoment* moment = nullptr);
    // Converts a signed epoch value, refusing what a moment cannot hold.
    static bool fitsMoment(long long secondsSinceEpoch);
};

} // namespace Hux
