#include "security/DCSCipher.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using ZAzuvUdi::DCSCipher;

namespace {

const std::string s_key = "5e0c7a19d2b84f63a01e9c7d44b2f8e6310a5dc97b28e4f6c05d3a1b96e7f204";

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// Expected values made once with the OpenSSL command line, independent of this code:
//   pad(){ t="$1EOF"; n=$(( (16 - ${#t} % 16) % 16 )); printf '%s%*s' "$t" $n ''; }
//   pad "<text>" | openssl enc -aes-256-ecb -nopad -K <key> | od -An -v -tx1 | tr -d ' \n'
// The extended key of "0123456789" is built the same way: append its reverse until 64 long, cut to 64.
TEST(DCSCipher, KnownAnswers) {
    struct Case {
        std::string text, key;
        bool extend;
        std::string cipher;
    } cases[] = {
        {"", s_key, false, "7cbc847e2571736927e43e80f804525b"},
        {"abcdefghijklm", s_key, false, "ee06f1410d4fb16109ae1dcd77e56d65"},
        {"hello", "0123456789", true, "ee9c30e34318c46f43835e633e7cece5"},
        {"hello", "0123456789987654321001234567899876543210012345678998765432100123", false,
         "ee9c30e34318c46f43835e633e7cece5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DCSCipher::aesEncrypt(c.text, c.key, c.extend), c.cipher) << c.text << " / " << c.key;
        EXPECT_EQ(DCSCipher::aesDecrypt(c.cipher, c.key, c.extend), c.text) << c.text;
    }
    // Key letters in either case give the same key.
    std::string upper = s_key;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(DCSCipher::aesEncrypt("", upper, false), "7cbc847e2571736927e43e80f804525b");
}

TEST(DCSCipher, OutputLengthFollowsFramedBlocks) {
    for (const auto& [length, digits] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 32}, {12, 32}, {13, 32}, {14, 64}, {29, 64}, {30, 96}}) {
        const std::string cipher = DCSCipher::aesEncrypt(std::string(length, 'x'), s_key, false);
        EXPECT_EQ(cipher.size(), digits) << length;
        EXPECT_TRUE(isLowerHex(cipher));
    }
}

TEST(DCSCipher, RoundTripRemovesOnlyItsOwnTrailer) {
    for (const std::string& text :
         {std::string("plain"), std::string("endsEOF"), std::string("EOF"), std::string("blanks   "),
          std::string("EOF   "), std::string(40, 'q'), std::string("EOFEOF  x")}) {
        EXPECT_EQ(DCSCipher::aesDecrypt(DCSCipher::aesEncrypt(text, s_key, true), s_key, true), text) << text;
    }
    // Equal blocks of plain text give equal cipher blocks: the format has no chaining.
    const std::string cipher = DCSCipher::aesEncrypt(std::string(32, 'a'), s_key, false);
    EXPECT_EQ(cipher.substr(0, 32), cipher.substr(32, 32));
}

TEST(DCSCipher, RefusalsAreEmpty) {
    const std::string tenDigits = "0123456789";
    const std::string seventy = s_key + "abcdef";
    EXPECT_EQ(DCSCipher::aesEncrypt("x", "", true), "");
    EXPECT_EQ(DCSCipher::aesEncrypt("x", "", false), "");
    EXPECT_EQ(DCSCipher::aesEncrypt("x", tenDigits, false), "");
    EXPECT_EQ(DCSCipher::aesEncrypt("x", seventy, false), "");
    EXPECT_EQ(DCSCipher::aesDecrypt("7cbc847e2571736927e43e80f804525b", tenDigits, false), "");
    // Seventy digits are cut to the first sixty-four.
    EXPECT_EQ(DCSCipher::aesEncrypt("", seventy, true), "7cbc847e2571736927e43e80f804525b");

    const std::string block = "7cbc847e2571736927e43e80f804525b";
    EXPECT_EQ(DCSCipher::aesDecrypt(block.substr(0, 31), s_key, false), "");
    EXPECT_EQ(DCSCipher::aesDecrypt(block + "0", s_key, false), "");
    EXPECT_EQ(DCSCipher::aesDecrypt("", s_key, false), "");
}

TEST(DCSCipher, ZeroByteEndsItsBlock) {
    const std::string text = std::string("ab\0cd", 5) + std::string(11, 'z') + "next";
    EXPECT_EQ(DCSCipher::aesDecrypt(DCSCipher::aesEncrypt(text, s_key, false), s_key, false), "abnext");
}

TEST(DCSCipher, GeneratedKeysAreRandomHex) {
    const std::string a = DCSCipher::generateKey(32);
    const std::string b = DCSCipher::generateKey(32);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_TRUE(isLowerHex(a));
    // Keys come from the cryptographic generator, so two in the same second still differ.
    EXPECT_NE(a, b);
    EXPECT_EQ(DCSCipher::generateKey(0), "");
    EXPECT_EQ(DCSCipher::generateKey(-3), "");
    EXPECT_EQ(DCSCipher::aesDecrypt(DCSCipher::aesEncrypt("<x/>", a, false), a, false), "<x/>");
}

TEST(DCSCipher, Base64AndMd5) {
    EXPECT_EQ(DCSCipher::encipherText("hello"), "aGVsbG8=");
    EXPECT_EQ(DCSCipher::encipherText(std::string("hi\0there", 8)), "aGk=");
    EXPECT_EQ(DCSCipher::decipherText("aGVs bG8="), "hello");

    // RFC 1321 test values.
    EXPECT_EQ(DCSCipher::md5(std::string()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(DCSCipher::md5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    const std::string withZero("a\0b", 3);
    EXPECT_NE(DCSCipher::md5(withZero), DCSCipher::md5(std::string("a")));
    unsigned char digest[16] = {0};
    DCSCipher::md5(withZero.c_str(), digest);
    // The C-string form stops at the zero byte: md5("a") = 0cc175b9c0f1b6a831c399e269772661.
    EXPECT_EQ(digest[0], 0x0c);
    EXPECT_EQ(digest[15], 0x61);
}
