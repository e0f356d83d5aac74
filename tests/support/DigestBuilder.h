#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// Writes DCP Digests for tests: a valid digest of N compositions with M content keys each, held as plain
// fields that a test can change, blank or drop (std::nullopt leaves an element out) before it renders.
// Keys are spread over reels of three track files each: picture, sound, subtitle.
class DigestBuilder {
public:
    struct Essence {
        std::optional<std::string> id;
        std::optional<std::string> annotation;
        std::optional<std::string> keyId; // "urn:uuid:" + key uuid
        std::optional<std::string> key;   // 32 hex digits
        std::string rawXml;               // written unescaped after the children
        // The key uuid and type the reader should report for it.
        std::string keyUuid;
        std::string keyType;
    };
    struct Reel {
        std::optional<std::string> id;
        std::optional<std::string> annotation;
        std::optional<Essence> picture;
        std::optional<Essence> sound;
        std::optional<Essence> subtitle;
    };
    struct Composition {
        std::optional<std::string> id; // "urn:uuid:" + cpl uuid
        std::optional<std::string> annotation;
        std::optional<std::string> contentTitle;
        bool hasReelList = true;
        std::vector<Reel> reels;
        std::string cplUuid;
    };

    enum class NameCase { AsWritten, Lower, Upper };

    DigestBuilder(int compositions = 1, int keysPerComposition = 3);

    std::string rootName = "HUX_DCP_DIGEST";
    std::optional<std::string> interopMode = std::string("false");
    bool hasCompositionList = true;
    std::vector<Composition> compositions;
    // Written between the XML declaration and the root element (a DOCTYPE, a comment).
    std::string prologue;
    NameCase nameCase = NameCase::AsWritten;

    // Deterministic ids and keys, distinct for every (composition, key) pair.
    static std::string cplUuid(int composition);
    static std::string keyUuid(int composition, int key);
    static std::string keyHex(int composition, int key);

    // The key uuids of one composition in the order the reader collects them.
    std::vector<std::string> keyUuids(int composition) const;

    std::string toString() const;
    // Writes the digest to path and returns path.
    std::string write(const std::string& path) const;

    // Makes a new track file entry of the given type ("MDIK", "MDAK", "MDSK").
    static Essence makeEssence(int composition, int key, const std::string& keyType);
};

} // namespace TestSupport
