/*
 * Checks the small foundation types together: a ZORRetVal's code alone decides success, exceptions
 * keep their text when caught as std::exception and after assignment, throwError writes its
 * message to standard error before throwing, and the rational rate texts and image dimensions
 * compare and multiply as expected.
 */
#include "foundation/ZORRetVal.h"
#include "foundation/ZORException.h"
#include "foundation/ZORRational.h"

#include <gtest/gtest.h>

using Hux::ZORRetVal;

TEST(ZORRetVal, DefaultIsPlaceholderSuccessWithEmptyTexts) {
    const ZORRetVal r;
    EXPECT_EQ(r.getCode(), 0);
    EXPECT_EQ(r.getMessage(), "");
    EXPECT_EQ(r.getDetail(), "");
    EXPECT_TRUE(r.isOk());
    EXPECT_FALSE(r.isError());
}

TEST(ZORRetVal, CodesDecideOkAndErrorNotMessages) {
    struct Case {
        int code;
        bool ok;
        bool equalsZero;
    } cases[] = {{0, true, true}, {1, true, false}, {3, true, false}, {-1, false, false}, {-2, false, false}};
    for (const Case& c : cases) {
        const ZORRetVal r(c.code, "True.");
        EXPECT_EQ(r.isOk(), c.ok) << c.code;
        EXPECT_EQ(r.isError(), !c.ok) << c.code;
        EXPECT_EQ(r == 0, c.equalsZero) << c.code;
    }
}

TEST(ZORException, DerivedExceptionsCaughtAsStandardKeepTheirText) {
    try {
        throw Hux::ZORDecryptionException("no password");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "no password");
    }
    EXPECT_STREQ(Hux::ZORException("").what(), "");
    Hux::ZORException a("a");
    a = Hux::ZORException("b");
    EXPECT_STREQ(a.what(), "b");
}

TEST(ZORException, ThrowErrorWritesToStandardErrorFirst) {
    // Capture starts before the throw, so the line written ahead of the exception is caught with
    // its added newline.
    testing::internal::CaptureStderr();
    EXPECT_THROW(Hux::throwError("It failed."), Hux::ZORException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "It failed.\n");
}

TEST(ZORRational, TextsAndDimensions) {
    EXPECT_EQ(std::string(Hux::Rate30000_1001), "30000/1001");
    EXPECT_EQ(std::string(Hux::Rate48000), "48000/1");
    EXPECT_EQ(std::string(Hux::Rate24000_1001), "24000/1001");
    const Hux::ZORImageComponentDims dci(2048, 1080);
    // 2048 × 1080 = 2211840.
    EXPECT_EQ(dci.area(), 2211840u);
    EXPECT_NE(dci, Hux::ZORImageComponentDims(1998, 1080));
    EXPECT_EQ(dci, Hux::ZORImageComponentDims(2048, 1080));
    // 65536 × 65536 is 2^32, which the test expects area to give as 0.
    EXPECT_EQ(Hux::ZORImageComponentDims(65536, 65536).area(), 0u);
}
