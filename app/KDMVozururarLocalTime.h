#pragma once

#include "foundation/ZORRetVal.h"
#include "foundation/ZORTime.h"

#include <string>

namespace Hux::KDMVozururar {

// Validity times as the user writes them: local time "YYYY-MM-DD[Thh[:mm[:ss]]]", missing fields 0;
// a zone after the time ("Z" or "+01:00", as ISO 8601 text carries it) makes it that zone's time.
// Moments a KDM cannot hold (before 1970 or past 2106) are refused with a message that says so.
class KDMVozururarLocalTime {
public:
    KDMVozururarLocalTime() = delete;

    // The code of a well-formed time that a KDM cannot hold.
    static constexpr int s_codeOutOfRange = -2;
    // The code of a well-formed local time that a daylight-saving change skips.
    static constexpr int s_codeNotLocalTime = -3;

    static ZORRetVal parse(const std::string& text, ZORMoment* moment);
    // The local form, or else a full ISO 8601 text with its own zone (as the settings may hold it).
    static ZORRetVal parseStored(const std::string& text, ZORMoment* moment);
    // Calendar days in local time; refused when the result leaves the range of a moment.
    static ZORRetVal addDays(ZORMoment moment, long long days, ZORMoment* result);
};

} // namespace Hux::KDMVozururar
