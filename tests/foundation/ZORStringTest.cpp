/*
 * Unit tests for the string helpers, hex conversion and UUID generation, all called as static
 * functions with fixed inputs and expected outputs. The string tests pin down case-insensitive
 * comparison, affix checks, trimming, splitting, wildcard matching and two ways of making
 * untrusted names printable: escaping them for display or replacing their control characters for
 * writing. The hex and UUID tests check lenient and strict parsing, formatting, and version-4
 * random identifiers. The last test forks the process and passes a UUID back through a pipe, so
 * this file needs POSIX.
 */
#include "foundation/ZORString.h"
#include "foundation/ZORException.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORUuid.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using Hux::ZORHex;
using Hux::ZORString;
using Hux::ZORUuid;
using Strings = std::vector<std::string>;

TEST(ZORString, CompareNoCase) {
    EXPECT_EQ(ZORString::compareNoCase("DCinemaSecurityMessage", "dcinemasecuritymessage"), 0);
    EXPECT_EQ(ZORString::compareNoCase("a", "B"), -1);
    EXPECT_EQ(ZORString::compareNoCase("b", "A"), 1);
    EXPECT_EQ(ZORString::compareNoCase("", ""), 0);
    // Both strings are built with an explicit length of 4 so the NUL stays inside them; the
    // expected 0 means the differing bytes after the NUL are not compared.
    EXPECT_EQ(ZORString::compareNoCase(std::string("ab\0x", 4), std::string("AB\0y", 4)), 0);
    // Bytes above 0x7f compare as unsigned.
    EXPECT_EQ(ZORString::compareNoCase("\xe4", "a"), 1);
}

TEST(ZORString, Affixes) {
    EXPECT_FALSE(ZORString::startsWith("ab", "abc", true));
    EXPECT_FALSE(ZORString::endsWith("ab", "abc", true));
    EXPECT_TRUE(ZORString::endsWith("file.PEM", ".pem", false));
    EXPECT_FALSE(ZORString::endsWith("file.PEM", ".pem", true));
    EXPECT_TRUE(ZORString::startsWith("Certificate", "CERT", false));
}

TEST(ZORString, Trim) {
    struct Case {
        std::string in;
        char c;
        std::string out;
    } cases[] = {
        {"  x  ", ' ', "x"},          {"\nx\n", '\n', "x"}, {"\n x \n", '\n', "x"},
        {" \nx\n ", '\n', " \nx\n "}, {"xxx", 'x', ""},     {"", ' ', ""},
    };
    // The table fixes that "\n x \n" loses its inner spaces along with the newlines, while " \nx\n
    // " is left whole because its outer characters are spaces, not the given character.
    for (const Case& c : cases)
        EXPECT_EQ(ZORString::trim(c.in, c.c), c.out) << c.in;
}

TEST(ZORString, Split) {
    // An empty input gives no elements, but a leading or trailing separator still yields an empty
    // element; passing true sorts the result.
    EXPECT_EQ(ZORString::split("", ",", false), Strings{});
    EXPECT_EQ(ZORString::split("a,b", ",", false), (Strings{"a", "b"}));
    EXPECT_EQ(ZORString::split("a,,b,", ",", false), (Strings{"a", "", "b", ""}));
    EXPECT_EQ(ZORString::split(",a", ",", false), (Strings{"", "a"}));
    EXPECT_EQ(ZORString::split("b,a", ",", true), (Strings{"a", "b"}));
}

TEST(ZORString, WildcardMatchSpansFolders) {
    // A star also matches across slashes, so "*.pem" matches a whole path; true makes the match
    // case-sensitive.
    EXPECT_TRUE(ZORString::wildcardMatch("/abs/dir/leaf.PEM", "*.pem", false));
    EXPECT_FALSE(ZORString::wildcardMatch("/abs/dir/leaf.PEM", "*.pem", true));
    EXPECT_FALSE(ZORString::wildcardMatch("/abs/dir/leaf.der", "*.pem", false));
    // A question mark takes exactly one character and a bracket set takes one of its characters,
    // while parentheses and plus signs match themselves.
    EXPECT_TRUE(ZORString::wildcardMatch("a1.crt", "a?.[cd]rt", true));
    EXPECT_FALSE(ZORString::wildcardMatch("a12.crt", "a?.crt", true));
    EXPECT_TRUE(ZORString::wildcardMatch("x(1)+.pem", "x(1)+.*", true));
}

TEST(ZORString, NamesLoseTheirControlCharacters) {
    const struct {
        std::string name;
        std::string shown;
        std::string written;
    } cases[] = {
        {"a.pem\nERROR: forged report line\nx.pem", "a.pem\\x0aERROR: forged report line\\x0ax.pem",
         "a.pem_ERROR: forged report line_x.pem"},
        {"tab\there\rcr\x7f", "tab\\x09here\\x0dcr\\x7f", "tab_here_cr_"},
        // Accents stay; C1 controls are control characters as well.
        {"Z\xc3\xbcrich \xe6\x98\xa0\xf0\x9f\x8e\xac", "Z\xc3\xbcrich \xe6\x98\xa0\xf0\x9f\x8e\xac",
         "Z\xc3\xbcrich \xe6\x98\xa0\xf0\x9f\x8e\xac"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J", "csi_2J"},
        // Bytes that are no UTF-8 (lone, cut short, overlong, surrogate) are shown as bytes.
        {"\xff.pem", "\\xff.pem", "\xff.pem"},
        {"cut\xc3", "cut\\xc3", "cut\xc3"},
        {"over\xc0\x8a", "over\\xc0\\x8a", "over\xc0\x8a"},
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80", "sur\xed\xa0\x80"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul_x"},
        // A backslash or quote is escaped too, so that a name spelling an escape never prints like the
        // name it spells, and a quoted name ends at its closing quote.
        {"back\\x0aslash.txt", "back\\\\x0aslash.txt", "back\\x0aslash.txt"},
        {"say \"hi\" \\", "say \\\"hi\\\" \\\\", "say \"hi\" \\"},
        {"", "", ""},
    };
    // printableName escapes each byte of a control character or of broken UTF-8 as \xNN, so the
    // two-byte C1 control U+009B becomes two escapes; withoutControlCharacters puts a single '_'
    // in place of the whole character and leaves invalid bytes as they are.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ZORString::printableName(c.name), c.shown);
        // The printed form, taken as a name, is another name: it must print otherwise.
        if (c.shown != c.name)
            EXPECT_NE(ZORString::printableName(c.shown), c.shown);
        EXPECT_EQ(ZORString::withoutControlCharacters(c.name, '_'), c.written);
    }
    // A widget's text is quoted by no one: its quotes and backslashes stay.
    EXPECT_EQ(ZORString::printableText(QStringLiteral("say \"hi\" \\\n")),
              QStringLiteral("say \"hi\" \\\\x0a"));
}

TEST(ZORString, NamesLoseTheirLineSeparatorsAndDirectionControls) {
    const struct {
        std::string name;
        std::string shown;
        std::string written;
    } cases[] = {
        // U+2028 and U+2029 end a line where lines are split as Unicode does.
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u2028b\\u2029c", "a_b_c"},
        // Every bidirectional control, at the edges of its ranges.
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", "\\u061c\\u200e\\u200f", "___"},
        {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u202e\\u2066\\u2069", "____"},
        // Their neighbours are ordinary characters: U+200D, U+2027, U+202F, U+2065 (unassigned), U+206A.
        {"\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        // Cut short, the bytes are no character and are shown as bytes.
        {"x\xe2\x80", "x\\xe2\\x80", "x\xe2\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ZORString::printableName(c.name), c.shown);
        if (c.shown != c.name)
            EXPECT_NE(ZORString::printableName(c.shown), c.shown);
        EXPECT_EQ(ZORString::withoutControlCharacters(c.name, '_'), c.written);
    }
}

TEST(ZORHex, Conversions) {
    // Hex digits may be in either case, and colons are skipped.
    EXPECT_EQ(ZORHex::hexToBytes("0a1B"), (std::vector<unsigned char>{0x0a, 0x1b}));
    EXPECT_EQ(ZORHex::hexToBytes("0a:1b"), (std::vector<unsigned char>{0x0a, 0x1b}));
    // With an odd count, the first digit forms a byte on its own: "abc" gives 0x0a, then 0xbc.
    EXPECT_EQ(ZORHex::hexToBytes("abc"), (std::vector<unsigned char>{0x0a, 0xbc}));
    EXPECT_TRUE(ZORHex::hexToBytes("").empty());
    const unsigned char bytes[] = {0xab, 0x01};
    EXPECT_EQ(ZORHex::bytesToHex(bytes, 2), "ab01");
    // A null buffer with a nonzero length throws rather than being read.
    EXPECT_THROW(ZORHex::bytesToHex(nullptr, 2), Hux::ZORException);
}

TEST(ZORHex, StrictFormRefusesOddLengthAndNonHex) {
    EXPECT_EQ(ZORHex::hexToBytesStrict("00ff", "Key"), (std::vector<unsigned char>{0x00, 0xff}));
    for (const char* bad : {"abc", "0a:1b", "zz"}) {
        try {
            ZORHex::hexToBytesStrict(bad, "Key");
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            // The message must name the label and quote the rejected input, for example Key "abc".
            EXPECT_NE(std::string(e.what()).find(std::string("Key \"") + bad + "\""), std::string::npos);
        }
    }
}

TEST(ZORUuid, Formats) {
    try {
        // The unformatted form must have exactly 32 characters; 31 is refused with the message
        // checked below.
        ZORUuid::formatUuidString(std::string(31, 'a'), false);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Input UUID string must have length of 32.");
    }
    // The letter case of the input is kept, the groups are 8-4-4-4-12, and passing true adds
    // braces.
    EXPECT_EQ(ZORUuid::formatUuidString("0123456789ABCDEF0123456789abcdef", true),
              "{01234567-89AB-CDEF-0123-456789abcdef}");
    const unsigned char bytes[16] = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(ZORUuid::uuidToString(bytes, false), "deadbeef-0001-0203-0405-060708090a0b");
}

TEST(ZORUuid, RandomUuidsAreVersion4WithRfcVariantAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string dashed = ZORUuid::newUuidString(true);
        ASSERT_EQ(dashed.size(), 36u);
        // Index 14 is the first digit of the third group, which holds the version; index 19 starts
        // the fourth group, whose top bits give the variant, so it must be 8, 9, a or b.
        EXPECT_EQ(dashed[14], '4');
        EXPECT_NE(std::string("89ab").find(dashed[19]), std::string::npos) << dashed;
        // Each of the 200 dashed identifiers must be new to the set.
        EXPECT_TRUE(seen.insert(dashed).second);
        const std::string plain = ZORUuid::newUuidString(false);
        ASSERT_EQ(plain.size(), 32u);
        EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

// Identifiers come from a pool: a forked child must not hand out the ones its parent will.
TEST(ZORUuid, ForkedChildDoesNotRepeatItsParentsUuids) {
    // The parent draws a UUID first, so its pool is already filled when the child inherits its
    // memory.
    ZORUuid::newUuidString(true);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes its identifier and leaves with _exit, which skips the exit handlers and
    // buffer flushing of the copied test process.
    if (child == 0) {
        const std::string uuid = ZORUuid::newUuidString(true);
        const ssize_t written = ::write(pipeEnds[1], uuid.data(), uuid.size());
        ::_exit(written == static_cast<ssize_t>(uuid.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    char fromChild[36] = {};
    // Exactly 36 bytes are expected from one read; the length is asserted only after waitpid, so
    // the child is reaped even when the read falls short.
    const ssize_t got = ::read(pipeEnds[0], fromChild, sizeof(fromChild));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 36);
    // The child's identifier must differ from the next one the parent draws from the same
    // inherited pool.
    EXPECT_NE(std::string(fromChild, 36), ZORUuid::newUuidString(true));
}
