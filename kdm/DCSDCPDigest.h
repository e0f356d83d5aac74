#pragma once

#include "foundation/ZORContentKey.h"
#include "foundation/ZORRetVal.h"
#include "kdm/DCSComposition.h"
#include "kdm/DCSContentKeyMap.h"
#include "kdm/DCSIKeySource.h"
#include "kdm/DCSMainEssence.h"

#include <libxml/tree.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Hux::Tools {
class ZORXmlParser;
}

namespace ZAzuvUdi {

// The compositions of a digest in document order, owned by the list.
using DCSCompositionList = std::vector<std::unique_ptr<DCSComposition>>;

// Reads a DCP Digest (compositions, reels and their clear content keys) and serves it as a key source.
// Every failure is written to standard error and thrown as Hux::ZORException; the first one ends the read.
class DCSDCPDigest : public DCSIKeySource {
public:
    DCSDCPDigest();
    explicit DCSDCPDigest(const std::string& fileName);
    DCSDCPDigest(const DCSDCPDigest& other);
    DCSDCPDigest& operator=(const DCSDCPDigest& other);
    ~DCSDCPDigest() override;

    void load(const std::string& fileName);
    // Parses the digest text; the file name stays as it was.
    void fromString(const std::string& xml);
    void clear();

    static std::string fileSuffix() { return "dcpdig"; }
    // True when the file's root element is HUX_DCP_DIGEST, in any case.
    static bool isDigest(const std::string& fileName);

    const DCSCompositionList& getCompositionList() const { return m_compositions; }

    const std::string& getTitle() const override { return m_title; }
    const std::string& getFileName() const override { return m_fileName; }
    std::string getFileSuffix() const override { return fileSuffix(); }
    bool tryFindKey(const std::string& keyId, const Hux::Tools::ZORContentKey** key) const override;
    const DCSContentKeyMap& getKeyMap(const std::string& cplId) const override;
    const std::vector<std::string>& getCompositionUUIDList() const override { return m_compositionIds; }
    bool isInterOpMode() const override { return m_interOpMode; }
    Hux::ZORRetVal isValid() const override { return Hux::ZORRetVal::success(); }
    std::string getContentTitle(const std::string& cplId) const override;

protected:
    void parse(const Hux::Tools::ZORXmlParser& parser);
    void readCompositionListNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node,
                                 DCSCompositionList& list);
    void readCompositionNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node,
                             std::unique_ptr<DCSComposition>& composition);
    void readReelListNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, DCSReelList& reels);
    void readReelNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, std::unique_ptr<DCSReel>& reel);
    void readMainPictureNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence);
    void readMainSoundNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence);
    void readMainSubtitleNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence);
    void update();
    void addKey(const std::string& cplId, const Hux::Tools::ZORContentKey* key);

private:
    // One of the three track-file elements: its name, key type and messages.
    struct EssenceKind;
    static const EssenceKind s_essenceKinds[3];
    void readEssenceNode(const Hux::Tools::ZORXmlParser& parser, xmlNode* node, DCSMainEssence& essence,
                         const EssenceKind& kind);

    bool m_interOpMode = false;
    // Ordered byte-wise by composition id; each map holds the digest's own key copies.
    std::map<std::string, DCSContentKeyMap> m_keyMaps;
    DCSContentKeyMap m_emptyKeyMap;
    DCSCompositionList m_compositions;
    std::vector<std::string> m_compositionIds;
    std::string m_title;
    std::string m_fileName;
};

} // namespace ZAzuvUdi
