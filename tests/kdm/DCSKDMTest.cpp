/*
 * Checks the KDM model without signing anything: the defaults of a new object, how its key list is
 * filled from a key map or from a composition's reels, lookup of a key by id, and the static
 * helpers that search XML nodes, recognise a KDM file by its root element, measure line lengths
 * and check the files a save needs. Each test builds its own DCSKDM and calls public methods
 * directly, so no test depends on another's state. The fixed ids and the one shared key value keep
 * every expected value literal.
 */
#include "kdm/DCSKDM.h"
#include "foundation/ZORException.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSComposition.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using Hux::Tools::ZORContentKey;
using ZAzuvUdi::DCSContentKeyMap;
using ZAzuvUdi::DCSKDM;

namespace {

// Reaches the protected parts of the model.
class OpenKDM : public DCSKDM {
public:
    using DCSKDM::addKey;
};

// Every key made here carries the same 32-hex-digit value, so the tests tell keys apart only by id
// and type; the type defaults to MDIK.
ZORContentKey key(const std::string& id, const std::string& type = "MDIK") {
    return ZORContentKey(id, "00112233445566778899aabbccddeeff", type);
}

// Three distinct ids in the 8-4-4-4-12 UUID text layout; the tests compare them only as strings.
const std::string s_id1 = "11111111-1111-4111-8111-111111111111";
const std::string s_id2 = "22222222-2222-4222-8222-222222222222";
const std::string s_id3 = "33333333-3333-4333-8333-333333333333";

} // namespace

// A new object's file name is its UUID plus the kdm.xml suffix, and its title falls back to that
// name. InterOp is off but auto-detected, forensic marking is off with channel -1 for no channel,
// and the annotation is empty.
TEST(DCSKDMModel, NewKdmHasItsDefaultsAndFileNameFromItsUuid) {
    DCSKDM kdm;
    EXPECT_EQ(kdm.getFileName(), kdm.getUuidString() + ".kdm.xml");
    EXPECT_EQ(kdm.getTitle(), kdm.getFileName());
    EXPECT_EQ(kdm.getFileSuffix(), "kdm.xml");
    EXPECT_TRUE(kdm.isAutoDetectInterOpMode());
    EXPECT_FALSE(kdm.isInterOpMode());
    EXPECT_FALSE(kdm.isAssumeTrustTDL());
    // Preset to 0 so the check below proves the channel is written through the pointer.
    int channel = 0;
    EXPECT_EQ(kdm.getForensicMarkFlags(&channel), 0);
    EXPECT_EQ(channel, -1);
    // Ten years of calendar days in local time: across a daylight-saving change not 3650 x 86400 s.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(kdm.getBegin()).addDays(3650).toSecsSinceEpoch(),
              static_cast<qint64>(kdm.getEnd()));
    EXPECT_TRUE(kdm.getAnnotationText().empty());

    // The file name is fixed when the object is made: a new random UUID afterwards leaves it
    // unchanged.
    const std::string before = kdm.getFileName();
    kdm.assignNewRandomUUID();
    EXPECT_EQ(kdm.getFileName(), before);
}

// The second fromKeySource call must replace the composition id list, the title and the keys of
// the first, not add to them.
TEST(DCSKDMModel, FromKeySourceReplacesIdsAndKeysWithCopies) {
    DCSContentKeyMap first;
    first.push_back(key(s_id1));
    first.push_back(key(s_id2));
    DCSContentKeyMap second;
    second.push_back(key(s_id3, "MDAK"));
    // A source that lists one key twice keeps both: nothing is de-duplicated on this path.
    second.push_back(key(s_id3, "MDAK"));

    DCSKDM kdm;
    kdm.fromKeySource(first, "cpl-1", "First");
    kdm.fromKeySource(second, "cpl-2", "Second");
    // Only cpl-2 remains, with only the two keys of the second source; getKeyMap returns the same
    // list for the argument anything as for the empty string.
    EXPECT_EQ(kdm.getCompositionUUIDList(), std::vector<std::string>{"cpl-2"});
    EXPECT_EQ(kdm.getContentTitle(), "Second");
    ASSERT_EQ(kdm.getKeyMap("anything").size(), 2u);
    EXPECT_EQ(kdm.getKeyMap("").at(0)->getKeyId(), s_id3);
    // The stored pointer differs from the source's, so the model holds key objects of its own
    // rather than the caller's.
    EXPECT_NE(kdm.getKeyMap("").at(0), second.at(0));

    // Its own map as source does not lose the keys.
    kdm.fromKeySource(kdm.getKeyMap(""), "cpl-3", "Third");
    EXPECT_EQ(kdm.getKeyMap("").size(), 2u);
}

// Two reels: the picture key sits in both, while the sound and subtitle keys sit only in the
// second. The KDM must hold each distinct picture and sound key once, in reel order with picture
// before sound, and no subtitle key.
TEST(DCSKDMModel, FromCompositionTakesPictureAndSoundOnceEach) {
    ZAzuvUdi::DCSComposition composition;
    composition.setUuidString("cpl");
    composition.setContentTitle("Title");
    ZAzuvUdi::DCSReelList reels;
    const ZORContentKey picture = key(s_id1, "MDIK");
    const ZORContentKey sound = key(s_id2, "MDAK");
    const ZORContentKey subtitle = key(s_id3, "MDSK");
    const ZAzuvUdi::DCSMainEssence pictureEssence(&picture);
    const ZAzuvUdi::DCSMainEssence soundEssence(&sound);
    const ZAzuvUdi::DCSMainEssence subtitleEssence(&subtitle);
    for (int i = 0; i < 2; ++i) {
        auto reel = std::make_unique<ZAzuvUdi::DCSReel>();
        reel->setMainPicture(&pictureEssence); // the same key in both reels
        if (i == 1) {
            reel->setMainSound(&soundEssence);
            reel->setMainSubtitle(&subtitleEssence);
        }
        reels.push_back(std::move(reel));
    }
    composition.setReelList(std::move(reels));

    DCSKDM kdm;
    kdm.fromComposition(&composition);
    // Three distinct keys in four placements give two entries: the repeated picture key counts
    // once and the subtitle key is left out.
    ASSERT_EQ(kdm.getKeyMap("").size(), 2u);
    EXPECT_EQ(kdm.getKeyMap("").at(0)->getKeyId(), s_id1);
    EXPECT_EQ(kdm.getKeyMap("").at(1)->getKeyId(), s_id2);
    EXPECT_EQ(kdm.getContentTitle(), "Title");
}

TEST(DCSKDMModel, TryFindKeyRefusesEmptyIdAndReportsUnknownOnes) {
    DCSContentKeyMap keys;
    keys.push_back(key(s_id1));
    DCSKDM kdm;
    kdm.fromKeySource(keys, "cpl", "");
    // found starts non-null so the miss can prove that tryFindKey resets the output to nullptr; an
    // empty id or a null output pointer throws instead of returning false.
    const ZORContentKey* found = keys.at(0);
    EXPECT_FALSE(kdm.tryFindKey(s_id2, &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(kdm.tryFindKey(s_id1, &found));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getKeyId(), s_id1);
    EXPECT_THROW(kdm.tryFindKey("", &found), Hux::ZORException);
    EXPECT_THROW(kdm.tryFindKey(s_id1, nullptr), Hux::ZORException);
}

// The only encrypteddata element sits two levels below the root's second child. The first call
// gets the root's first child, so the search must move on to its siblings and into their
// descendants, and the lower-case name still counts as a match.
TEST(DCSKDMModel, ExistEncryptedDataSearchesSiblingsAndDescendantsIgnoringCase) {
    const std::string xml = "<r><a/><b><c><encrypteddata/></c></b></r>";
    Hux::Tools::ZORXmlParser parser(xml.data(), static_cast<int>(xml.size()));
    ASSERT_NE(parser.getRootNode(), nullptr);
    DCSKDM kdm;
    EXPECT_TRUE(kdm.existEncryptedData(parser.getRootNode()->children));
    const std::string none = "<r><a/><b><c/></b></r>";
    Hux::Tools::ZORXmlParser other(none.data(), static_cast<int>(none.size()));
    // Here the root node itself is passed, and no element of that name exists anywhere below it.
    EXPECT_FALSE(kdm.existEncryptedData(other.getRootNode()));
}

TEST(DCSKDMModel, IsKDMLooksAtTheRootElementOnly) {
    TestSupport::TempDir dir;
    const std::string kdmFile = dir.file("a.xml");
    const std::string otherFile = dir.file("b.xml");
    // An XML declaration and a comment before the root and a namespace prefix on it still leave
    // the file recognised; a root with another name is not.
    TestSupport::writeFile(kdmFile, "<?xml version=\"1.0\"?><!-- x --><etm:dcinemasecuritymessage "
                                    "xmlns:etm=\"urn:x\"></etm:dcinemasecuritymessage>");
    TestSupport::writeFile(otherFile, "<HUX_DCP_DIGEST/>");
    EXPECT_TRUE(DCSKDM::isKDM(kdmFile));
    EXPECT_FALSE(DCSKDM::isKDM(otherFile));
}

TEST(DCSKDMModel, MaximumLineSizeCountsLinesEndedByBreaks) {
    Hux::ZORRetVal report;
    // For abc CR LF de LF the lines hold 3 and 2 characters, so the carriage return is not
    // counted; the largest, 3, is returned, and the report lists each line after OK.
    EXPECT_EQ(DCSKDM::getMaximumLineSize("abc\r\nde\n", &report), 3);
    EXPECT_EQ(report.getMessage(), "OK\nLine 1: 3 characters.\nLine 2: 2 characters.\n");
    // Text without a final line break gives -1, although the report still lists its single line of
    // 3 characters; empty text also gives -1, and the report pointer may be null.
    EXPECT_EQ(DCSKDM::getMaximumLineSize("abc", &report), -1);
    EXPECT_EQ(report.getMessage(), "OK\nLine 1: 3 characters.\n");
    EXPECT_EQ(DCSKDM::getMaximumLineSize("", nullptr), -1);
}

TEST(DCSKDMModel, DependentFileChecksNameTheMissingFile) {
    TestSupport::TempDir dir;
    const std::string present = dir.file("present.pem");
    TestSupport::writeFile(present, "x");
    const std::string missing = dir.file("missing.pem");
    // Each case makes one path wrong, and its message must name that file; an empty message means
    // the call must pass. The fourth case passes with an empty key path because allowEmpty is set,
    // and with a chain of one file.
    const struct {
        std::string server, signer, key;
        std::vector<std::string> chain;
        bool allowEmpty;
        std::string message; // empty: passes
    } cases[] = {
        {missing,
         present,
         present,
         {present},
         false,
         "Server Certificate file not found at \"" + missing + "\"."},
        {present,
         missing,
         present,
         {present},
         false,
         "Signer Certificate file not found at \"" + missing + "\"."},
        {present,
         present,
         missing,
         {present},
         false,
         "Signer Private Key file not found at \"" + missing + "\"."},
        {present, present, "", {present}, true, ""},
        {present,
         present,
         present,
         {},
         false,
         "Certificate Chain is empty. Please provide a certificate chain with a minimum of 3 certificates "
         "(including the root certificate)."},
        {present,
         present,
         present,
         {present, missing},
         false,
         "File from Certificate Chain not found at \"" + missing + "\"."},
    };
    // A call that returns although a message was expected fails the EXPECT_TRUE and prints that
    // message; a throw is compared with the message word for word.
    for (const auto& c : cases) {
        try {
            DCSKDM::checkDependentFiles(c.server, c.signer, c.key, c.chain, c.allowEmpty);
            EXPECT_TRUE(c.message.empty()) << "expected: " << c.message;
        } catch (const Hux::ZORException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The same empty key path without allowEmpty is refused.
    EXPECT_THROW(DCSKDM::checkDependentFiles(present, present, "", {present}, false), Hux::ZORException);
}
