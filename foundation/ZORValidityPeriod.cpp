#include "foundation/ZORValidityPeriod.h"

#include "foundation/ZORException.h"

#include <QDateTime>

namespace Hux::Tools {

ZORValidityPeriod::ZORValidityPeriod(int days) {
    setPeriodFromNow(days);
}

ZORValidityPeriod::ZORValidityPeriod(ZORMoment begin, ZORMoment end) {
    setPeriod(begin, end);
}

void ZORValidityPeriod::setPeriod(ZORMoment begin, ZORMoment end) {
    if ((begin == 0) != (end == 0))
        throwError("Either both or no validity dates must be set.");
    if (end < begin)
        throwError("End of validity period must lie after beginning of validity period.");
    m_begin = begin;
    m_end = end;
}

void ZORValidityPeriod::setPeriodFromNow(int days) {
    const ZORMoment now = ZORTime::currentTime();
    m_begin = now;
    m_end = ZORTime::addDays(now, days);
}

double ZORValidityPeriod::getDuration(int* days, int* hours) const {
    const QDateTime begin = QDateTime::fromSecsSinceEpoch(m_begin, Qt::LocalTime);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(m_end, Qt::LocalTime);
    const qint64 seconds = begin.secsTo(end);
    if (days)
        *days = static_cast<int>(begin.daysTo(end));
    if (hours)
        *hours = static_cast<int>((seconds % 86400) / 3600);
    return static_cast<double>(seconds);
}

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
    if (other.m_begin <= m_begin && m_end <= other.m_end)
        return ZORRetVal(0, "True.");
    return ZORRetVal(-1, "False.");
}

std::string ZORValidityPeriod::toString(ZORMoment begin, ZORMoment end) {
    return ZORTime::toIsoTimeString(begin) + " - " + ZORTime::toIsoTimeString(end);
}

std::string ZORValidityPeriod::toString() const {
    return toString(m_begin, m_end);
}

} // namespace Hux::Tools
