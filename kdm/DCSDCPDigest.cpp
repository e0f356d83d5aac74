/*
 * Reads a DCP digest XML document into compositions, reels and essences, and collects their
 * content keys per composition id. load and fromString hand a parser to parse, which clears all
 * state and checks the root. It then walks down through the read*Node methods, each reading its
 * element children by case-insensitive name and throwing on the first missing or invalid part.
 * Only after the whole tree is read does update rebuild m_keyMaps and m_compositionIds, which
 * tryFindKey, getKeyMap and getContentTitle then use.
 */
#include "kdm/DCSDCPDigest.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlIdentifier.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSKeyCheck.h"
#include "security/DCSLibManager.h"

#include <libxml/xmlversion.h>

namespace ZAzuvUdi {

using Hux::ZORString;
using Hux::Tools::ZORContentKey;
using Hux::Tools::ZORXmlParser;

namespace {

const char* const s_strRootName = "HUX_DCP_DIGEST";
const char* const s_strCompositionNodeFailed = "Parsing DCP Digest's Composition Node failed. ";

// Tag names match regardless of case, so "mainpicture" and "MainPicture" are the same element; a
// node that is not an element never matches.
bool isNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           ZORString::compareNoCase(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Element children only, in document order; text and comments play no part.
template <typename Visit> void forEachElement(xmlNode* parent, Visit visit) {
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            visit(child);
    }
}

std::string text(xmlNode* node) {
    return ZORXmlParser::getNodeContent(node);
}

// Pretty-printed digests put line breaks and indentation around ids and keys.
std::string trimmed(const std::string& value) {
    const char* const blanks = " \t\r\n";
    // For "  ab\n" the first non-blank is at 2 and the last at 3, so substr(2, 3 - 2 + 1) gives
    // "ab"; all-blank text gives the empty string, which callers treat as missing.
    const std::size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

// Takes the text from getNodeContentAfterColon and strips blanks, so a blank id reads as empty and
// fails the callers' checks.
std::string idText(xmlNode* node) {
    return trimmed(ZORXmlParser::getNodeContentAfterColon(node));
}

void failIf(bool condition, const std::string& message) {
    if (condition)
        Hux::throwError(message);
}

// Turns a failed check result into a thrown error that carries the check's own message.
void failOn(const Hux::ZORRetVal& check) {
    if (check.isError())
        Hux::throwError(check.getMessage());
}

} // namespace

// For each essence element: its name, the key type given to its content key, and the message for
// each way reading it can fail.
struct DCSDCPDigest::EssenceKind {
    const char* element;
    const char* keyType;
    const char* parseFailed;
    const char* missingId;
    const char* missingKey;
    const char* missingKeyId;
};

// Rows are indexed 0 picture, 1 sound, 2 subtitle by the readMain*Node wrappers; reordering them
// would attach the wrong key type and messages.
const DCSDCPDigest::EssenceKind DCSDCPDigest::s_essenceKinds[3] = {
    {"MainPicture", "MDIK", "Parsing DCP Digest's MainPicture Node failed. ",
     "DCP Digest's \"MainPicture\" node is missing the \"ID\" child node.",
     "DCP Digest's \"MainPicture\" node is missing the \"Key\" child node.",
     "DCP Digest's \"MainPicture\" node is missing the \"KeyId\" child node."},
    {"MainSound", "MDAK", "Parsing DCP Digest's MainSound Node failed. ",
     "DCP Digest's \"MainSound\" node is missing the \"ID\" child node.",
     "DCP Digest's \"MainSound\" node is missing the \"Key\" child node.",
     "DCP Digest's \"MainSound\" node is missing the \"KeyId\" child node."},
    {"MainSubtitle", "MDSK", "Parsing DCP Digest's MainSubtitle Node failed. ",
     "DCP Digest's \"MainSubtitle\" node is missing the \"ID\" child node.",
     "DCP Digest's \"MainSubtitle\" node is missing the \"Key\" child node.",
     "DCP Digest's \"MainSubtitle\" node is missing the \"KeyId\" child node."},
};

DCSDCPDigest::DCSDCPDigest(){// The reader relies on the libxml2 interface it was built against.
                             LIBXML_TEST_VERSION}

// Loads at once, so a constructed digest has either been parsed or the constructor has thrown.
DCSDCPDigest::DCSDCPDigest(const std::string& fileName)
    : DCSDCPDigest() {
    load(fileName);
}

DCSDCPDigest::DCSDCPDigest(const DCSDCPDigest& other)
    : DCSIKeySource(other), m_interOpMode(other.m_interOpMode), m_keyMaps(other.m_keyMaps),
      m_compositionIds(other.m_compositionIds), m_title(other.m_title), m_fileName(other.m_fileName) {
    m_compositions.reserve(other.m_compositions.size());
    for (const auto& composition : other.m_compositions)
        m_compositions.push_back(std::make_unique<DCSComposition>(*composition));
}

// Builds the full copy first and only then swaps it in, so a throw while copying leaves this
// digest unchanged.
DCSDCPDigest& DCSDCPDigest::operator=(const DCSDCPDigest& other) {
    if (this != &other) {
        DCSDCPDigest copy(other);
        m_interOpMode = copy.m_interOpMode;
        m_keyMaps.swap(copy.m_keyMaps);
        m_compositions.swap(copy.m_compositions);
        m_compositionIds.swap(copy.m_compositionIds);
        m_title.swap(copy.m_title);
        m_fileName.swap(copy.m_fileName);
    }
    return *this;
}

DCSDCPDigest::~DCSDCPDigest() {
    clear();
}

// Reads only the root element's name and compares it lower-cased, so the content below the root
// plays no part.
bool DCSDCPDigest::isDigest(const std::string& fileName) {
    return Hux::Tools::ZORXmlIdentifier(fileName).getRootNameLower() == ZORString::toLower(s_strRootName);
}

void DCSDCPDigest::load(const std::string& fileName) {
    std::string absolutePath;
    // fileExists fills absolutePath, which serves both the error message and the parser.
    if (!Hux::Tools::ZORFile::fileExists(fileName, &absolutePath))
        Hux::throwError(fileDoesNotExistMessage(absolutePath));
    // Set before parsing so that parse errors name the file; it stays set even when parsing
    // throws.
    m_fileName = fileName;
    DCSLibManager::Scope libraries;
    ZORXmlParser parser(absolutePath);
    parse(parser);
}

void DCSDCPDigest::fromString(const std::string& xml) {
    DCSLibManager::Scope libraries;
    // The parser refuses text beyond its size limit instead of reading it.
    ZORXmlParser parser;
    // m_fileName is left as it was, so a parse error here names the file last loaded, if any.
    parser.parse(xml);
    parse(parser);
}

void DCSDCPDigest::clear() {
    m_title.clear();
    m_keyMaps.clear();
    while (!m_compositions.empty())
        m_compositions.pop_back();
    m_compositionIds.clear();
}

void DCSDCPDigest::parse(const ZORXmlParser& parser) {
    // Clears first, so after a throw below the digest holds only what this parse read, never
    // content from before.
    clear();
    failIf(!parser.getDocument() || !parser.getRootNode(),
           "DCP Digest from \"" + m_fileName + "\" cannot be parsed. Error:\n" + parser.getError());
    failIf(parser.getRootNameLower() != ZORString::toLower(s_strRootName),
           std::string("Root element of DCP Digest not \"") + s_strRootName + "\" (case insensitive).");

    std::string interOpText;
    // A later InteropMode element overrides an earlier one; each CompositionList appends to
    // m_compositions, so two lists give one combined list.
    forEachElement(parser.getRootNode(), [&](xmlNode* child) {
        if (isNamed(child, "InteropMode"))
            interOpText = text(child);
        else if (isNamed(child, "CompositionList"))
            readCompositionListNode(parser, child, m_compositions);
    });

    failIf(!parser.isOk(), "Parsing DCP Digest failed. " + parser.getError());
    failIf(interOpText.empty(), "DCP Digest is missing the \"InteropMode\" child node.");
    failIf(m_compositions.empty(), "DCP Digest is missing the \"CompositionList\" child node.");
    // The text is compared untrimmed and ignoring case: "TRUE" gives true, while "false" or any
    // other non-empty text gives false.
    m_interOpMode = ZORString::compareNoCase(interOpText, "true") == 0;
    // update runs only after every composition is in place, and can still throw.
    update();
}

void DCSDCPDigest::readCompositionListNode(const ZORXmlParser& parser, xmlNode* node,
                                           DCSCompositionList& list) {
    bool hasComposition = false;
    // Other children are ignored, and readCompositionNode throws rather than leaving composition
    // null, so every appended entry is a composition.
    forEachElement(node, [&](xmlNode* child) {
        if (!isNamed(child, "Composition"))
            return;
        hasComposition = true;
        std::unique_ptr<DCSComposition> composition;
        readCompositionNode(parser, child, composition);
        // Appended at once: compositions read before a later failure stay in the list.
        list.push_back(std::move(composition));
    });
    failIf(!parser.isOk(), "Parsing DCP Digest's CompositionList Node failed. " + parser.getError());
    // A list with only unknown children fails here just like an empty one.
    failIf(!hasComposition,
           "DCP Digest's \"CompositionList\" node is missing the \"Composition\" child node.");
}

void DCSDCPDigest::readCompositionNode(const ZORXmlParser& parser, xmlNode* node,
                                       std::unique_ptr<DCSComposition>& composition) {
    std::string id;
    std::string annotation;
    std::string contentTitle;
    DCSReelList reels;
    // A repeated Id or text element keeps the last value; several ReelList elements add their
    // reels to one list.
    forEachElement(node, [&](xmlNode* child) {
        if (isNamed(child, "Id"))
            id = idText(child);
        else if (isNamed(child, "AnnotationText"))
            annotation = text(child);
        else if (isNamed(child, "ContentTitleText"))
            contentTitle = text(child);
        else if (isNamed(child, "ReelList"))
            readReelListNode(parser, child, reels);
    });
    failIf(!parser.isOk(), s_strCompositionNodeFailed + parser.getError());
    failIf(id.empty(), "DCP Digest's \"Composition\" node is missing the \"ID\" child node.");
    // Checked in this order, so a composition missing both its id and its reels reports only the
    // id.
    failIf(reels.empty(), "DCP Digest's \"Composition\" node is missing the \"ReelList\" child node.");
    // The id becomes the binary CPL id of every cipher block made from this composition.
    failOn(DCSKeyCheck::checkUuid(id, "DCP Digest's \"Composition\" node has an \"ID\":"));

    // Built only after every check passes, so on failure the out parameter stays as the caller
    // passed it.
    composition = std::make_unique<DCSComposition>();
    composition->setUuidString(id);
    composition->setAnnotationText(annotation);
    composition->setContentTitle(contentTitle);
    composition->setReelList(std::move(reels));
}

void DCSDCPDigest::readReelListNode(const ZORXmlParser& parser, xmlNode* node, DCSReelList& reels) {
    bool hasReel = false;
    forEachElement(node, [&](xmlNode* child) {
        if (!isNamed(child, "Reel"))
            return;
        hasReel = true;
        std::unique_ptr<DCSReel> reel;
        readReelNode(parser, child, reel);
        // Each reel is appended before the next is read; if a later reel throws, the reels already
        // read go with the caller's local list.
        reels.push_back(std::move(reel));
    });
    // This list reports parse errors under the composition's name.
    failIf(!parser.isOk(), s_strCompositionNodeFailed + parser.getError());
    failIf(!hasReel, "DCP Digest's \"ReelList\" node is missing the \"Reel\" child node.");
}

void DCSDCPDigest::readReelNode(const ZORXmlParser& parser, xmlNode* node, std::unique_ptr<DCSReel>& reel) {
    std::string id;
    std::string annotation;
    std::unique_ptr<DCSMainEssence> picture;
    std::unique_ptr<DCSMainEssence> sound;
    std::unique_ptr<DCSMainEssence> subtitle;
    // A second MainPicture, MainSound or MainSubtitle replaces the first; a reel may lack any of
    // them, and that essence then stays null.
    forEachElement(node, [&](xmlNode* child) {
        if (isNamed(child, "Id")) {
            id = idText(child);
        } else if (isNamed(child, "AnnotationText")) {
            annotation = text(child);
        } else if (isNamed(child, "MainPicture")) {
            picture = std::make_unique<DCSMainEssence>();
            readMainPictureNode(parser, child, *picture);
        } else if (isNamed(child, "MainSound")) {
            sound = std::make_unique<DCSMainEssence>();
            readMainSoundNode(parser, child, *sound);
        } else if (isNamed(child, "MainSubtitle")) {
            subtitle = std::make_unique<DCSMainEssence>();
            readMainSubtitleNode(parser, child, *subtitle);
        }
    });
    failIf(!parser.isOk(), "Parsing DCP Digest's Reel Node failed. " + parser.getError());
    failIf(id.empty(), "DCP Digest's \"Reel\" node is missing the \"Id\" child node.");

    reel = std::make_unique<DCSReel>();
    reel->setAnnotationText(annotation);
    reel->setUuidString(id);
    reel->setMainPicture(picture.get());
    reel->setMainSound(sound.get());
    reel->setMainSubtitle(subtitle.get());
}

void DCSDCPDigest::readMainPictureNode(const ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence) {
    readEssenceNode(parser, node, essence, s_essenceKinds[0]);
}

void DCSDCPDigest::readMainSoundNode(const ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence) {
    readEssenceNode(parser, node, essence, s_essenceKinds[1]);
}

void DCSDCPDigest::readMainSubtitleNode(const ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence) {
    readEssenceNode(parser, node, essence, s_essenceKinds[2]);
}

void DCSDCPDigest::readEssenceNode(const ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence,
                                   const EssenceKind& kind) {
    std::string id;
    std::string annotation;
    std::string keyId;
    std::string keyHex;
    forEachElement(node, [&](xmlNode* child) {
        if (isNamed(child, "Id"))
            id = idText(child);
        else if (isNamed(child, "AnnotationText"))
            annotation = text(child);
        else if (isNamed(child, "KeyId"))
            keyId = idText(child);
        else if (isNamed(child, "Key"))
            keyHex = trimmed(text(child));
    });
    // The checks run in this order, so only the first missing part, in the order Id, Key, KeyId,
    // is reported.
    failIf(!parser.isOk(), kind.parseFailed + parser.getError());
    failIf(id.empty(), kind.missingId);
    failIf(keyHex.empty(), kind.missingKey);
    failIf(keyId.empty(), kind.missingKeyId);
    // Both end up as binary fields of the cipher blocks: refuse what would not decode exactly.
    const std::string prefix = std::string("DCP Digest's \"") + kind.element + "\" node has ";
    // Prefix and suffix give messages that begin: DCP Digest's "MainSound" node has a "KeyId":
    // followed by what checkUuid adds.
    failOn(DCSKeyCheck::checkUuid(keyId, prefix + "a \"KeyId\":"));
    failOn(DCSKeyCheck::checkContentKeyHex(keyHex, prefix + "a \"Key\" that"));

    // The key type comes from the table row, for example MDAK for MainSound.
    ZORContentKey key(keyId, keyHex, kind.keyType);
    // A digest's keys carry no period of their own; the KDM gives them its own.
    key.setBegin(0);
    key.setEnd(0);
    essence.setKey(&key);
    essence.setUuidString(id);
    essence.setAnnotationText(annotation);
}

void DCSDCPDigest::update() {
    m_keyMaps.clear();
    m_compositionIds.clear();
    try {
        for (const auto& composition : m_compositions) {
            const std::string& cplId = composition->getUuidString();
            // Every composition id is recorded, even one whose reels carry no key, so the check
            // below can name it.
            m_compositionIds.push_back(cplId);
            for (const auto& reel : *composition->getReelList()) {
                for (const DCSMainEssence* essence :
                     {reel->getMainPicture(), reel->getMainSound(), reel->getMainSubtitle()}) {
                    // Within each reel, keys are added in the order picture, sound, subtitle,
                    // which sets their order in the map.
                    if (essence && essence->getKey())
                        addKey(cplId, essence->getKey());
                }
            }
        }
        // A KDM without any key fails the schema; such a composition cannot be issued at all.
        for (const std::string& cplId : m_compositionIds)
            failIf(getKeyMap(cplId).empty(), "DCP Digest's composition \"" + cplId +
                                                 "\" holds no content key; no KDM can be made for it.");
    } catch (...) {
        // A failed parse leaves no key lists behind.
        m_keyMaps.clear();
        m_compositionIds.clear();
        // Rethrows the original error; m_compositions is kept, so only the key lookups are
        // emptied.
        throw;
    }
}

void DCSDCPDigest::addKey(const std::string& cplId, const ZORContentKey* key) {
    if (!key)
        return;
    // operator[] creates the composition's map on first use. The same key id may appear in two
    // compositions, since each has its own map, but conflicting keys within one composition throw.
    m_keyMaps[cplId].addUnique(*key, "DCP Digest's composition \"" + cplId + "\"");
}

bool DCSDCPDigest::tryFindKey(const std::string& keyId, const ZORContentKey** key) const {
    // An empty id or a null out pointer is refused by throwing, not by returning false.
    if (keyId.empty() || !key)
        Hux::throwError(s_strInvalidArgument);
    // Stops at the first map that holds the id. On a miss *key ends null, unless there are no
    // maps, in which case it is left untouched.
    for (const auto& entry : m_keyMaps) {
        *key = entry.second.findKey(keyId);
        if (*key)
            return true;
    }
    return false;
}

const DCSContentKeyMap& DCSDCPDigest::getKeyMap(const std::string& cplId) const {
    // An unknown id gets the shared empty map instead of a new entry, so the call stays const and
    // inserts nothing.
    const auto found = m_keyMaps.find(cplId);
    return found == m_keyMaps.end() ? m_emptyKeyMap : found->second;
}

std::string DCSDCPDigest::getContentTitle(const std::string& cplId) const {
    // Returns the first composition with the id; an unknown id and an empty title both give the
    // empty string.
    for (const auto& composition : m_compositions) {
        if (composition->getUuidString() == cplId)
            return composition->getContentTitle();
    }
    return {};
}

} // namespace ZAzuvUdi
