/*
 * Converts between stored moments (unsigned 32-bit seconds since the epoch) and text: a local-time
 * display form, ISO 8601 with the local offset, and parsing of ISO text back to a moment.
 * Formatting takes local fields from the C library through localTm, while day arithmetic uses Qt's
 * local-time QDateTime. Parsing builds a UTC QDateTime and subtracts the offset written in the
 * text. Results that could leave the 32-bit range are clamped (currentTime, addDays) or refused
 * (parseIsoTime).
 */
#include "foundation/ZORTime.h"

#include "foundation/ZORString.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace Hux {

namespace {

// Used only by addDays, so adding days follows the local calendar and keeps the local time of day,
// even across a daylight-saving change where a day is 23 or 25 hours long.
QDateTime localOf(ZORMoment moment) {
    return QDateTime::fromSecsSinceEpoch(moment, Qt::LocalTime);
}

// The C library's conversion: a run writes several times per KDM, and Qt's local-time path reloads
// the zone for each one. Both follow TZ; whoever changes TZ calls tzset().
std::tm localTm(ZORMoment moment) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Saturates instead of wrapping: -5 gives 0, and 4294967296 gives 4294967295.
ZORMoment clampToMoment(qint64 seconds) {
    if (seconds < 0)
        return 0;
    if (seconds > std::numeric_limits<ZORMoment>::max())
        return std::numeric_limits<ZORMoment>::max();
    return static_cast<ZORMoment>(seconds);
}

// Formats an offset in seconds as sign, hours and minutes. For example, 19800 gives "+05:30"
// (19800 / 3600 = 5 and 1800 / 60 = 30), and -12600 gives "-03:30"; leftover seconds below a
// minute are dropped.
std::string formatOffset(int offsetSeconds) {
    const int absolute = std::abs(offsetSeconds);
    char text[16];
    std::snprintf(text, sizeof(text), "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', absolute / 3600,
                  (absolute % 3600) / 60);
    return text;
}

// The outside text goes through printableName, so control characters or quotes in it cannot split
// or reshape the message.
std::string invalidTimeMessage(const std::string& text) {
    return "Time \"" + ZORString::printableName(text) + "\" is invalid or not well-formed.";
}

} // namespace

bool ZORTime::fitsMoment(long long secondsSinceEpoch) {
    return secondsSinceEpoch >= 0 && secondsSinceEpoch <= std::numeric_limits<ZORMoment>::max();
}

// Produces "Www Mmm DD hh:mm:ss YYYY" in local time; the % 7 and % 12 keep the table indexes in
// range whatever the tm fields hold.
std::string ZORTime::timeToString(ZORMoment moment) {
    // English names whatever the user's locale, as Qt writes them.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = localTm(moment);
    char text[64];
    std::snprintf(text, sizeof(text), "%s %s %02d %02d:%02d:%02d %04d", days[t.tm_wday % 7],
                  months[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

ZORMoment ZORTime::currentTime() {
    return clampToMoment(QDateTime::currentSecsSinceEpoch());
}

ZORMoment ZORTime::addDays(ZORMoment moment, int days) {
    return clampToMoment(localOf(moment).addDays(days).toSecsSinceEpoch());
}

std::string ZORTime::timeZoneOffset(ZORMoment moment) {
    // tm_gmtoff is the offset east of UTC that is in force at that moment, so a moment in summer
    // gets its summer offset even when it is read in winter.
    return formatOffset(static_cast<int>(localTm(moment).tm_gmtoff));
}

std::string ZORTime::localTimeZoneOffset() {
    return timeZoneOffset(currentTime());
}

// The same local fields as timeToString but all numeric, followed by the offset that was in force
// at that moment, so the text names one instant.
std::string ZORTime::toIsoTimeString(ZORMoment moment) {
    const std::tm t = localTm(moment);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text + formatOffset(static_cast<int>(t.tm_gmtoff));
}

// Accepts "YYYY-MM-DDThh:mm:ss", where ':' or '.' may separate the time fields and fractional
// seconds are optional, then an optional "±hh:mm" or "Z"; with no suffix the time is read as UTC.
// On failure it returns -1 with a message and leaves *moment untouched; moment may be null to
// check the text only.
ZORRetVal ZORTime::parseIsoTime(const std::string& text, ZORMoment* moment) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})[:.](\\d{2})[:.](\\d{2}(?:\\.\\d+)?)"
                       "(?:(?:([+-])(\\d{2}):(\\d{2}))|(Z))?$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return ZORRetVal(-1, invalidTimeMessage(text));

    const QString secondsText = match.captured(6);
    // The fraction is dropped: "12.75" gives 12 seconds.
    const int seconds = secondsText.left(2).toInt();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), seconds);
    // A text that matches but names no real date or time is refused too: it would give a wrong moment.
    if (!date.isValid() || !time.isValid())
        return ZORRetVal(-1, invalidTimeMessage(text));
    int offset = 0;
    // Groups 7 to 9 hold a numeric offset and group 10 holds "Z"; with "Z" or no suffix the offset
    // stays 0.
    if (match.captured(10) != QLatin1String("Z") && !match.captured(7).isEmpty()) {
        const int hours = match.captured(8).toInt();
        const int minutes = match.captured(9).toInt();
        if (hours > 23 || minutes > 59)
            return ZORRetVal(-1, invalidTimeMessage(text));
        // For example, "+02:00" gives 7200, which is subtracted below, so 12:00+02:00 becomes
        // 10:00 UTC.
        offset = (hours * 3600 + minutes * 60) * (match.captured(7) == QLatin1String("+") ? 1 : -1);
    }
    const qint64 value = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset;
    // Out-of-range values are refused here, not clamped as addDays and currentTime do.
    if (!fitsMoment(value))
        return ZORRetVal(-1,
                         "Time \"" + text + "\" lies outside the range that can be stored (1970 to 2106).");
    if (moment)
        *moment = static_cast<ZORMoment>(value);
    return ZORRetVal(0, "True.");
}

} // namespace Hux
