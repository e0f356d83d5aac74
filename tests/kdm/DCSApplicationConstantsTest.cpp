/*
 * Checks the composed text constants against their exact values, and checks that the leaf
 * common-name filter, used as a case-insensitive wildcard, accepts only names that carry its own
 * prefix and version.
 */
#include "kdm/DCSApplicationConstants.h"

#include "foundation/ZORString.h"

#include <gtest/gtest.h>

using namespace ZAzuvUdi;

TEST(DCSApplicationConstants, ComposedTextsAreBuiltFromTheirParts) {
    EXPECT_EQ(s_strAuthor, QStringLiteral("Created with Wendelmark Kelvora KDM Vozururar+ v1.4.7"));
    EXPECT_EQ(s_strLeafCommonNameFilter, QStringLiteral("VAVIV.KELVORAKDMGEN.v14.*"));
    EXPECT_EQ(s_strSettingsFileName, QStringLiteral("settings.ini"));
    EXPECT_TRUE(s_strRevocationList.isEmpty());
    // The issuer suffix must start with a dot and be entirely upper case.
    EXPECT_TRUE(s_strCertificateIssuerSuffix.startsWith('.'));
    EXPECT_EQ(s_strCertificateIssuerSuffix, s_strCertificateIssuerSuffix.toUpper());
}

TEST(DCSApplicationConstants, LeafFilterMatchesTheOwnLeafNamesOnly) {
    // The certificate set applies the filter as a wildcard without regard to case: '.' is a dot.
    const std::string filter = s_strLeafCommonNameFilter.toStdString();
    for (const char* name :
         {"VAVIV.KELVORAKDMGEN.v14.1234", "VAVIV.KELVORAKDMGEN.v14.", "vaviv.kelvorakdmgen.V14.x"})
        EXPECT_TRUE(Hux::ZORString::wildcardMatch(std::string(name), filter, false)) << name;
    // Rejected names: dots replaced by other characters, an extra leading character, another
    // version, another prefix, and a name missing the final dot. Together these show that the dots
    // are literal and the pattern is anchored at its start.
    for (const char* name :
         {"VAVIVxKELVORAKDMGENxv14.1", "XVAVIV.KELVORAKDMGEN.v14.1", "VAVIV.KELVORAKDMGEN.v15.1",
          "CS.KELVORAKDMGEN.v14.1", "VAVIV.KELVORAKDMGEN.v14"})
        EXPECT_FALSE(Hux::ZORString::wildcardMatch(std::string(name), filter, false)) << name;
}
