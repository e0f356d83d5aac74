/*
 * Generates the XML text of a key digest of compositions, reels and their picture, sound and
 * subtitle keys. The constructor fills the public fields with deterministic ids, titles and hex
 * keys derived only from composition and key indices, so tests can predict or alter any of them
 * before rendering. toString walks those fields through Writer, which tracks indentation depth and
 * applies the chosen element name case, and write saves that text to a file. Optional text fields
 * that are unset produce no element, which lets tests drop single entries.
 */
#include "tests/support/DigestBuilder.h"

#include <QFile>
#include <cctype>
#include <cstdio>

namespace TestSupport {

namespace {

// Only &, < and > are replaced, since values are written as element text and never inside
// attributes.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string hex12(unsigned value) {
    char buffer[16];
    // Zero-padded to twelve hex digits, so 0x102 becomes "000000000102", filling the last group of
    // a UUID.
    std::snprintf(buffer, sizeof buffer, "%012x", value);
    return buffer;
}

class Writer {
public:
    explicit Writer(DigestBuilder::NameCase nameCase) : m_case(nameCase) {}

    std::string name(const std::string& element) const {
        std::string out = element;
        for (char& c : out) {
            // Names are cased per character; any case other than Lower or Upper leaves the element
            // name as given.
            if (m_case == DigestBuilder::NameCase::Lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            else if (m_case == DigestBuilder::NameCase::Upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return out;
    }
    void open(const std::string& element) {
        line("<" + name(element) + ">");
        // Depth rises after the opening tag and falls before the closing one, so children indent
        // two spaces more and both tags of an element line up.
        ++m_depth;
    }
    void close(const std::string& element) {
        --m_depth;
        line("</" + name(element) + ">");
    }
    // Texts are written inline: the reader does not trim them.
    void text(const std::string& element, const std::optional<std::string>& value) {
        // An unset value writes nothing, while a set empty string still writes an empty element.
        if (value)
            line("<" + name(element) + ">" + escape(*value) + "</" + name(element) + ">");
    }
    void line(const std::string& text) { m_out += std::string(2 * m_depth, ' ') + text + "\n"; }
    std::string& out() { return m_out; }

private:
    DigestBuilder::NameCase m_case;
    int m_depth = 0;
    std::string m_out;
};

void writeEssence(Writer& w, const std::string& element,
                  const std::optional<DigestBuilder::Essence>& essence) {
    if (!essence)
        return;
    w.open(element);
    w.text("Id", essence->id);
    w.text("AnnotationText", essence->annotation);
    w.text("KeyId", essence->keyId);
    w.text("Key", essence->key);
    if (!essence->rawXml.empty())
        w.line(essence->rawXml);
    w.close(element);
}

} // namespace

DigestBuilder::DigestBuilder(int compositionCount, int keysPerComposition) {
    for (int c = 0; c < compositionCount; ++c) {
        Composition composition;
        composition.cplUuid = cplUuid(c);
        composition.id = "urn:uuid:" + composition.cplUuid;
        composition.annotation = "Composition " + std::to_string(c + 1);
        composition.contentTitle = "TEST_FTR-" + std::to_string(c + 1) + "_F_EN-XX_51_2K_20240101_SMPTE_OV";
        // Three keys per reel, rounded up, e.g. 7 keys give 3 reels whose last holds only key 6 as
        // picture; with no keys one empty reel is still made.
        const int reels = keysPerComposition > 0 ? (keysPerComposition + 2) / 3 : 1;
        for (int r = 0; r < reels; ++r) {
            Reel reel;
            // Composition 1, reel 2 gives 0x102, so ids stay distinct while reels per composition
            // stay under 256.
            reel.id = "urn:uuid:" + std::string("11111111-2222-4333-8444-") + hex12(0x100u * c + r);
            reel.annotation = "Reel " + std::to_string(r + 1);
            const int first = 3 * r;
            if (first < keysPerComposition)
                reel.picture = makeEssence(c, first, "MDIK");
            if (first + 1 < keysPerComposition)
                reel.sound = makeEssence(c, first + 1, "MDAK");
            if (first + 2 < keysPerComposition)
                reel.subtitle = makeEssence(c, first + 2, "MDSK");
            composition.reels.push_back(reel);
        }
        compositions.push_back(composition);
    }
}

std::string DigestBuilder::cplUuid(int composition) {
    return "0f0e0d0c-0b0a-4908-8706-" + hex12(static_cast<unsigned>(composition));
}

std::string DigestBuilder::keyUuid(int composition, int key) {
    // Composition 2, key 5 gives 0x20005, "000000020005"; distinct while keys per composition stay
    // under 65536.
    return "bbbbbbbb-0000-4000-8000-" + hex12(0x10000u * composition + key);
}

std::string DigestBuilder::keyHex(int composition, int key) {
    char buffer[40];
    // Eight hex digits from the composition, a fixed middle, then the key byte and
    // (7*composition+key) byte: composition 1, key 2 ends in "0209", 32 hex digits in all.
    std::snprintf(buffer, sizeof buffer, "%08x00112233445566778899%02x%02x", 0xa5a50000u + composition,
                  key & 0xff, (composition * 7 + key) & 0xff);
    return buffer;
}

DigestBuilder::Essence DigestBuilder::makeEssence(int composition, int key, const std::string& keyType) {
    Essence essence;
    essence.keyUuid = keyUuid(composition, key);
    essence.keyType = keyType;
    essence.id = "urn:uuid:aaaaaaaa-0000-4000-8000-" + hex12(0x10000u * composition + key);
    essence.annotation = keyType + " track " + std::to_string(key + 1);
    essence.keyId = "urn:uuid:" + essence.keyUuid;
    essence.key = keyHex(composition, key);
    return essence;
}

std::vector<std::string> DigestBuilder::keyUuids(int composition) const {
    std::vector<std::string> ids;
    // at() throws std::out_of_range for a bad index; ids come reel by reel in picture, sound,
    // subtitle order, matching key numbering.
    for (const Reel& reel : compositions.at(composition).reels) {
        for (const auto* essence : {&reel.picture, &reel.sound, &reel.subtitle}) {
            if (*essence)
                ids.push_back((*essence)->keyUuid);
        }
    }
    return ids;
}

std::string DigestBuilder::toString() const {
    Writer w(nameCase);
    // The prologue text sits verbatim between the XML declaration and the root element.
    w.out() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prologue;
    w.open(rootName);
    w.text("InteropMode", interopMode);
    if (hasCompositionList) {
        w.open("CompositionList");
        for (const Composition& composition : compositions) {
            w.open("Composition");
            w.text("Id", composition.id);
            w.text("AnnotationText", composition.annotation);
            w.text("ContentTitleText", composition.contentTitle);
            if (composition.hasReelList) {
                w.open("ReelList");
                for (const Reel& reel : composition.reels) {
                    w.open("Reel");
                    w.text("Id", reel.id);
                    w.text("AnnotationText", reel.annotation);
                    writeEssence(w, "MainPicture", reel.picture);
                    writeEssence(w, "MainSound", reel.sound);
                    writeEssence(w, "MainSubtitle", reel.subtitle);
                    w.close("Reel");
                }
                w.close("ReelList");
            }
            w.close("Composition");
        }
        w.close("CompositionList");
    }
    w.close(rootName);
    return w.out();
}

std::string DigestBuilder::write(const std::string& path) const {
    QFile file(QString::fromStdString(path));
    // If the file cannot be opened nothing is written, yet the path is still returned.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const std::string text = toString();
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    return path;
}

} // namespace TestSupport
