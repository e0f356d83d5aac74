/*
 * Tests the command-line layer: a getopt-style option parser, a reader that turns the argument
 * vector into an Options value while blanking passwords in place, display detection from
 * environment variables, parsing of local and zoned times, and process hardening against core
 * dumps. Arguments owns writable strings and hands out raw pointers to them. parseAll drives a
 * parser to its end and renders each result as text, so whole cases compare as single strings.
 * Tests that change DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or TZ put the old values back at
 * their end. The core-dump test forks, so limit changes stay in the child.
 */
#include "app/KDMVozururarOptionParser.h"
#include "app/KDMVozururarCmdLine.h"
#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarProcess.h"

#include <QDateTime>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Hux::KDMVozururar::KDMVozururarCmdLine;
using Hux::KDMVozururar::KDMVozururarLocalTime;
using Hux::KDMVozururar::KDMVozururarOptionParser;
using Hux::KDMVozururar::KDMVozururarProcess;

namespace {

// An argument vector whose strings the parser may overwrite.
struct Arguments {
    // The pointers point into this object's own strings, so strings must not grow or be replaced
    // after construction, or the pointers would dangle.
    explicit Arguments(std::vector<std::string> values) : strings(std::move(values)) {
        for (std::string& s : strings)
            pointers.push_back(s.data());
    }
    std::vector<std::string> strings;
    // Same order as strings and with no trailing null pointer; callers pass its size as the
    // argument count.
    std::vector<char*> pointers;
};

// "o" for an option without argument, "o=arg" with one, "?" for a complaint.
std::string parseAll(Arguments& args, std::string* errors = nullptr, int* index = nullptr) {
    std::ostringstream err;
    // A letter followed by a colon takes an argument; all other letters are flags.
    KDMVozururarOptionParser parser(static_cast<int>(args.pointers.size()), args.pointers.data(),
                                    "m:d:i:o:s:e:v:k:p:a:c:tlnwhxur", err);
    std::string seen;
    for (int c = parser.next(); c != -1; c = parser.next()) {
        // For example, {"prog", "-dfile", "-v3"} renders as "d=file v=3 ".
        seen += static_cast<char>(c);
        // Flags and complaints have an empty argument, so an explicitly empty argument would
        // render like a flag.
        if (!parser.argument().empty())
            seen += "=" + parser.argument();
        seen += " ";
    }
    if (errors)
        *errors = err.str();
    if (index)
        *index = parser.index();
    return seen;
}

TEST(KDMVozururarOptionParser, ClassicGetoptSemantics) {
    // Each case gives the argument vector, the expected rendering, the final index and the exact
    // complaint text. "--" is consumed (index 2), while a lone "-" is not an option and stops
    // scanning at index 1.
    struct Case {
        std::vector<std::string> argv;
        std::string seen;
        int index;
        std::string errors;
    } cases[] = {
        {{"prog", "-d", "file", "-tl"}, "d=file t l ", 4, ""},
        {{"prog", "-dfile", "-v3"}, "d=file v=3 ", 3, ""},
        {{"prog", "-tdfile"}, "t d=file ", 2, ""},
        // Stops at the first argument that is not an option: no reordering.
        {{"prog", "-d", "f", "extra", "-i", "x"}, "d=f ", 3, ""},
        {{"prog", "--", "-t"}, "", 2, ""},
        {{"prog", "-", "-t"}, "", 1, ""},
        // An option's argument may itself begin with a dash.
        {{"prog", "-a", "-t"}, "a=-t ", 3, ""},
        {{"prog", "-q", "-n"}, "? n ", 3, "prog: illegal option -- q\n"},
        {{"prog", "-n", "-d"}, "n ? ", 3, "prog: option requires an argument -- d\n"},
        {{"prog", "-t:"}, "t ? ", 2, "prog: illegal option -- :\n"},
    };
    for (Case& c : cases) {
        Arguments args(c.argv);
        std::string errors;
        int index = 0;
        // argv[1] is attached to each failure to identify the case.
        EXPECT_EQ(parseAll(args, &errors, &index), c.seen) << c.argv[1];
        EXPECT_EQ(index, c.index) << c.argv[1];
        EXPECT_EQ(errors, c.errors) << c.argv[1];
    }
}

// blankArgument overwrites the current argument inside the caller's vector. "secret" becomes "x"
// followed by NULs, and in the attached form "-msecond" only the part after "-m" is replaced.
TEST(KDMVozururarOptionParser, BlanksPasswordsInTheArgumentVector) {
    Arguments args({"prog", "-p", "secret", "-msecond", "-d", "file"});
    std::ostringstream err;
    KDMVozururarOptionParser parser(6, args.pointers.data(), "m:d:p:", err);
    std::vector<std::string> values;
    for (int c = parser.next(); c != -1; c = parser.next()) {
        // Copied before blanking, so the parsed values keep the original text.
        values.push_back(parser.argument());
        if (c == 'p' || c == 'm')
            parser.blankArgument();
    }
    EXPECT_EQ(values, (std::vector<std::string>{"secret", "second", "file"}));
    EXPECT_STREQ(args.pointers[2], "x");
    EXPECT_STREQ(args.pointers[3], "-mx");
    // Six bytes is the length of "secret"; every byte after the 'x' must be zero, so the old
    // length cannot be read back.
    EXPECT_EQ(std::memcmp(args.strings[2].data(), "x\0\0\0\0\0", 6), 0) << "no trace of the length";
    EXPECT_STREQ(args.pointers[5], "file");
}

TEST(KDMVozururarCmdLine, ReadsWholeValuesAndBlanksPasswordsEvenAfterAnError) {
    Arguments good({"prog", "-d", "f.dcpdig", "-v", "3", "-c", "12", "-s", "2030-01-01T10:00:00+01:00", "-p",
                    "secret", "-tw"});
    std::ostringstream errors;
    const KDMVozururarCmdLine::Options o = KDMVozururarCmdLine::readOptions(
        static_cast<int>(good.pointers.size()), good.pointers.data(), errors);
    EXPECT_FALSE(o.exitCode.has_value()) << errors.str();
    EXPECT_EQ(o.digest, "f.dcpdig");
    EXPECT_EQ(o.days, 3);
    EXPECT_EQ(o.channel, 12);
    // 10:00 at +01:00 is 09:00 UTC, which is 1893488400 seconds.
    EXPECT_EQ(o.start, 1893488400u) << "2030-01-01T09:00:00Z";
    EXPECT_EQ(o.signerPassword, "secret");
    EXPECT_TRUE(o.interOp && o.showPassword);
    // Element 10 held the -p value "secret".
    EXPECT_EQ(std::strcmp(good.pointers[10], "x"), 0);

    // A refused value or a stray word ends the command line, but never before the passwords are blanked.
    for (std::vector<std::string> argv :
         {std::vector<std::string>{"prog", "-v", "8x", "-p", "secret", "-m", "own"},
          std::vector<std::string>{"prog", "-d", "f", "stray", "-p", "secret", "more", "-mown"}}) {
        // The first vector fails on the value "8x" for -v, the second on the stray word "stray".
        // Both still hold -p and -m values later on, which must be blanked anyway.
        Arguments bad(argv);
        std::ostringstream refused;
        const auto result = KDMVozururarCmdLine::readOptions(static_cast<int>(bad.pointers.size()),
                                                             bad.pointers.data(), refused);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_FALSE(refused.str().empty());
        for (const char* p : bad.pointers) {
            // "own" also covers the attached form "-mown".
            EXPECT_EQ(std::string(p).find("secret"), std::string::npos) << argv[1];
            EXPECT_EQ(std::string(p).find("own"), std::string::npos) << argv[1];
        }
    }
}

TEST(KDMVozururarProcess, KnowsWhenAWindowCanBeShown) {
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
    // QT_QPA_PLATFORM decides which variable matters. "xcb" needs DISPLAY and "wayland" needs
    // WAYLAND_DISPLAY. A ';' list succeeds if any entry does. Text after ':' does not change the
    // outcome. "offscreen" needs neither.
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        bool expected;
    } cases[] = {
        {"", "", "", false},
        {":0", "", "", true},
        {"", "wayland-0", "", true},
        {"", "", "offscreen", true},
        {"", "", "xcb", false},
        {"", ":0", "xcb", false},
        {":0", "", "wayland", false},
        {":0", "", "wayland;xcb", true},
        {"", "", "xcb:fontengine=freetype", false},
    };
    for (const Case& c : cases) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        qputenv("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(KDMVozururarProcess::hasDisplay(), c.expected)
            << c.display << "|" << c.wayland << "|" << c.platform;
    }
    qputenv("DISPLAY", saved[0]);
    qputenv("WAYLAND_DISPLAY", saved[1]);
    qputenv("QT_QPA_PLATFORM", saved[2]);
}

TEST(KDMVozururarLocalTime, ReadsTheDocumentedLocalForm) {
    // Expected moments come from QDateTime, so they follow whatever zone the test process has.
    const auto local = [](int y, int mo, int d, int h, int mi, int s) {
        return static_cast<Hux::ZORMoment>(
            QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch());
    };
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return static_cast<Hux::ZORMoment>(
            QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch());
    };
    // A code of -1 marks malformed text; hours, minutes and seconds need two digits, and an offset
    // needs a colon and must be below 24 hours.
    struct Case {
        const char* text;
        int code;
        Hux::ZORMoment moment;
    } cases[] = {
        {"2031-03-01", 0, local(2031, 3, 1, 0, 0, 0)},
        {"2031-03-01T10", 0, local(2031, 3, 1, 10, 0, 0)},
        {"2031-03-01T10:30", 0, local(2031, 3, 1, 10, 30, 0)},
        {"2031-03-01T10:30:15", 0, local(2031, 3, 1, 10, 30, 15)},
        {"2031-3-1", -1, 0},
        {"2031-03-01T1", -1, 0},
        // A zone given with the time, as the help's example writes it, is that zone's time.
        {"2031-03-01T10:30:15Z", 0, utc(2031, 3, 1, 10, 30, 15)},
        {"2031-03-01T10:30:15+02:00", 0, utc(2031, 3, 1, 8, 30, 15)},
        {"2031-03-01T10:30-01:30", 0, utc(2031, 3, 1, 12, 0, 0)},
        {"2031-03-01Z", -1, 0},
        {"2031-03-01T10:30:15+24:00", -1, 0},
        {"2031-03-01T10:30:15+0200", -1, 0},
        {"2031-02-30", -1, 0},
        {"2031-03-01T24", -1, 0},
        {"", -1, 0},
        {"1969-12-31", KDMVozururarLocalTime::s_codeOutOfRange, 0},
        {"2200-01-01", KDMVozururarLocalTime::s_codeOutOfRange, 0},
    };
    for (const Case& c : cases) {
        Hux::ZORMoment moment = 0;
        const Hux::ZORRetVal result = KDMVozururarLocalTime::parse(c.text, &moment);
        EXPECT_EQ(result.getCode(), c.code) << c.text << ": " << result.getMessage();
        // The moment is only compared for accepted text.
        if (c.code == 0) {
            EXPECT_EQ(moment, c.moment) << c.text;
        }
    }
    // Out-of-range text is reported even with no place to store the result.
    EXPECT_NE(KDMVozururarLocalTime::parse("2200-01-01", nullptr).getMessage().find("a KDM can hold"),
              std::string::npos);
    Hux::ZORMoment end = 0;
    // 4000000000 plus 3650 days of 86400 s is 4315360000 seconds, which the call must refuse.
    EXPECT_TRUE(KDMVozururarLocalTime::addDays(4000000000u, 3650, &end).isError());
}

TEST(KDMVozururarLocalTime, TimeThatADaylightSavingChangeSkipsIsNamedAsSuch) {
    // Copied now, because the setenv below may invalidate the pointer getenv returned.
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    // Central European rules without the zone database: the clocks go from 02:00 to 03:00 on the last
    // Sunday of March (2031-03-30).
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();

    Hux::ZORMoment moment = 0;
    // Under these rules, 02:30 on 2031-03-30 never occurs on a local clock.
    const Hux::ZORRetVal skipped = KDMVozururarLocalTime::parse("2031-03-30T02:30", &moment);
    EXPECT_EQ(skipped.getCode(), KDMVozururarLocalTime::s_codeNotLocalTime) << skipped.getMessage();
    EXPECT_TRUE(KDMVozururarLocalTime::parse("2031-03-30T03:30", &moment).isOk());
    // 03:30 CEST is UTC+2, so 01:30 UTC.
    EXPECT_EQ(moment, 1932600600u) << "2031-03-30T01:30:00Z";

    // The command line gives that reason with the option, not the form it already has.
    Arguments arguments({"prog", "-d", "f.dcpdig", "-s", "2031-03-30T02:30", "-e", "2031-04-02"});
    std::ostringstream errors;
    const KDMVozururarCmdLine::Options o = KDMVozururarCmdLine::readOptions(
        static_cast<int>(arguments.pointers.size()), arguments.pointers.data(), errors);
    EXPECT_EQ(o.exitCode, 1);
    // The option letter and the raw value come first, followed by the parser's own message
    // unchanged.
    EXPECT_EQ(errors.str(),
              "Invalid value \"2031-03-30T02:30\" for option -s: Time \"2031-03-30T02:30\" does "
              "not exist in local time: a daylight-saving change skips it.\n");

    // tzset makes the C library reread TZ after it is restored.
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Started in a child, so that this test binary keeps its own limits: no core file can be written and
// the process cannot be dumped or attached to by other processes of the user.
TEST(KDMVozururarProcess, SecretsCannotLeaveThroughACoreDump) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is raised first, so passing depends on protectSecrets lowering it again.
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        KDMVozururarProcess::protectSecrets();
        rlimit core{};
        // Both the soft and the hard core limit must be zero, and PR_GET_DUMPABLE must report 0.
        const bool noCore = ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
        ::_exit(noCore && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal or abnormal end of the child fails here rather than being read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
