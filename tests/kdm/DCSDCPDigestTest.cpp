/*
 * These tests check the DCP digest reader against XML built by DigestBuilder.
 * DigestBuilder(compositions, keysPerComposition) produces a well-formed digest, and each test
 * changes one field before the builder serializes it. The parsed result is read back through
 * fromString, load or the file constructor, and the tests check the composition and reel tree, the
 * key map for each composition, and the exact ZORException text for each fault. Several tests also
 * check what remains after a failed parse: the key maps and id list are emptied, while the
 * compositions read before the fault may stay in the list.
 */
#include "kdm/DCSDCPDigest.h"

#include "foundation/ZORException.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

using Hux::Tools::ZORContentKey;
using TestSupport::DigestBuilder;
using ZAzuvUdi::DCSContentKeyMap;
using ZAzuvUdi::DCSDCPDigest;

namespace {

// Returns the message of a ZORException thrown by the action, or the marker "(no exception)" when
// the action returns normally. Any other exception type is not caught, so it escapes and fails the
// test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Hux::ZORException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Each call parses into a fresh digest, so state left by an earlier case cannot affect the failure
// that is reported.
std::string parseFailure(const DigestBuilder& builder) {
    return failureOf([&] { DCSDCPDigest().fromString(builder.toString()); });
}

// Collects the key ids in the map's iteration order, so a single vector comparison checks both
// which keys are present and their order.
std::vector<std::string> keyIdsOf(const DCSContentKeyMap& map) {
    std::vector<std::string> ids;
    for (const ZORContentKey* key : map)
        ids.push_back(key->getKeyId());
    return ids;
}

} // namespace

TEST(DCSDCPDigest, ReadsCompositionsReelsAndKeysAsAKeySource) {
    TestSupport::TempDir dir;
    // Two compositions with four keys each, spread over two reels. The type list checked below
    // shows that the fourth key is a second MDIK key, so one composition can hold two keys of the
    // same type.
    DigestBuilder builder(2, 4);
    builder.interopMode = "TRUE";
    const std::string file = builder.write(dir.file("feature.dcpdig"));

    // The run holds a key source only through the interface.
    const std::unique_ptr<const ZAzuvUdi::DCSIKeySource> source = std::make_unique<DCSDCPDigest>(file);
    // The reference downcast gives access to the getters that only the digest has. It would throw
    // std::bad_cast if the source were some other key source.
    const auto& digest = dynamic_cast<const DCSDCPDigest&>(*source);
    EXPECT_EQ(source->getFileName(), file);
    EXPECT_EQ(digest.getTitle(), "");
    EXPECT_TRUE(digest.isInterOpMode());
    EXPECT_EQ(digest.getFileSuffix(), "dcpdig");
    EXPECT_EQ(DCSDCPDigest::fileSuffix(), "dcpdig");
    // A well-formed digest reports code 0 together with the message "True.".
    EXPECT_EQ(digest.isValid().getCode(), 0);
    EXPECT_EQ(digest.isValid().getMessage(), "True.");
    EXPECT_EQ(source->getCompositionUUIDList(),
              (std::vector<std::string>{DigestBuilder::cplUuid(0), DigestBuilder::cplUuid(1)}));

    for (int c = 0; c < 2; ++c) {
        const std::string cpl = DigestBuilder::cplUuid(c);
        EXPECT_EQ(source->getContentTitle(cpl), *builder.compositions[c].contentTitle);
        const DCSContentKeyMap& keys = source->getKeyMap(cpl);
        EXPECT_EQ(keyIdsOf(keys), builder.keyUuids(c));
        std::vector<std::string> types;
        for (const ZORContentKey* key : keys) {
            types.push_back(key->getKeyType());
            // Each key read from a digest is expected to be 16 bytes long, with begin and end both
            // 0.
            EXPECT_EQ(key->getKeyLength(), 16u);
            EXPECT_EQ(key->getBegin(), 0u);
            EXPECT_EQ(key->getEnd(), 0u);
        }
        EXPECT_EQ(types, (std::vector<std::string>{"MDIK", "MDAK", "MDSK", "MDIK"}));
        // Only the fourth key's hex is compared. This shows that the repeated MDIK key keeps its
        // own value rather than the first MDIK key's value.
        EXPECT_EQ(keys[3]->getKeyHex(), DigestBuilder::keyHex(c, 3));
    }

    const auto& compositions = digest.getCompositionList();
    ASSERT_EQ(compositions.size(), 2u);
    EXPECT_EQ(compositions[0]->getAnnotationText(), "Composition 1");
    const auto& reels = *compositions[0]->getReelList();
    ASSERT_EQ(reels.size(), 2u);
    EXPECT_EQ(reels[1]->getUuidString(), "11111111-2222-4333-8444-000000000001");
    // The second reel has no sound here, so getMainSound returns null instead of an empty essence.
    EXPECT_EQ(reels[1]->getMainSound(), nullptr);
    ASSERT_NE(reels[0]->getMainSubtitle(), nullptr);
    EXPECT_EQ(reels[0]->getMainSubtitle()->getUuidString(), "aaaaaaaa-0000-4000-8000-000000000002");
    EXPECT_EQ(reels[0]->getMainSubtitle()->getAnnotationText(), "MDSK track 3");
    // The key lists hold their own copies, apart from the composition tree.
    EXPECT_NE(reels[0]->getMainPicture()->getKey(), digest.getKeyMap(DigestBuilder::cplUuid(0))[0]);

    // Looking up an unknown composition id does not throw. It returns an empty map and an empty
    // title.
    EXPECT_TRUE(digest.getKeyMap("unknown").empty());
    EXPECT_EQ(digest.getContentTitle("unknown"), "");
    EXPECT_TRUE(digest.getKeyMap(DigestBuilder::cplUuid(0).substr(0, 8)).empty()); // ids match exactly
}

// A failed load must name the absolute path and must leave untouched the content read earlier by
// fromString.
TEST(DCSDCPDigest, MissingFileNamesTheAbsolutePathAndKeepsTheContent) {
    TestSupport::TempDir dir;
    DCSDCPDigest digest;
    digest.fromString(DigestBuilder(1, 2).toString());

    // The working directory is switched so that the relative name resolves inside the temp dir. It
    // is restored before any expectation runs, so later tests are not left in the wrong directory.
    const std::string previous = QDir::currentPath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    const std::string message = failureOf([&] { digest.load("nowhere.dcpdig"); });
    QDir::setCurrent(QString::fromStdString(previous));

    // canonicalPath resolves symbolic links in the temp dir path, so the expected text uses the
    // same spelling as the path in the message.
    EXPECT_EQ(message, "File \"" + QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString() +
                           "/nowhere.dcpdig\" does not exist");
    EXPECT_EQ(digest.getCompositionUUIDList().size(), 1u);
    EXPECT_EQ(digest.getKeyMap(DigestBuilder::cplUuid(0)).size(), 2u);
}

TEST(DCSDCPDigest, EachFaultGetsItsMessage) {
    using B = DigestBuilder;
    // prefixOnly marks messages whose tail holds parser output or other text that is not compared.
    // For those cases only the start of the message must match.
    struct Case {
        const char* name;
        std::function<void(B&)> breakIt;
        std::string message;
        bool prefixOnly = false;
    };
    // Each case corrupts one part of a digest with two compositions and three keys. The two-fault
    // cases show which check wins inside one node. For the key cases, 31 hex digits fail as
    // odd-length text, while 30 digits decode to 15 bytes, one short of the required 16.
    const std::vector<Case> cases = {
        {"root name", [](B& b) { b.rootName = "DCP_DIGEST"; },
         "Root element of DCP Digest not \"HUX_DCP_DIGEST\" (case insensitive)."},
        {"no InteropMode", [](B& b) { b.interopMode.reset(); },
         "DCP Digest is missing the \"InteropMode\" child node."},
        {"empty InteropMode", [](B& b) { b.interopMode = ""; },
         "DCP Digest is missing the \"InteropMode\" child node."},
        {"no CompositionList", [](B& b) { b.hasCompositionList = false; },
         "DCP Digest is missing the \"CompositionList\" child node."},
        {"CompositionList without Composition", [](B& b) { b.compositions.clear(); },
         "DCP Digest's \"CompositionList\" node is missing the \"Composition\" child node."},
        {"Composition without Id", [](B& b) { b.compositions[0].id.reset(); },
         "DCP Digest's \"Composition\" node is missing the \"ID\" child node."},
        {"Composition Id without colon", [](B& b) { b.compositions[0].id = B::cplUuid(0); },
         "DCP Digest's \"Composition\" node is missing the \"ID\" child node."},
        {"Composition without ReelList", [](B& b) { b.compositions[0].hasReelList = false; },
         "DCP Digest's \"Composition\" node is missing the \"ReelList\" child node."},
        {"ReelList without Reel", [](B& b) { b.compositions[0].reels.clear(); },
         "DCP Digest's \"ReelList\" node is missing the \"Reel\" child node."},
        {"Reel without Id", [](B& b) { b.compositions[0].reels[0].id.reset(); },
         "DCP Digest's \"Reel\" node is missing the \"Id\" child node."},
        {"MainSound without KeyId", [](B& b) { b.compositions[0].reels[0].sound->keyId.reset(); },
         "DCP Digest's \"MainSound\" node is missing the \"KeyId\" child node."},
        {"MainSound without Id and KeyId (Id first)",
         [](B& b) {
             // With both KeyId and ID removed from the sound node, the ID fault is the one
             // reported.
             b.compositions[0].reels[0].sound->keyId.reset();
             b.compositions[0].reels[0].sound->id.reset();
         },
         "DCP Digest's \"MainSound\" node is missing the \"ID\" child node."},
        {"MainPicture without Key and KeyId (Key first)",
         [](B& b) {
             // In a picture node, a missing Key is reported before a missing KeyId.
             b.compositions[0].reels[0].picture->keyId.reset();
             b.compositions[0].reels[0].picture->key.reset();
         },
         "DCP Digest's \"MainPicture\" node is missing the \"Key\" child node."},
        {"MainSubtitle without Key", [](B& b) { b.compositions[0].reels[0].subtitle->key = ""; },
         "DCP Digest's \"MainSubtitle\" node is missing the \"Key\" child node."},
        // A faulty essence inside a composition without id reports the essence first.
        {"innermost fault first",
         [](B& b) {
             b.compositions[0].id.reset();
             b.compositions[0].reels[0].picture->id.reset();
         },
         "DCP Digest's \"MainPicture\" node is missing the \"ID\" child node."},
        {"second composition broken", [](B& b) { b.compositions[1].reels[0].id = "no-colon"; },
         "DCP Digest's \"Reel\" node is missing the \"Id\" child node."},
        {"Composition Id not a UUID", [](B& b) { b.compositions[0].id = "urn:uuid:feature-1"; },
         "DCP Digest's \"Composition\" node has an \"ID\": \"feature-1\" is not a UUID (32 hexadecimal "
         "digits, "
         "optionally in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)."},
        {"KeyId with a non-hex digit",
         [](B& b) {
             // The last character 'g' is not a hex digit, so the KeyId fails as a UUID. The rest
             // of the message is not compared.
             b.compositions[0].reels[0].picture->keyId = "urn:uuid:bbbbbbbb-0000-4000-8000-00000000000g";
         },
         "DCP Digest's \"MainPicture\" node has a \"KeyId\": \"bbbbbbbb-0000-4000-8000-00000000000g\" is not "
         "a UUID",
         true},
        {"Key of odd length",
         [](B& b) { b.compositions[0].reels[0].sound->key = "0011223344556677889900aabbccdde"; },
         "DCP Digest's \"MainSound\" node has a \"Key\" that is not valid hexadecimal text (an even number "
         "of hex "
         "digits, nothing else)."},
        {"Key with a non-hex character",
         [](B& b) { b.compositions[0].reels[0].sound->key = "00112233445566778899aabbccddeeZZ"; },
         "DCP Digest's \"MainSound\" node has a \"Key\" that is not valid hexadecimal text", true},
        {"Key with a blank inside it",
         [](B& b) { b.compositions[0].reels[0].sound->key = "0011223344556677 8899aabbccddeeff"; },
         "DCP Digest's \"MainSound\" node has a \"Key\" that is not valid hexadecimal text", true},
        {"Key of 15 bytes",
         [](B& b) { b.compositions[0].reels[0].picture->key = "00112233445566778899aabbccddee"; },
         "DCP Digest's \"MainPicture\" node has a \"Key\" that holds 15 bytes; a content key must have "
         "exactly 16 "
         "bytes (32 hex digits)."},
        {"Key of 32 bytes", [](B& b) { b.compositions[0].reels[0].picture->key = std::string(64, 'a'); },
         "DCP Digest's \"MainPicture\" node has a \"Key\" that holds 32 bytes", true},
        {"not XML", [](B& b) { b.prologue = "<<<"; }, "DCP Digest from \"\" cannot be parsed. Error:\n",
         true},
        // A namespace fault leaves a document; the innermost reader reports the parser's complaint.
        {"undefined namespace prefix", [](B& b) { b.compositions[0].reels[0].picture->rawXml = "<p:x/>"; },
         "Parsing DCP Digest's MainPicture Node failed. ", true},
    };
    // Each case starts from a fresh builder, so a change made in one case never carries into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B builder(2, 3);
        c.breakIt(builder);
        const std::string message = parseFailure(builder);
        if (c.prefixOnly) {
            // rfind starting at position 0 can only match at the start of the string, so it
            // returns 0 exactly when the message begins with the expected text.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        // A content key is never quoted in a message.
        for (const auto& composition : builder.compositions) {
            for (const auto& reel : composition.reels) {
                for (const auto* essence : {&reel.picture, &reel.sound, &reel.subtitle}) {
                    // Only values of 30 or more characters are searched for. For example, the
                    // MainSubtitle case sets the key to "", and find("") returns 0 on every
                    // message, so a blank key would always look quoted.
                    if (*essence && (*essence)->key && (*essence)->key->size() >= 30) {
                        EXPECT_EQ(message.find(*(*essence)->key), std::string::npos) << message;
                    }
                }
            }
        }
    }
}

// Element names match in either case at every level, including the mixed-case root name. Only the
// word true, in any case and without surrounding blanks, turns interop mode on.
TEST(DCSDCPDigest, ElementNamesAndInteropValuesIgnoreCase) {
    for (const auto nameCase : {DigestBuilder::NameCase::Lower, DigestBuilder::NameCase::Upper}) {
        DigestBuilder builder(1, 3);
        builder.nameCase = nameCase;
        builder.rootName = "Hux_Dcp_Digest";
        DCSDCPDigest digest;
        digest.fromString(builder.toString());
        EXPECT_EQ(digest.getKeyMap(DigestBuilder::cplUuid(0)).size(), 3u);
    }

    const struct {
        const char* text;
        bool interop;
    } values[] = {{"true", true}, {"TRUE", true}, {"True", true},  {"false", false},
                  {"1", false},   {"yes", false}, {" true", false}};
    for (const auto& value : values) {
        DigestBuilder builder;
        builder.interopMode = value.text;
        DCSDCPDigest digest;
        digest.fromString(builder.toString());
        EXPECT_EQ(digest.isInterOpMode(), value.interop) << value.text;
    }
}

// When a composition id has several colons, only the text after the last colon is kept. The key id
// keeps its upper-case letters exactly as written.
TEST(DCSDCPDigest, IdsAreTakenAfterTheLastColon) {
    DigestBuilder builder(1, 1);
    builder.compositions[0].id = "a:b:" + DigestBuilder::cplUuid(0);
    builder.compositions[0].reels[0].picture->keyId =
        "urn:uuid:" + std::string("BBBBBBBB-0000-4000-8000-000000000000");
    DCSDCPDigest digest;
    digest.fromString(builder.toString());
    EXPECT_EQ(digest.getCompositionUUIDList(), std::vector<std::string>{DigestBuilder::cplUuid(0)});
    // Kept as written: key ids are compared exactly, case included.
    EXPECT_EQ(keyIdsOf(digest.getKeyMap(DigestBuilder::cplUuid(0))),
              std::vector<std::string>{"BBBBBBBB-0000-4000-8000-000000000000"});
}

TEST(DCSDCPDigest, RepeatedKeyIdsWithTheSameKeyAndCompositionIdsMerge) {
    // Two compositions with six keys each, three per reel in picture, sound, subtitle order. The
    // first composition's second-reel picture is made an exact duplicate of its first-reel
    // picture.
    DigestBuilder builder(2, 6);
    // The second reel's picture repeats the first reel's picture key: the same key, kept once.
    auto& secondPicture = *builder.compositions[0].reels[1].picture;
    secondPicture.keyId = builder.compositions[0].reels[0].picture->keyId;
    secondPicture.key = builder.compositions[0].reels[0].picture->key;
    // The second composition repeats the first one's id.
    builder.compositions[1].id = builder.compositions[0].id;
    // A reel without track files adds nothing.
    builder.compositions[1].reels[1].picture.reset();
    builder.compositions[1].reels[1].sound.reset();
    builder.compositions[1].reels[1].subtitle.reset();

    DCSDCPDigest digest;
    digest.fromString(builder.toString());
    const std::string cpl = DigestBuilder::cplUuid(0);
    // The id list holds one entry per Composition node, so the shared id appears twice. The keys
    // of both nodes go into a single map under that id.
    EXPECT_EQ(digest.getCompositionUUIDList(), (std::vector<std::string>{cpl, cpl}));
    EXPECT_EQ(digest.getContentTitle(cpl), *builder.compositions[0].contentTitle);

    const DCSContentKeyMap& keys = digest.getKeyMap(cpl);
    std::vector<std::string> expected = builder.keyUuids(0);
    // With three keys per reel, index 3 is the second reel's picture, which is the duplicate kept
    // only once.
    expected.erase(expected.begin() + 3); // the repeated picture key
    // The second composition adds only the three keys of its first reel, since its second reel has
    // no track file. These keys come after the first composition's keys.
    for (int k = 0; k < 3; ++k)
        expected.push_back(DigestBuilder::keyUuid(1, k));
    EXPECT_EQ(keyIdsOf(keys), expected);
    // findKey returns the single stored copy, whose hex matches the key from the first reel.
    EXPECT_EQ(keys.findKey(DigestBuilder::keyUuid(0, 0))->getKeyHex(), DigestBuilder::keyHex(0, 0));
}

// A repeated key id with a different key or a different type rejects the whole digest, even when
// the repeat spans two merged compositions. A composition left with no key is rejected as well.
TEST(DCSDCPDigest, NoKeyIsDroppedAndNoCompositionIsLeftWithoutKeys) {
    const std::string cpl0 = DigestBuilder::cplUuid(0);
    const std::string conflict = "DCP Digest's composition \"" + cpl0 + "\" holds the key id \"" +
                                 DigestBuilder::keyUuid(0, 0) +
                                 "\" more than once with different keys or key types; no KDM can carry both.";
    struct Case {
        const char* name;
        std::function<void(DigestBuilder&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"same key id, another key",
         [](DigestBuilder& b) {
             // Only the id is copied. The second reel keeps its own key, so one id now maps to two
             // different keys.
             b.compositions[0].reels[1].picture->keyId = b.compositions[0].reels[0].picture->keyId;
         },
         conflict},
        {"same key id and key, another type",
         [](DigestBuilder& b) {
             // Id and key now match the picture's, but the sound key's type differs from the
             // picture key's type.
             b.compositions[0].reels[0].sound->keyId = b.compositions[0].reels[0].picture->keyId;
             b.compositions[0].reels[0].sound->key = b.compositions[0].reels[0].picture->key;
         },
         conflict},
        {"merged compositions with one key id for two keys",
         [](DigestBuilder& b) {
             b.compositions[1].id = b.compositions[0].id;
             b.compositions[1].reels[0].picture->keyId = b.compositions[0].reels[0].picture->keyId;
         },
         conflict},
        {"a composition whose only reel has no track file",
         [](DigestBuilder& b) {
             // The second composition is cut down to a single reel with no track file, which
             // leaves it without any key.
             b.compositions[1].reels.resize(1);
             auto& reel = b.compositions[1].reels[0];
             reel.picture.reset();
             reel.sound.reset();
             reel.subtitle.reset();
         },
         "DCP Digest's composition \"" + DigestBuilder::cplUuid(1) +
             "\" holds no content key; no KDM can be made for it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DigestBuilder builder(2, 6);
        c.change(builder);
        DCSDCPDigest digest;
        // A fresh digest is used for each case, so the emptiness checks below see only what the
        // failed parse left behind.
        EXPECT_EQ(failureOf([&] { digest.fromString(builder.toString()); }), c.expected);
        // Nothing half-read stays usable as a key source.
        EXPECT_TRUE(digest.getCompositionUUIDList().empty());
        EXPECT_TRUE(digest.getKeyMap(cpl0).empty());
    }
}

TEST(DCSDCPDigest, TryFindKeySearchesAllCompositions) {
    DCSDCPDigest digest;
    // A non-null address that is never dereferenced. It is used only to detect whether tryFindKey
    // wrote to the out parameter.
    const ZORContentKey* sentinel = reinterpret_cast<const ZORContentKey*>(&digest);
    const ZORContentKey* found = sentinel;
    // Without any key list the result is left alone.
    EXPECT_FALSE(digest.tryFindKey("x", &found));
    EXPECT_EQ(found, sentinel);

    // An empty key id or a null out pointer throws "Invalid argument", even when the digest holds
    // nothing.
    EXPECT_EQ(failureOf([&] { digest.tryFindKey("", &found); }), "Invalid argument");
    EXPECT_EQ(failureOf([&] { digest.tryFindKey("x", nullptr); }), "Invalid argument");

    digest.fromString(DigestBuilder(3, 2).toString());
    // The key searched for lives in the third composition, so the search has to go past the first
    // two.
    EXPECT_TRUE(digest.tryFindKey(DigestBuilder::keyUuid(2, 1), &found));
    ASSERT_NE(found, nullptr);
    // The pointer returned is the very element stored in the key map, not a copy.
    EXPECT_EQ(found, digest.getKeyMap(DigestBuilder::cplUuid(2))[1]);
    EXPECT_FALSE(digest.tryFindKey("unknown", &found));
    // Once keys are loaded, a miss writes null to the out parameter. This differs from the empty
    // digest above, where the pointer was left alone.
    EXPECT_EQ(found, nullptr);

    const ZAzuvUdi::DCSIKeySource& source = digest;
    // The same lookup works when called through the key-source interface.
    EXPECT_TRUE(source.tryFindKey(DigestBuilder::keyUuid(0, 0), &found));
}

TEST(DCSDCPDigest, FailedParseKeepsEarlierCompositionsButNoKeys) {
    DCSDCPDigest digest;
    DigestBuilder good(1, 2);
    good.interopMode = "true";
    digest.fromString(good.toString());

    // The broken text fails in its third composition. The list then holds the two compositions
    // read before the fault, while the id list and all key maps are empty.
    DigestBuilder broken(3, 2);
    broken.compositions[2].reels[0].sound->key.reset();
    EXPECT_THROW(digest.fromString(broken.toString()), Hux::ZORException);
    EXPECT_EQ(digest.getCompositionList().size(), 2u);
    EXPECT_TRUE(digest.getCompositionUUIDList().empty());
    EXPECT_TRUE(digest.getKeyMap(DigestBuilder::cplUuid(0)).empty());
    EXPECT_TRUE(digest.isInterOpMode());

    // clear also empties the composition list, which a failed parse had left in place.
    digest.clear();
    EXPECT_TRUE(digest.getCompositionList().empty());
}

TEST(DCSDCPDigest, CopiesAreIndependent) {
    auto original = std::make_unique<DCSDCPDigest>();
    original->fromString(DigestBuilder(2, 3).toString());
    DCSDCPDigest copy(*original);
    DCSDCPDigest assigned;
    assigned = *original;
    // Destroying the original before the checks shows that neither the copy nor the assigned
    // object depends on its compositions or keys.
    original.reset();

    for (const DCSDCPDigest* d : {&copy, &assigned}) {
        EXPECT_EQ(d->getCompositionList().size(), 2u);
        EXPECT_EQ(d->getKeyMap(DigestBuilder::cplUuid(1)).size(), 3u);
        // The sound key reached through the copied reel tree has key id index 1 of composition 1,
        // so the links from the tree to its keys survive copying.
        EXPECT_EQ((*d->getCompositionList()[1]->getReelList())[0]->getMainSound()->getKey()->getKeyId(),
                  DigestBuilder::keyUuid(1, 1));
    }
    // Self-assignment through a reference must leave all three keys of composition 0 in place.
    auto& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.getKeyMap(DigestBuilder::cplUuid(0)).size(), 3u);
}

// Only the root name is compared, and in any case. A missing file throws instead of returning
// false.
TEST(DCSDCPDigest, IsDigestLooksAtTheRootNameOnly) {
    TestSupport::TempDir dir;
    DigestBuilder builder;
    builder.rootName = "hux_dcp_digest";
    EXPECT_TRUE(DCSDCPDigest::isDigest(builder.write(dir.file("a.dcpdig"))));
    builder.rootName = "DCinemaSecurityMessage";
    EXPECT_FALSE(DCSDCPDigest::isDigest(builder.write(dir.file("b.xml"))));
    EXPECT_THROW(DCSDCPDigest::isDigest(dir.file("missing.dcpdig")), Hux::ZORException);
}

TEST(DCSDCPDigest, AcceptsIdsAndKeysWithSurroundingWhitespace) {
    // Pretty-printed digests put each value on a line of its own.
    DigestBuilder builder(1, 1);
    DigestBuilder::Composition& composition = builder.compositions[0];
    // Ids and keys may be surrounded by newlines, spaces, tabs and carriage returns. These are
    // dropped, and the values compare equal to the bare UUIDs and hex.
    composition.id = "\n      urn:uuid:" + composition.cplUuid + "\n    ";
    DigestBuilder::Essence& picture = *composition.reels[0].picture;
    picture.keyId = "\n  urn:uuid:" + picture.keyUuid + " \t\n";
    picture.key = "\r\n  " + DigestBuilder::keyHex(0, 0) + "\n  ";

    DCSDCPDigest digest;
    digest.fromString(builder.toString());
    ASSERT_EQ(digest.getCompositionUUIDList(), std::vector<std::string>{composition.cplUuid});
    const DCSContentKeyMap& keys = digest.getKeyMap(composition.cplUuid);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.at(0)->getKeyId(), picture.keyUuid);
    EXPECT_EQ(keys.at(0)->getKeyHex(), DigestBuilder::keyHex(0, 0));

    // Whitespace inside a value is still refused.
    picture.key = DigestBuilder::keyHex(0, 0).insert(4, " ");
    // A blank after the fourth hex digit splits the key, and the parse must still fail.
    EXPECT_NE(parseFailure(builder), "(no exception)");
}
