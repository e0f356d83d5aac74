#include "security/DCSLibManager.h"

#include <gtest/gtest.h>
#include <string>
#include <xmlsec/xmlsec.h>

#include <xmlsec/transforms.h>

using ZAzuvUdi::DCSLibManager;

namespace {

// Whether xmlsec's OpenSSL back end is started: only then is its RSA-SHA256 signature registered.
bool xmlSecWorks() {
    return xmlSecTransformIdListFindByHref(xmlSecTransformIdsGet(),
                                           BAD_CAST "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                                           xmlSecTransformUsageAny) != xmlSecTransformIdUnknown;
}

} // namespace

TEST(DCSLibManager, CountsNestedStartsAndStopsOnlyAtTheLast) {
    ASSERT_EQ(DCSLibManager::getUseCount(), 0);
    DCSLibManager::init();
    DCSLibManager::init();
    DCSLibManager::shutdown();
    EXPECT_EQ(DCSLibManager::getUseCount(), 1);
    EXPECT_TRUE(xmlSecWorks());
    DCSLibManager::shutdown();
    EXPECT_EQ(DCSLibManager::getUseCount(), 0);
    EXPECT_FALSE(xmlSecWorks());

    // A stray shutdown must not push the count below zero and so disable later start-ups.
    DCSLibManager::shutdown();
    EXPECT_EQ(DCSLibManager::getUseCount(), 0);
}

TEST(DCSLibManager, StartsAgainAfterAFullStop) {
    for (int round = 0; round < 3; ++round) {
        DCSLibManager::Scope libraries;
        EXPECT_EQ(DCSLibManager::getUseCount(), 1);
        EXPECT_TRUE(xmlSecWorks()) << "round " << round;
    }
    EXPECT_EQ(DCSLibManager::getUseCount(), 0);
}

TEST(DCSLibManager, RefusesAnIncompatibleXmlSecAndCanStartLater) {
    ASSERT_EQ(DCSLibManager::getUseCount(), 0);
    DCSLibManager::setRequiredXmlSecVersion(1, 99, 0);
    try {
        DCSLibManager::init();
        ADD_FAILURE() << "init accepted an incompatible xmlsec";
        DCSLibManager::shutdown();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Xmlsec library version is not compatible.");
    }
    EXPECT_EQ(DCSLibManager::getUseCount(), 0);

    DCSLibManager::setRequiredXmlSecVersion(1, 2, 11);
    DCSLibManager::init();
    EXPECT_EQ(DCSLibManager::getUseCount(), 1);
    EXPECT_TRUE(xmlSecWorks());
    DCSLibManager::shutdown();
}
