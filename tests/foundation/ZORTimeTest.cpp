// Runs with TZ="CET-1CEST,M3.5.0,M10.5.0/3": one hour east, two in summer.
#include "foundation/ZORTime.h"
#include "foundation/ZORContentKey.h"
#include "foundation/ZORValidityPeriod.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using Hux::ZORMoment;
using Hux::ZORTime;
using Hux::Tools::ZORContentKey;
using Hux::Tools::ZORValidityPeriod;

namespace {

// Parses through the output pointer and fails the test on any nonzero code, naming the text and
// its message; after a failure the moment returned stays 0.
ZORMoment parsed(const std::string& text) {
    ZORMoment moment = 0;
    const Hux::ZORRetVal r = ZORTime::parseIsoTime(text, &moment);
    EXPECT_EQ(r.getCode(), 0) << text << ": " << r.getMessage();
    return moment;
}

// Sets TZ for one scope and puts back the earlier value when the scope ends; tzset follows each
// setenv so that local-time conversions see the new zone at once.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_old(std::getenv("TZ") ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

const ZORMoment july24at10utc = 1343124000;

} // namespace

TEST(ZORTime, ParsesOffsetsAndSeparators) {
    // All five name one instant. Text with no offset counts as UTC, not local time. 12:00+02:00
    // and 05:30-04:30 both work out to 10:00Z. Dots may separate the clock fields, and the .250
    // fraction is dropped.
    const char* same[] = {"2012-07-24T10:00:00Z", "2012-07-24T10:00:00", "2012-07-24T12:00:00+02:00",
                          "2012-07-24T05:30:00-04:30", "2012-07-24T10.00.00.250+00:00"};
    for (const char* text : same)
        EXPECT_EQ(parsed(text), july24at10utc) << text;
}

TEST(ZORTime, RefusesTextThatIsNotIso8601) {
    // Each case breaks one rule: a space or lowercase separator, a one-digit month, an offset
    // without a colon, empty text, month 13, a day the month lacks, or hour 24.
    const char* bad[] = {
        "2012-07-24 10:00:00", "2012-07-24t10:00:00", "2012-7-24T10:00:00", "2012-07-24T10:00:00+0200", "",
        "2012-13-01T10:00:00", "2012-02-30T10:00:00", "2012-07-24T24:00:00"};
    for (const char* text : bad) {
        // 42 is a marker: a failed parse must leave the output untouched.
        ZORMoment moment = 42;
        const Hux::ZORRetVal r = ZORTime::parseIsoTime(text, &moment);
        EXPECT_EQ(r.getCode(), -1) << text;
        EXPECT_EQ(r.getMessage(), std::string("Time \"") + text + "\" is invalid or not well-formed.");
        EXPECT_EQ(moment, 42u) << "nothing stored for " << text;
    }
}

// Moments are seconds since the epoch held in 32 unsigned bits. So one second before the epoch and
// one past 0xFFFFFFFF are refused, while 0xFFFFFFFF itself is stored.
TEST(ZORTime, RefusesMomentsOutsideTheStorableRange) {
    EXPECT_TRUE(ZORTime::parseIsoTime("1969-12-31T23:59:59Z").isError());
    EXPECT_TRUE(ZORTime::parseIsoTime("2106-02-07T06:28:16Z").isError());
    EXPECT_EQ(parsed("2106-02-07T06:28:15Z"), 0xFFFFFFFFu);
}

TEST(ZORTime, ValidatesWithoutStoring) {
    // Without an output pointer the call only validates, and it reports success as "True.".
    const Hux::ZORRetVal r = ZORTime::parseIsoTime("2012-07-24T10:00:00Z");
    EXPECT_EQ(r.getCode(), 0);
    EXPECT_EQ(r.getMessage(), "True.");
}

// The offset comes from each moment, not from the current date. Consecutive seconds around each
// change show the skipped hour in spring and the repeated hour in autumn. The two 02:00 readings
// differ only by offset, and each still parses back to its own moment.
TEST(ZORTime, IsoTextCarriesTheOffsetOfTheMomentItselfAcrossDaylightSaving) {
    struct Case {
        ZORMoment moment;
        const char* text;
    } cases[] = {
        {1326628800, "2012-01-15T13:00:00+01:00"}, {july24at10utc, "2012-07-24T12:00:00+02:00"},
        {1711846799, "2024-03-31T01:59:59+01:00"}, {1711846800, "2024-03-31T03:00:00+02:00"},
        {1729990799, "2024-10-27T02:59:59+02:00"}, {1729990800, "2024-10-27T02:00:00+01:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZORTime::toIsoTimeString(c.moment), c.text);
        EXPECT_EQ(parsed(c.text), c.moment) << "round trip of " << c.text;
    }
}

TEST(ZORTime, OffsetsWestAndHalfHours) {
    {
        // POSIX zones count hours west of UTC as positive, so "3:30" turns 10:00Z into 06:30 at
        // -03:30, and "-5:30" yields +05:30.
        ZoneGuard zone("<-0330>3:30");
        EXPECT_EQ(ZORTime::timeZoneOffset(july24at10utc), "-03:30");
        EXPECT_EQ(ZORTime::toIsoTimeString(july24at10utc), "2012-07-24T06:30:00-03:30");
    }
    {
        ZoneGuard zone("<+0530>-5:30");
        EXPECT_EQ(ZORTime::localTimeZoneOffset(), "+05:30");
    }
    {
        ZoneGuard zone("UTC0");
        EXPECT_EQ(ZORTime::timeZoneOffset(july24at10utc), "+00:00");
    }
}

TEST(ZORTime, AddDaysKeepsLocalClockTimeAcrossTheChange) {
    const ZORMoment saturdayNoon = 1711796400; // 2024-03-30 12:00 CET
    const ZORMoment sundayNoon = ZORTime::addDays(saturdayNoon, 1);
    // Adding a day moves the local date and keeps 12:00 local time. Across the spring change that
    // is 23 × 3600 = 82800 seconds, not 86400, and subtracting a day lands back exactly.
    EXPECT_EQ(sundayNoon - saturdayNoon, 23u * 3600);
    EXPECT_EQ(ZORTime::toIsoTimeString(sundayNoon), "2024-03-31T12:00:00+02:00");
    EXPECT_EQ(ZORTime::addDays(sundayNoon, -1), saturdayNoon);
}

TEST(ZORTime, ReadableLocalForm) {
    // The local readable form has no offset: 10:00Z reads 12:00 under summer time.
    EXPECT_EQ(ZORTime::timeToString(july24at10utc), "Tue Jul 24 12:00:00 2012");
}

TEST(ZORValidityPeriod, SetPeriodChecks) {
    // Both bounds at zero means no period, and that counts as valid.
    ZORValidityPeriod period(0, 0);
    EXPECT_TRUE(period.isValid().isOk());
    struct Case {
        ZORMoment begin, end;
        const char* error;
    } cases[] = {{100, 0, "Either both or no validity dates must be set."},
                 {0, 100, "Either both or no validity dates must be set."},
                 {200, 100, "End of validity period must lie after beginning of validity period."},
                 {100, 100, nullptr}};
    for (const Case& c : cases) {
        ZORValidityPeriod p(0, 0);
        // Accepted pairs must not throw. Refused ones must throw the exact message and leave the
        // begin bound at 0.
        if (!c.error) {
            EXPECT_NO_THROW(p.setPeriod(c.begin, c.end));
            continue;
        }
        try {
            p.setPeriod(c.begin, c.end);
            ADD_FAILURE() << c.begin << " " << c.end;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(p.getBegin(), 0u) << "unchanged";
        }
    }
}

TEST(ZORValidityPeriod, IsValidNamesTheBound) {
    const ZORMoment now = ZORTime::currentTime();
    const ZORValidityPeriod expired(now - 3600, now - 60);
    EXPECT_EQ(expired.isValid().getMessage(), "Validity expired on " + ZORTime::timeToString(now - 60) + ".");
    const ZORValidityPeriod future(now + 86400, now + 2 * 86400);
    EXPECT_EQ(future.isValid().getMessage(),
              "Validity period only begins on " + ZORTime::timeToString(now + 86400) + ".");
    // A grace of 120 seconds moves the effective end from now-60 to now+60, so the period is valid
    // again.
    ZORValidityPeriod graced(now - 3600, now - 60);
    graced.setGrace(120);
    EXPECT_TRUE(graced.isValid().isOk());
    // In 32 bits 0xFFFFFFFF + 3600 would wrap to 3599, a moment long past; the grace must not make
    // this period look expired.
    ZORValidityPeriod topOfRange(now - 60, 0xFFFFFFFFu);
    topOfRange.setGrace(3600);
    EXPECT_TRUE(topOfRange.isValid().isOk()) << "end plus grace must not wrap";
}

TEST(ZORValidityPeriod, LiesWithinAndDuration) {
    const ZORValidityPeriod outer(1000, 2000);
    // Equal bounds count as lying within; starting one second earlier does not.
    EXPECT_EQ(ZORValidityPeriod(1000, 2000).liesWithin(outer).getCode(), 0);
    const Hux::ZORRetVal r = ZORValidityPeriod(999, 2000).liesWithin(outer);
    EXPECT_EQ(r.getCode(), -1);
    EXPECT_EQ(r.getMessage(), "False.");

    // 23:00 to 01:00 local time on the next day.
    const ZORValidityPeriod night(parsed("2012-07-24T23:00:00+02:00"), parsed("2012-07-25T01:00:00+02:00"));
    // Two hours give 7200 seconds, with days 1 and hours 2; the -1 starting values show that both
    // outputs get written.
    int days = -1, hours = -1;
    EXPECT_EQ(night.getDuration(&days, &hours), 7200.0);
    EXPECT_EQ(days, 1);
    EXPECT_EQ(hours, 2);
    EXPECT_EQ(night.toString(), "2012-07-24T23:00:00+02:00 - 2012-07-25T01:00:00+02:00");
}

TEST(ZORContentKey, OwnsItsBytes) {
    ZORContentKey key("id", "00112233445566778899aabbccddeeff", "MDIK");
    EXPECT_EQ(key.getKeyLength(), 16u);
    // A copy owns separate bytes: a different pointer with equal contents, and setting the copy's
    // key leaves the original unchanged.
    ZORContentKey copy(key);
    EXPECT_NE(copy.getKey(), key.getKey());
    EXPECT_EQ(std::vector<unsigned char>(copy.getKey(), copy.getKey() + 16),
              std::vector<unsigned char>(key.getKey(), key.getKey() + 16));
    const unsigned char other[16] = {0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    copy.setKey(other, 16);
    EXPECT_EQ(copy.getKeyHex(), "ff0102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(key.getKeyHex(), "00112233445566778899aabbccddeeff");
    copy = copy; // self-assignment keeps the key
    EXPECT_EQ(copy.getKey()[0], 0xff);
    std::vector<ZORContentKey> keys(3, key);
    keys.push_back(copy);
    EXPECT_EQ(keys.back().getKeyType(), "MDIK");
    // A default key has no bytes, yet its end still lies after its begin.
    const ZORContentKey empty;
    EXPECT_EQ(empty.getKeyLength(), 0u);
    EXPECT_GT(empty.getEnd(), empty.getBegin());
}
