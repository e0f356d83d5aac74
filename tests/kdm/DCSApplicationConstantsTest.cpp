#include "kdm/DCSApplicationConstants.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace ZAzuvUdi;

TEST(DCSApplicationConstants, ComposedTextsAreBuiltFromTheirParts) {
    EXPECT_EQ(s_strAuthor, QStringLiteral("Created with Wendelmark Kelvora KDM Vozururar+ v1.4.7"));
    EXPECT_EQ(s_strLeafCommonNameFilter, QStringLiteral("VAVIV.KELVORAKDMGEN.v14.*"));
    EXPECT_EQ(s_strSettingsFileName, QStringLiteral("settings.ini"));
    EXPECT_TRUE(s_strRevocationList.isEmpty());
    EXPECT_TRUE(s_strCertificateIssuerSuffix.startsWith('.'));
    EXPECT_EQ(s_strCertificateIssuerSuffix, s_strCertificateIssuerSuffix.toUpper());
}

TEST(DCSApplicationConstants, LeafFilterMatchesTheOwnLeafNamesOnly) {
    const QRegularExpression filter(QRegularExpression::anchoredPattern(s_strLeafCommonNameFilter));
    ASSERT_TRUE(filter.isValid());
    for (const char* name :
         {"VAVIV.KELVORAKDMGEN.v14.1234", "VAVIVxKELVORAKDMGENxv14", "VAVIV.KELVORAKDMGEN.v14."})
        EXPECT_TRUE(filter.match(QString::fromLatin1(name)).hasMatch()) << name;
    for (const char* name :
         {"XVAVIV.KELVORAKDMGEN.v14.1", "VAVIV.KELVORAKDMGEN.v15.1", "CS.KELVORAKDMGEN.v14.1"})
        EXPECT_FALSE(filter.match(QString::fromLatin1(name)).hasMatch()) << name;
}
