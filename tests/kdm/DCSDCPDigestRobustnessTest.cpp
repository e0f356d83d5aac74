#include "kdm/DCSDCPDigest.h"

#include "foundation/ZORException.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <random>

using TestSupport::DigestBuilder;
using ZAzuvUdi::DCSDCPDigest;

namespace {

const std::string kCannotBeParsed = "\" cannot be parsed. Error:\n";

std::string loadFailure(const std::string& file) {
    try {
        DCSDCPDigest digest(file);
    } catch (const Hux::ZORException& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(DCSDCPDigestRobustness, ExternalEntitiesAreNeverLoaded) {
    TestSupport::TempDir dir;
    const std::string secret = dir.file("secret.txt");
    TestSupport::writeFile(secret, "TOP-SECRET-MARKER");

    DigestBuilder builder(1, 1);
    builder.prologue = "<!DOCTYPE HUX_DCP_DIGEST [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n";
    std::string xml = builder.toString();
    const std::string title = *builder.compositions[0].contentTitle;
    xml.replace(xml.find(title), title.size(), "&leak;");

    DCSDCPDigest digest;
    try {
        digest.fromString(xml);
    } catch (const Hux::ZORException&) {
        // Refusing the document is as good as ignoring the entity.
    }
    EXPECT_EQ(digest.getContentTitle(DigestBuilder::cplUuid(0)).find("TOP-SECRET"), std::string::npos);
}

TEST(DCSDCPDigestRobustness, NestedEntityExpansionStaysBounded) {
    std::string prologue = "<!DOCTYPE HUX_DCP_DIGEST [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i)
        prologue += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    DigestBuilder builder(1, 1);
    builder.prologue = prologue + "]>\n";
    std::string xml = builder.toString();
    const std::string title = *builder.compositions[0].contentTitle;
    xml.replace(xml.find(title), title.size(), "&l9;");

    QElapsedTimer timer;
    timer.start();
    DCSDCPDigest digest;
    try {
        digest.fromString(xml);
        EXPECT_LT(digest.getContentTitle(DigestBuilder::cplUuid(0)).size(), 1000000u);
    } catch (const Hux::ZORException&) {
    }
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(DCSDCPDigestRobustness, TruncatedOversizedAndForeignFilesGetAMessage) {
    TestSupport::TempDir dir;
    const std::string valid = DigestBuilder(2, 3).toString();

    const std::string truncated = dir.file("truncated.dcpdig");
    TestSupport::writeFile(truncated, valid.substr(0, valid.size() / 2));
    EXPECT_EQ(loadFailure(truncated).rfind("DCP Digest from \"" + truncated + kCannotBeParsed, 0), 0u)
        << loadFailure(truncated);

    const std::string empty = dir.file("empty.dcpdig");
    TestSupport::writeFile(empty, "");
    EXPECT_EQ(loadFailure(empty).rfind("DCP Digest from \"" + empty + kCannotBeParsed, 0), 0u);

    // Valid XML, but more than the reader takes.
    const std::string oversized = dir.file("oversized.dcpdig");
    std::string big = valid;
    big.insert(big.find("<InteropMode>"), "<!--" + std::string(11 * 1024 * 1024, 'x') + "-->");
    TestSupport::writeFile(oversized, big);
    const std::string message = loadFailure(oversized);
    EXPECT_EQ(message.rfind("DCP Digest from \"" + oversized + kCannotBeParsed, 0), 0u)
        << message.substr(0, 200);
    EXPECT_NE(message.find("10 MiB"), std::string::npos) << message.substr(0, 200);

    const std::string binary = dir.file("binary.dcpdig");
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xff));
    TestSupport::writeFile(binary, bytes);
    EXPECT_EQ(loadFailure(binary).rfind("DCP Digest from \"" + binary + kCannotBeParsed, 0), 0u);

    EXPECT_EQ(loadFailure(dir.path()).rfind("DCP Digest from \"" + dir.path() + kCannotBeParsed, 0), 0u)
        << loadFailure(dir.path());

    const std::string kdm = dir.file("other.xml");
    TestSupport::writeFile(kdm, "<?xml version=\"1.0\"?><DCinemaSecurityMessage/>");
    EXPECT_EQ(loadFailure(kdm), "Root element of DCP Digest not \"HUX_DCP_DIGEST\" (case insensitive).");
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start + 1));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// One random edit: bytes for the parser, whole lines (elements) for the reader's checks.
void mutate(std::string& xml, std::mt19937& random) {
    static const std::string fragments[] = {"<",
                                            ">",
                                            "</Reel>",
                                            "<Reel>",
                                            ":",
                                            "&amp;",
                                            "&#0;",
                                            "]]>",
                                            "<![CDATA[",
                                            "<Key>",
                                            "urn:uuid:",
                                            "\xff\xfe",
                                            std::string(1, '\0')};
    if (xml.empty())
        return;
    const std::size_t at = random() % xml.size();
    std::vector<std::string> lines = linesOf(xml);
    const std::size_t line = random() % lines.size();
    switch (random() % 8) {
    case 0:
        xml[at] = static_cast<char>(random() & 0xff);
        return;
    case 1:
        xml.erase(at, 1 + random() % 40);
        return;
    case 2:
        xml.insert(at, fragments[random() % std::size(fragments)]);
        return;
    case 3:
        xml.resize(at);
        return;
    case 4:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
        break;
    case 5:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), lines[random() % lines.size()]);
        break;
    case 6:
        std::swap(lines[line], lines[random() % lines.size()]);
        break;
    default: {
        // Replace an element's text: ids without colon, short or odd keys, empty texts.
        static const std::string texts[] = {
            "", "x", "urn:uuid:", "0011", "abc", "urn:uuid:0f0e0d0c0b0a49088706050403020100"};
        std::string& l = lines[line];
        const std::size_t open = l.find('>');
        const std::size_t close = l.find("</");
        if (open != std::string::npos && close != std::string::npos && close > open)
            l.replace(open + 1, close - open - 1, texts[random() % std::size(texts)]);
    }
    }
    xml = joined(lines);
}

} // namespace

// Mutated copies of a valid digest must either load or fail with a clean exception.
TEST(DCSDCPDigestRobustness, MutatedDigestsNeverCrash) {
    const std::string valid = DigestBuilder(2, 4).toString();
    std::mt19937 random(20240611u);
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string xml = valid;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e)
            mutate(xml, random);
        DCSDCPDigest digest;
        try {
            digest.fromString(xml);
            ++loaded;
            for (const std::string& cpl : digest.getCompositionUUIDList()) {
                for (const auto* key : digest.getKeyMap(cpl))
                    EXPECT_EQ(key->getKeyLength(), 16u);
            }
        } catch (const std::exception& e) {
            ++refused;
            EXPECT_GT(std::string(e.what()).size(), 0u);
        }
    }
    EXPECT_EQ(loaded + refused, 400);
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
