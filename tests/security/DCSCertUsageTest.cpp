/*
 * Checks that DCSCertUsage names convert from text regardless of letter case but only as the exact
 * word, that both named usages survive a round trip, and that other values print as empty text.
 */
#include "security/DCSCertUsage.h"

#include <gtest/gtest.h>

using namespace ZAzuvUdi;

TEST(DCSCertUsage, TextForms) {
    const std::pair<std::string, DCSCertUsage> cases[] = {
        {"server", DCSCertUsageServer}, {"SERVER", DCSCertUsageServer}, {"Server", DCSCertUsageServer},
        {"Signer", DCSCertUsageSigner}, {" server", DCSCertUsageNone},  {"servers", DCSCertUsageNone},
        {"", DCSCertUsageNone},
    };
    for (const auto& [text, usage] : cases)
        EXPECT_EQ(getCertUsageFromString(text), usage) << '"' << text << '"';

    for (DCSCertUsage usage : {DCSCertUsageServer, DCSCertUsageSigner})
        EXPECT_EQ(getCertUsageFromString(getCertUsageString(usage)), usage);
    // 0, 3 and -1 all print as empty text, so no cast value outside the two named usages gets a
    // name.
    for (int value : {0, 3, -1})
        EXPECT_EQ(getCertUsageString(static_cast<DCSCertUsage>(value)), "") << value;
}
