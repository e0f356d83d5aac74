/*
 * Checks DCSContentKeyMap, a sequence of owned content-key pointers. It covers exact-match lookup
 * where the first match wins, appending independent copies (including of the map itself), copy,
 * assignment and move that never share keys, ignoring null keys, and erase returning the next
 * position. idsOf lists the key ids in iteration order.
 */
#include "kdm/DCSContentKeyMap.h"

#include <gtest/gtest.h>

using Hux::Tools::ZORContentKey;
using ZAzuvUdi::DCSContentKeyMap;

namespace {

const std::string kHexA = "00112233445566778899aabbccddeeff";
const std::string kHexB = "ffeeddccbbaa99887766554433221100";

std::vector<std::string> idsOf(const DCSContentKeyMap& map) {
    std::vector<std::string> ids;
    for (const ZORContentKey* key : map)
        ids.push_back(key->getKeyId());
    return ids;
}

} // namespace

TEST(DCSContentKeyMap, FindKeyMatchesWholeIdExactlyAndFirstWins) {
    DCSContentKeyMap map;
    EXPECT_EQ(map.findKey("a"), nullptr);

    map.push_back(ZORContentKey("0f0e0d0c-0b0a-4908-8706-050403020100", kHexA, "MDIK"));
    map.push_back(ZORContentKey("0f0e0d0c-0b0a-4908-8706-050403020100", kHexB, "MDAK"));
    // Two keys share one id; the MDIK key pushed first is the one returned.
    const ZORContentKey* found = map.findKey("0f0e0d0c-0b0a-4908-8706-050403020100");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getKeyType(), "MDIK");
    // Upper case, a urn:uuid: prefix and braces all miss, so the comparison is on the exact
    // string.
    for (const std::string other :
         {"0F0E0D0C-0B0A-4908-8706-050403020100", "urn:uuid:0f0e0d0c-0b0a-4908-8706-050403020100",
          "{0f0e0d0c-0b0a-4908-8706-050403020100}", ""})
        EXPECT_EQ(map.findKey(other), nullptr) << other;
}

TEST(DCSContentKeyMap, AppendCopiesKeepsOrderAndOwnsIndependentCopies) {
    DCSContentKeyMap source;
    source.push_back(ZORContentKey("first", kHexA, "MDIK"));
    source.push_back(ZORContentKey("second", kHexB, "MDAK"));
    DCSContentKeyMap target;
    target.push_back(ZORContentKey("old", kHexA, "MDSK"));

    target.appendCopies(source);
    EXPECT_EQ(idsOf(target), (std::vector<std::string>{"old", "first", "second"}));
    EXPECT_NE(target[1], source[0]);
    // 32 hex digits give a 16-byte key.
    EXPECT_EQ(target[1]->getKeyLength(), 16u);

    // The copies outlive their source.
    source.deleteAll();
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(target.findKey("second")->getKeyHex(), kHexB);

    // Appending a map to itself doubles it without reading freed storage.
    target.appendCopies(target);
    EXPECT_EQ(idsOf(target), (std::vector<std::string>{"old", "first", "second", "old", "first", "second"}));
}

TEST(DCSContentKeyMap, CopiesAndAssignmentsNeverShareKeys) {
    DCSContentKeyMap map;
    map.push_back(ZORContentKey("a", kHexA, "MDIK"));
    // A null unique_ptr is dropped, so the size stays at one.
    map.push_back(std::unique_ptr<ZORContentKey>()); // a null key adds nothing
    ASSERT_EQ(map.size(), 1u);

    DCSContentKeyMap copy(map);
    EXPECT_NE(copy[0], map[0]);
    DCSContentKeyMap assigned;
    assigned = map;
    // deleteKeys releases only this map's keys, so the copy and the assigned map keep theirs.
    map.deleteKeys();
    EXPECT_EQ(copy.findKey("a")->getKeyHex(), kHexA);
    EXPECT_EQ(assigned.findKey("a")->getKeyHex(), kHexA);

    auto& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0]->getKeyHex(), kHexA);

    DCSContentKeyMap moved(std::move(copy));
    EXPECT_EQ(moved.size(), 1u);

    moved.push_back(ZORContentKey("b", kHexB, "MDAK"));
    // erase returns an iterator to the element after the erased one, here key "b".
    const auto next = moved.erase(moved.begin());
    EXPECT_EQ((*next)->getKeyId(), "b");
    EXPECT_EQ(idsOf(moved), std::vector<std::string>{"b"});
}
