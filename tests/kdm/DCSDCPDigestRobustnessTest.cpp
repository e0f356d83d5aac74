/*
 * Checks that DCSDCPDigest, loaded from a file or from a string, refuses document type
 * declarations, decodes UTF-16 digests, and refuses files that are not regular. It must report
 * truncated, oversized, binary, directory and foreign-root input with a message prefixed by the
 * file name, and must never crash on randomly mutated digests. DigestBuilder provides the valid
 * starting digests; mutate applies random byte and line edits to them. loadFailure and
 * loadFailureOf turn an exception into its message, so the tests can compare text.
 */
#include "kdm/DCSDCPDigest.h"

#include "foundation/ZORException.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using TestSupport::DigestBuilder;
using ZAzuvUdi::DCSDCPDigest;

namespace {

// The part of every parse-failure message that follows the quoted file name.
const std::string kCannotBeParsed = "\" cannot be parsed. Error:\n";

// Constructing from a file loads it at once; the result is the exception's message, or a marker
// when loading succeeds.
std::string loadFailure(const std::string& file) {
    try {
        DCSDCPDigest digest(file);
    } catch (const Hux::ZORException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Returns "(loaded)" rather than loadFailure's marker, so the tests can assert success with
// ASSERT_EQ.
std::string loadFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Hux::ZORException& e) {
        return e.what();
    }
    return "(loaded)";
}

} // namespace

TEST(DCSDCPDigestRobustness, DocumentTypeDeclarationsAreRefusedBeforeAnyText) {
    TestSupport::TempDir dir;
    const std::string secret = dir.file("secret.txt");
    TestSupport::writeFile(secret, "TOP-SECRET-MARKER");
    // Many references to one large internal entity: expanded, it would take gigabytes.
    std::string bomb = "<!DOCTYPE HUX_DCP_DIGEST [<!ENTITY big \"" + std::string(100 * 1024, 'x') + "\">]>\n";
    struct Case {
        const char* name;
        std::string prologue;
        std::string titleReplacement;
    };
    const std::vector<Case> cases = {
        {"external entity", "<!DOCTYPE HUX_DCP_DIGEST [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n",
         "&leak;"},
        {"internal entity bomb", bomb,
         [] {
             std::string refs;
             for (int i = 0; i < 30000; ++i)
                 refs += "&big;";
             return refs;
         }()},
        {"declaration without subset", "<!DOCTYPE HUX_DCP_DIGEST>\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DigestBuilder builder(1, 1);
        builder.prologue = c.prologue;
        std::string xml = builder.toString();
        // The content title is replaced with the entity references, so a parser that honoured the
        // declaration would expand them into the document.
        const std::string title = *builder.compositions[0].contentTitle;
        if (!c.titleReplacement.empty())
            xml.replace(xml.find(title), title.size(), c.titleReplacement);
        const std::string file = dir.file("dtd.dcpdig");
        TestSupport::writeFile(file, xml);

        QElapsedTimer timer;
        timer.start();
        // Both the file path and the string path must refuse the declaration.
        for (const bool fromFile : {true, false}) {
            DCSDCPDigest digest;
            const std::string message = loadFailureOf([&] {
                if (fromFile)
                    digest.load(file);
                else
                    digest.fromString(xml);
            });
            EXPECT_NE(message.find("cannot be parsed. Error:\nThe document has a document type declaration "
                                   "(DTD), which is not accepted."),
                      std::string::npos)
                << message.substr(0, 300);
            // The secret file's text must never appear in the message, which would show the
            // external entity had been read.
            EXPECT_EQ(message.find("TOP-SECRET"), std::string::npos);
            EXPECT_TRUE(digest.getCompositionList().empty());
        }
        // The time bound shows that refusal happens before any expansion.
        EXPECT_LT(timer.elapsed(), 20000);
    }
}

TEST(DCSDCPDigestRobustness, Utf16DigestsAreDecodedAndFifosRefused) {
    TestSupport::TempDir dir;
    DigestBuilder builder(1, 2);
    builder.compositions[0].contentTitle = "TEST_\xC4\x8D\xC4\x8D";
    std::string text = builder.toString();
    // The declaration is rewritten to name UTF-16, matching the bytes written below.
    const std::string declaration = text.substr(0, text.find("?>") + 2);
    text.replace(0, declaration.size(), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    // CR LF line ends, then UTF-16 in both byte orders, each with its byte order mark.
    std::string crlf;
    // A CR is put before each LF, so the digest also uses CR LF line ends.
    for (const char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const QString wide = QString::fromUtf8(crlf);
    for (const bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
        std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        // Each UTF-16 code unit is split into a low and a high byte. For example, '<' (0x003C)
        // becomes 3C 00 in little-endian order and 00 3C in big-endian order.
        for (const QChar c : wide) {
            const char low = static_cast<char>(c.unicode() & 0xff);
            const char high = static_cast<char>(c.unicode() >> 8);
            bytes += littleEndian ? low : high;
            bytes += littleEndian ? high : low;
        }
        const std::string file = dir.file("utf16.dcpdig");
        TestSupport::writeFile(file, bytes);
        EXPECT_TRUE(DCSDCPDigest::isDigest(file));
        DCSDCPDigest digest;
        ASSERT_EQ(loadFailureOf([&] { digest.load(file); }), "(loaded)");
        EXPECT_EQ(digest.getContentTitle(DigestBuilder::cplUuid(0)), "TEST_\xC4\x8D\xC4\x8D");
        EXPECT_EQ(digest.getKeyMap(DigestBuilder::cplUuid(0)).size(), 2u);
    }

    const std::string fifo = dir.file("fifo.dcpdig");
    // Opening a FIFO for reading would wait for a writer, so both isDigest and load must refuse it
    // before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(DCSDCPDigest::isDigest(fifo), Hux::ZORException);
    DCSDCPDigest digest;
    EXPECT_EQ(loadFailureOf([&] { digest.load(fifo); }), "DCP Digest from \"" + fifo +
                                                             "\" cannot be parsed. Error:\nFile " + fifo +
                                                             " is not a regular file and is not read.");
}

TEST(DCSDCPDigestRobustness, TruncatedOversizedAndForeignFilesGetAMessage) {
    TestSupport::TempDir dir;
    const std::string valid = DigestBuilder(2, 3).toString();

    const std::string truncated = dir.file("truncated.dcpdig");
    // Half of a valid digest stops inside an element, which leaves the XML unfinished.
    TestSupport::writeFile(truncated, valid.substr(0, valid.size() / 2));
    EXPECT_EQ(loadFailure(truncated).rfind("DCP Digest from \"" + truncated + kCannotBeParsed, 0), 0u)
        << loadFailure(truncated);

    const std::string empty = dir.file("empty.dcpdig");
    TestSupport::writeFile(empty, "");
    EXPECT_EQ(loadFailure(empty).rfind("DCP Digest from \"" + empty + kCannotBeParsed, 0), 0u);

    // Valid XML, but more than the reader takes.
    const std::string oversized = dir.file("oversized.dcpdig");
    std::string big = valid;
    // An 11 MiB comment keeps the XML valid but pushes the file past the limit, which the message
    // gives as 10 MiB.
    big.insert(big.find("<InteropMode>"), "<!--" + std::string(11 * 1024 * 1024, 'x') + "-->");
    TestSupport::writeFile(oversized, big);
    const std::string message = loadFailure(oversized);
    EXPECT_EQ(message.rfind("DCP Digest from \"" + oversized + kCannotBeParsed, 0), 0u)
        << message.substr(0, 200);
    EXPECT_NE(message.find("10 MiB"), std::string::npos) << message.substr(0, 200);

    const std::string binary = dir.file("binary.dcpdig");
    std::string bytes;
    // 7919 is odd, so multiplying by it and keeping the low byte gives each of the 256 byte values
    // once in every run of 256 consecutive values of i.
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xff));
    TestSupport::writeFile(binary, bytes);
    EXPECT_EQ(loadFailure(binary).rfind("DCP Digest from \"" + binary + kCannotBeParsed, 0), 0u);

    // A directory path must give the same kind of message as a bad file.
    EXPECT_EQ(loadFailure(dir.path()).rfind("DCP Digest from \"" + dir.path() + kCannotBeParsed, 0), 0u)
        << loadFailure(dir.path());

    const std::string kdm = dir.file("other.xml");
    TestSupport::writeFile(kdm, "<?xml version=\"1.0\"?><DCinemaSecurityMessage/>");
    // A well-formed file with another root element gets its own message, without the file-name
    // prefix.
    EXPECT_EQ(loadFailure(kdm), "Root element of DCP Digest not \"HUX_DCP_DIGEST\" (case insensitive).");
}

namespace {

// Each line keeps its '\n', so joined restores the text byte for byte, and a final line without a
// newline is kept too. For example, "a\nb" gives {"a\n", "b"}.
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
    // Taking a value modulo the size of an empty text would divide by zero.
    if (xml.empty())
        return;
    // Both positions are drawn on every call, so each edit uses the random sequence in the same
    // way.
    const std::size_t at = random() % xml.size();
    std::vector<std::string> lines = linesOf(xml);
    const std::size_t line = random() % lines.size();
    // Cases 0 to 3 edit raw bytes and return at once; cases 4 to 7 edit whole lines and rejoin
    // them below. Case 3 truncates the text at the chosen position.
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
        // Duplicates a randomly chosen line at the chosen position.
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
        // The replacement only happens when a line holds an opening tag followed by a closing tag;
        // any other line is left as it is.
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
    // The fixed seed makes every run apply the same mutations, so a failure can be repeated.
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
            // Every key that survives loading must still be 16 bytes long.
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
    // Both outcomes must occur, which shows the mutations neither break every digest nor leave
    // them all valid.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
