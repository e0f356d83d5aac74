/*
 * Declares a validity period of two moments plus a grace in seconds, with checks for current
 * validity, containment and a text form.
 */
#pragma once

#include "foundation/ZORRetVal.h"
#include "foundation/ZORTime.h"

#include <string>

namespace Hux::Tools {

// A period of validity; both moments or neither are set (0 means not set).
class ZORValidityPeriod {
public:
    // By default the period starts at construction time and runs 3650 days.
    explicit ZORValidityPeriod(int days = 3650);
    ZORValidityPeriod(ZORMoment begin, ZORMoment end);
    ZORValidityPeriod(const ZORValidityPeriod&) = default;
    ZORValidityPeriod& operator=(const ZORValidityPeriod&) = default;
    virtual ~ZORValidityPeriod() = default;

    // These setters assign directly, without the both-or-none and order checks that setPeriod
    // makes.
    void setBegin(ZORMoment begin) { m_begin = begin; }
    void setEnd(ZORMoment end) { m_end = end; }
    ZORMoment getBegin() const { return m_begin; }
    ZORMoment getEnd() const { return m_end; }
    // Seconds after the end during which isValid still passes.
    void setGrace(std::uint32_t seconds) { m_grace = seconds; }
    std::uint32_t getGrace() const { return m_grace; }

    void setPeriod(ZORMoment begin, ZORMoment end);
    void setPeriodFromNow(int days);
    double getDuration(int* days = nullptr, int* hours = nullptr) const;
    ZORRetVal isValid() const;
    ZORRetVal liesWithin(const ZORValidityPeriod& other) const;
    std::string toString() const;
    static std::string toString(ZORMoment begin, ZORMoment end);

private:
    // 0 here, together with an m_end of 0, means no period is set.
    ZORMoment m_begin = 0;
    ZORMoment m_end = 0;
    std::uint32_t m_grace = 0;
};

} // namespace Hux::Tools
