/*
 * Checks the ownership rules of essences, reels and compositions. Every setter and copy stores its
 * own deep copy, down to the content key, so later changes to the source, or its destruction, do
 * not reach the copy. Self-assignment, and handing an object's own member back to its setter, must
 * keep the value intact. Null passed to a setter empties that slot. The helper essence() builds an
 * essence with a given id and key id around a fixed key.
 */
#include "kdm/DCSComposition.h"
#include "kdm/DCSMainEssence.h"
#include "kdm/DCSReel.h"

#include <gtest/gtest.h>

using Hux::Tools::ZORContentKey;
using namespace ZAzuvUdi;

namespace {

DCSMainEssence essence(const std::string& id, const std::string& keyId) {
    // The key lives on the stack and dies at return; the returned essence stays valid only because
    // it holds its own copy.
    ZORContentKey key(keyId, "00112233445566778899aabbccddeeff", "MDIK");
    DCSMainEssence e(&key);
    e.setUuidString(id);
    e.setAnnotationText("annotation of " + id);
    return e;
}

} // namespace

TEST(DCSMainEssence, HoldsItsOwnKeyCopy) {
    ZORContentKey key("k1", "00112233445566778899aabbccddeeff", "MDAK");
    DCSMainEssence e(&key);
    ASSERT_NE(e.getKey(), nullptr);
    // A different address shows that the essence copied the key rather than keeping the caller's
    // pointer.
    EXPECT_NE(e.getKey(), &key);
    key.setKeyId("changed");
    EXPECT_EQ(e.getKey()->getKeyId(), "k1");

    // Handing an essence its own key again must not read the released one.
    e.setKey(e.getKey());
    EXPECT_EQ(e.getKey()->getKeyId(), "k1");
    e = e;
    EXPECT_EQ(e.getKey()->getKeyId(), "k1");

    e.setKey(nullptr);
    EXPECT_EQ(e.getKey(), nullptr);
}

TEST(DCSReel, SettersStoreDistinctCopiesAndNullEmptiesTheSlot) {
    DCSReel reel;
    EXPECT_EQ(reel.getMainPicture(), nullptr);
    EXPECT_EQ(reel.getMainSound(), nullptr);
    EXPECT_EQ(reel.getMainSubtitle(), nullptr);

    {
        DCSMainEssence picture = essence("p", "kp");
        reel.setMainPicture(&picture);
        EXPECT_NE(reel.getMainPicture(), &picture);
        picture.setUuidString("changed");
    }
    ASSERT_NE(reel.getMainPicture(), nullptr);
    EXPECT_EQ(reel.getMainPicture()->getUuidString(), "p");
    EXPECT_EQ(reel.getMainPicture()->getAnnotationText(), "annotation of p");
    EXPECT_EQ(reel.getMainPicture()->getKey()->getKeyId(), "kp");

    // A reel's own essence passed back to it must be copied before the old one is released.
    reel.setMainPicture(reel.getMainPicture());
    EXPECT_EQ(reel.getMainPicture()->getKey()->getKeyId(), "kp");

    const DCSMainEssence sound = essence("s", "ks");
    reel.setMainSound(&sound);
    reel.setMainSound(nullptr);
    EXPECT_EQ(reel.getMainSound(), nullptr);
}

TEST(DCSReel, CopyKeepsEmptySlotsEmptyAndDuplicatesPresentOnes) {
    DCSReel reel;
    reel.setUuidString("r1");
    reel.setAnnotationText("Reel 1");
    const DCSMainEssence picture = essence("p", "kp");
    reel.setMainPicture(&picture);

    // The copied reel's empty sound slot stays null, while the present picture is duplicated along
    // with its key.
    DCSReel copy(reel);
    EXPECT_EQ(copy.getUuidString(), "r1");
    EXPECT_EQ(copy.getAnnotationText(), "Reel 1");
    EXPECT_EQ(copy.getMainSound(), nullptr);
    ASSERT_NE(copy.getMainPicture(), nullptr);
    EXPECT_NE(copy.getMainPicture(), reel.getMainPicture());
    EXPECT_NE(copy.getMainPicture()->getKey(), reel.getMainPicture()->getKey());

    // Self-assignment must keep the nested essence and key readable.
    copy = copy;
    EXPECT_EQ(copy.getMainPicture()->getKey()->getKeyId(), "kp");
}

TEST(DCSComposition, TakesReelsOverAndCopiesThemDeeply) {
    auto composition = std::make_unique<DCSComposition>();
    composition->setUuidString("cpl");
    composition->setContentTitle("Title");
    DCSReelList reels;
    for (int r = 0; r < 2; ++r) {
        auto reel = std::make_unique<DCSReel>();
        reel->setUuidString("reel" + std::to_string(r));
        const DCSMainEssence p = essence("p", "kp" + std::to_string(r));
        const DCSMainEssence s = essence("s", "ks" + std::to_string(r));
        const DCSMainEssence t = essence("t", "kt" + std::to_string(r));
        reel->setMainPicture(&p);
        reel->setMainSound(&s);
        reel->setMainSubtitle(&t);
        reels.push_back(std::move(reel));
    }
    const DCSReel* firstReel = reels[0].get();
    // setReelList takes the reels over: the first reel's address is unchanged, so no copy is made
    // here.
    composition->setReelList(std::move(reels));
    ASSERT_EQ(composition->getReelList()->size(), 2u);
    EXPECT_EQ((*composition->getReelList())[0].get(), firstReel);

    DCSComposition copy(*composition);
    DCSComposition assigned;
    assigned = *composition;
    composition.reset(); // releases its two reels, six essences and six keys, and nothing of the copies

    for (const DCSComposition* c : {&copy, &assigned}) {
        EXPECT_EQ(c->getUuidString(), "cpl");
        EXPECT_EQ(c->getContentTitle(), "Title");
        ASSERT_EQ(c->getReelList()->size(), 2u);
        EXPECT_EQ((*c->getReelList())[1]->getMainSubtitle()->getKey()->getKeyId(), "kt1");
    }
    // The copy and the assigned composition each own separate reels.
    EXPECT_NE((*copy.getReelList())[0].get(), (*assigned.getReelList())[0].get());

    // Self-assignment must not release the reels it is about to copy.
    assigned = assigned;
    EXPECT_EQ(assigned.getReelList()->size(), 2u);
}
