/*
 * Holds a begin and an end moment, where 0 for both means unset, and checks them against the
 * current time, allowing a grace period after the end. setPeriod enforces both-or-none and order;
 * the direct setters and setPeriodFromNow make no such checks. The duration counts calendar days
 * by local date, through a civil-date day number, plus leftover hours from the raw seconds.
 */
#include "foundation/ZORValidityPeriod.h"

#include "foundation/ZORException.h"

#include <ctime>

namespace Hux::Tools {

ZORValidityPeriod::ZORValidityPeriod(int days) {
    setPeriodFromNow(days);
}

ZORValidityPeriod::ZORValidityPeriod(ZORMoment begin, ZORMoment end) {
    setPeriod(begin, end);
}

void ZORValidityPeriod::setPeriod(ZORMoment begin, ZORMoment end) {
    // For example, begin 100 with end 0 is refused, while 0 and 0 is accepted as an unset period.
    if ((begin == 0) != (end == 0))
        throwError("Either both or no validity dates must be set.");
    if (end < begin)
        throwError("End of validity period must lie after beginning of validity period.");
    m_begin = begin;
    m_end = end;
}

// The end comes from ZORTime::addDays, so the span follows local calendar days and is clamped to
// the moment range.
void ZORValidityPeriod::setPeriodFromNow(int days) {
    const ZORMoment now = ZORTime::currentTime();
    m_begin = now;
    m_end = ZORTime::addDays(now, days);
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Shifts the year so that it starts in March, which puts the leap day last. Traced for
    // 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Two moments on the same local date give the same number, whatever their times of day.
long long localDayNumber(ZORMoment moment) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm local{};
    localtime_r(&t, &local);
    return daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

} // namespace

double ZORValidityPeriod::getDuration(int* days, int* hours) const {
    const long long seconds = static_cast<long long>(m_end) - static_cast<long long>(m_begin);
    // Calendar days between the two local dates: date changes, not 24-hour spans.
    if (days)
        *days = static_cast<int>(localDayNumber(m_end) - localDayNumber(m_begin));
    if (hours)
        *hours = static_cast<int>((seconds % 86400) / 3600);
    return static_cast<double>(seconds);
}

// The beginning is checked first, and an end of 0 means no end. The grace extends the end: with
// end E and grace 3600, E + 3600 still passes and E + 3601 has expired.
ZORRetVal ZORValidityPeriod::isValid() const {
    const ZORMoment now = ZORTime::currentTime();
    if (now < m_begin)
        return ZORRetVal(-1, "Validity period only begins on " + ZORTime::timeToString(m_begin) + ".");
    // In 64 bits, so an end near the top of the range plus grace does not wrap around.
    if (m_end != 0 && static_cast<std::uint64_t>(now) > static_cast<std::uint64_t>(m_end) + m_grace)
        return ZORRetVal(-1, "Validity expired on " + ZORTime::timeToString(m_end) + ".");
    return ZORRetVal(0, "True.");
}

ZORRetVal ZORValidityPeriod::liesWithin(const ZORValidityPeriod& other) const {
    // Containment is inclusive, so equal bounds count as within; unset bounds compare as 0.
    if (other.m_begin <= m_begin && m_end <= other.m_end)
        return ZORRetVal(0, "True.");
    return ZORRetVal(-1, "False.");
}

std::string ZORValidityPeriod::toString(ZORMoment begin, ZORMoment end) {
    // Each bound is written in local time with its own offset, so the two offsets can differ
    // across a daylight-saving change.
    return ZORTime::toIsoTimeString(begin) + " - " + ZORTime::toIsoTimeString(end);
}

std::string ZORValidityPeriod::toString() const {
    return toString(m_begin, m_end);
}

} // namespace Hux::Tools
