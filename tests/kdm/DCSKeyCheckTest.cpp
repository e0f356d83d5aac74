/*
 * Tests DCSKeyCheck's two kinds of input. UUID text must pass or fail the same way in isUuid and
 * checkUuid, and uuidToBytes turns it into bytes or throws. Content key hex is checked by
 * checkContentKeyHex, whose error names the fault but never quotes the key.
 */
#include "kdm/DCSKeyCheck.h"

#include "foundation/ZORException.h"

#include <gtest/gtest.h>

using ZAzuvUdi::DCSKeyCheck;

// Only the full 32 hex digits are accepted, in either case, bare or with dashes at the 8-4-4-4-12
// places; blanks, braces or a moved dash fail.
TEST(DCSKeyCheck, AcceptsOnlyWholeUuids) {
    struct Case {
        const char* text;
        bool uuid;
    } cases[] = {
        {"0f0e0d0c-0b0a-4908-8706-050403020100", true},    {"0F0E0D0C-0B0A-4908-8706-050403020100", true},
        {"0f0e0d0c0b0a49088706050403020100", true},        {"", false},
        {"0f0e0d0c-0b0a-4908-8706-05040302010", false},    // one digit short
        {"0f0e0d0c-0b0a-4908-8706-0504030201000", false},  // one digit long
        {"0f0e0d0c-0b0a-4908-8706-05040302010g", false},   // not a hex digit
        {"0f0e0d0c0-b0a-4908-8706-050403020100", false},   // dash out of place
        {" 0f0e0d0c-0b0a-4908-8706-05040302010", false},   // blank
        {"{0f0e0d0c-0b0a-4908-8706-050403020100}", false}, // braces
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DCSKeyCheck::isUuid(c.text), c.uuid) << c.text;
        EXPECT_EQ(DCSKeyCheck::checkUuid(c.text, "Key id").isOk(), c.uuid) << c.text;
    }
    // Each two digits become one byte, in text order, so "0f0e..." yields 0x0f, 0x0e and so on.
    EXPECT_EQ(DCSKeyCheck::uuidToBytes("0f0e0d0c-0b0a-4908-8706-050403020100", "Key id"),
              (std::vector<unsigned char>{0x0f, 0x0e, 0x0d, 0x0c, 0x0b, 0x0a, 0x49, 0x08, 0x87, 0x06, 0x05,
                                          0x04, 0x03, 0x02, 0x01, 0x00}));
    // Text too short for a UUID throws rather than yielding fewer bytes.
    EXPECT_THROW(DCSKeyCheck::uuidToBytes("0f0e", "Key id"), Hux::ZORException);
}

TEST(DCSKeyCheck, ContentKeysMustBeSixteenBytesOfStrictHexAndAreNeverQuoted) {
    struct Case {
        const char* hex;
        const char* messagePart; // empty: accepted
    } cases[] = {
        {"00112233445566778899aabbccddeeff", ""},
        {"00112233445566778899AABBCCDDEEFF", ""},
        {"00112233445566778899aabbccddeef", "not valid hexadecimal text"},  // odd length
        {"00112233445566778899aabbccddeefx", "not valid hexadecimal text"}, // non-hex
        {"00112233 445566778899aabbccddeef", "not valid hexadecimal text"}, // blank inside
        {"00112233445566778899aabbccddee", "holds 15 bytes"},
        {"00112233445566778899aabbccddeeff00", "holds 17 bytes"},
    };
    for (const Case& c : cases) {
        const Hux::ZORRetVal result = DCSKeyCheck::checkContentKeyHex(c.hex, "The key");
        if (!*c.messagePart) {
            EXPECT_TRUE(result.isOk()) << c.hex << ": " << result.getMessage();
            continue;
        }
        EXPECT_TRUE(result.isError()) << c.hex;
        // Even-length hex of 30 or 34 digits is valid hex, so the error reports the byte count, 15
        // or 17, instead.
        EXPECT_NE(result.getMessage().find(c.messagePart), std::string::npos) << result.getMessage();
        // A rejected key's text must never appear in the message.
        EXPECT_EQ(result.getMessage().find(c.hex), std::string::npos)
            << "key quoted: " << result.getMessage();
    }
}
