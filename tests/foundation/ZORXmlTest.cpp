/*
 * Tests the XML helpers on files in a temporary folder and on in-memory text. The parser reads a
 * file or a buffer and reports failure through isOk and getError without throwing. Its tree is
 * then served to static lookup and content helpers that match element names without regard to
 * case. ZORXmlIdentifier finds a root name by scanning a bounded prefix of a file and throws on
 * failure, while ZORXmlDoc builds a document whose output must parse back. The xmlsec error
 * collector gathers messages into one shared text, which its test clears before and after use.
 */
#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlHandles.h"
#include "foundation/ZORXmlIdentifier.h"
#include "foundation/ZORXmlParser.h"
#include "foundation/ZORXmlSecErrorHandling.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Hux::Tools::ZORXmlDoc;
using Hux::Tools::ZORXmlIdentifier;
using Hux::Tools::ZORXmlParser;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {
// A null node gives "(null)", so a failed expectation prints something instead of dereferencing
// null.
std::string name(xmlNode* node) {
    return node ? reinterpret_cast<const char*>(node->name) : "(null)";
}
} // namespace

TEST(ZORXmlParser, ReadsFileAndFindsChildrenWithoutRegardToCase) {
    TempDir dir;
    writeFile(dir.file("doc.xml"),
              "<?xml version=\"1.0\"?>\r\n<Root xmlns=\"urn:a\" xmlns:b=\"urn:b\">"
              "<keytype>MDIK</keytype><Id>urn:uuid:1234</Id><Plain>1234</Plain>"
              "<N> -42x</N><Empty/>"
              "<Item id=\"outer\"><Item id=\"inner\"/></Item><Item id=\"second\"/></Root>");
    ZORXmlParser parser(dir.file("doc.xml"));
    ASSERT_TRUE(parser.isOk()) << parser.getError();
    xmlNode* root = parser.getRootNode();
    EXPECT_EQ(parser.getRootName(), "Root");
    EXPECT_EQ(parser.getRootNameLower(), "root");
    // Both the default and the prefixed namespace come back, in declaration order.
    EXPECT_EQ(parser.getNamespaces(root), (std::vector<std::string>{"urn:a", "urn:b"}));

    // "KeyType" finds <keytype>: lookups ignore case.
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(root, "KeyType")), "MDIK");
    // The text after the last colon is returned. Plain has no colon, so the given fallback "d"
    // comes back.
    EXPECT_EQ(ZORXmlParser::getNodeContentAfterColon(ZORXmlParser::findChild(root, "id"), "d"), "1234");
    EXPECT_EQ(ZORXmlParser::getNodeContentAfterColon(ZORXmlParser::findChild(root, "plain"), "d"), "d");
    // A leading space is skipped and the number ends at the first non-digit, so " -42x" gives -42;
    // an empty element gives the default 7.
    EXPECT_EQ(ZORXmlParser::getNodeContentInt64(ZORXmlParser::findChild(root, "n"), 7), -42);
    EXPECT_EQ(ZORXmlParser::getNodeContentInt64(ZORXmlParser::findChild(root, "empty"), 7), 7);
    EXPECT_EQ(ZORXmlParser::findChild(root, "missing"), nullptr);

    std::vector<std::string> ids;
    // The recursive search walks depth first in document order, so inner comes between outer and
    // second; without recursion only the two direct Item children count.
    for (xmlNode* item : ZORXmlParser::findChildren(root, "item", true)) {
        const Hux::Tools::XmlCharPtr id(xmlGetProp(item, BAD_CAST "id"));
        ids.push_back(reinterpret_cast<const char*>(id.get()));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"outer", "inner", "second"}));
    EXPECT_EQ(ZORXmlParser::findChildren(root, "item", false).size(), 2u);
}

TEST(ZORXmlParser, ReportsMissingMalformedAndOversizedFilesWithoutThrowing) {
    TempDir dir;
    ZORXmlParser missing(dir.file("none.xml"));
    EXPECT_FALSE(missing.isOk());
    EXPECT_EQ(missing.getError(), "Failed to open file " + dir.file("none.xml") + " in read-only mode.");

    writeFile(dir.file("broken.xml"), "<a><b></a>");
    ZORXmlParser broken(dir.file("broken.xml"));
    EXPECT_FALSE(broken.isOk());
    EXPECT_FALSE(broken.getError().empty());

    // The spaces alone reach s_maxFileSize, so the seven bytes of tags put the text past the
    // limit; the buffer constructor must refuse the same length.
    std::string big = "<a>" + std::string(ZORXmlParser::s_maxFileSize, ' ') + "</a>";
    writeFile(dir.file("big.xml"), big);
    ZORXmlParser oversized(dir.file("big.xml"));
    EXPECT_FALSE(oversized.isOk());
    EXPECT_EQ(oversized.getDocument(), nullptr);
    EXPECT_NE(oversized.getError().find("larger than 10 MiB"), std::string::npos) << oversized.getError();

    ZORXmlParser fromMemory(big.data(), static_cast<int>(big.size()));
    EXPECT_FALSE(fromMemory.isOk());
}

namespace {

// A UTF-16LE text with a byte order mark, from ASCII or UTF-8 text.
std::string utf16le(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8);
    // FF FE is the little-endian byte order mark; each 16-bit unit then follows, low byte first.
    std::string bytes = "\xFF\xFE";
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xff);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

TEST(ZORXmlParser, ReadsFilesOfManyReadBlocksWholeUpToTheLimit) {
    TempDir dir;
    const std::string tail = "<end>last</end></a>";
    // Each file is built to be exactly size bytes, so it spans several read blocks, the largest
    // sitting at s_maxFileSize itself. Finding the last element shows that every block was joined
    // and that a file at the limit is still read.
    for (const std::size_t size : {std::size_t(200 * 1024 + 3), std::size_t(ZORXmlParser::s_maxFileSize)}) {
        const std::string file = dir.file("many-blocks.xml");
        writeFile(file, "<a>" + std::string(size - 3 - tail.size(), ' ') + tail);
        ZORXmlParser parser(file);
        ASSERT_TRUE(parser.isOk()) << size << ": " << parser.getError();
        xmlNode* end = ZORXmlParser::findChild(parser.getRootNode(), "end");
        ASSERT_NE(end, nullptr) << size;
        EXPECT_EQ(ZORXmlParser::getNodeContent(end, ""), "last");
    }
}

TEST(ZORXmlParser, RefusesEveryDocumentTypeDeclaration) {
    TempDir dir;
    writeFile(dir.file("secret.txt"), "TOP-SECRET-CONTENT");
    writeFile(dir.file("evil.dtd"), "<!ENTITY dtdent \"FROM-EXTERNAL-DTD\">");
    // Each use of &b; expands to 1000 references of 1000 characters, a million characters in all.
    std::string bomb = "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'a') + "\">";
    bomb += "<!ENTITY b \"" + [] {
        std::string refs;
        for (int i = 0; i < 1000; ++i)
            refs += "&a;";
        return refs;
    }() + "\">]>";
    // A bare declaration, an external DTD, an external entity naming a local file and the
    // expanding entity must all be refused alike.
    const std::vector<std::string> prologues = {
        "<!DOCTYPE r>",
        "<!DOCTYPE r SYSTEM \"file://" + dir.file("evil.dtd") + "\">",
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + dir.file("secret.txt") + "\">]>",
        bomb,
    };
    for (const std::string& prologue : prologues) {
        SCOPED_TRACE(prologue.substr(0, 60));
        const std::string doc = "<?xml version=\"1.0\"?>\n" + prologue + "\n<r><a>&ext;</a><b>&b;</b></r>";
        writeFile(dir.file("dtd.xml"), doc);
        // Each prologue is tried as a UTF-8 file, a UTF-16 file and a memory buffer, so neither
        // the encoding nor the way the text arrives gets past the refusal.
        writeFile(dir.file("dtd16.xml"), utf16le(doc));
        ZORXmlParser fromFile(dir.file("dtd.xml"));
        ZORXmlParser fromUtf16File(dir.file("dtd16.xml"));
        ZORXmlParser fromMemory(doc.data(), static_cast<int>(doc.size()));
        for (ZORXmlParser* parser : {&fromFile, &fromUtf16File, &fromMemory}) {
            EXPECT_EQ(parser->getDocument(), nullptr);
            EXPECT_EQ(parser->getRootNode(), nullptr);
            EXPECT_EQ(parser->getError(), ZORXmlParser::s_dtdRefused);
        }
    }
    // The same parser object reads a clean document afterwards.
    ZORXmlParser parser;
    // One parser object refuses a declaration and then parses clean text, so a refusal leaves
    // nothing behind that blocks the next parse.
    parser.parse("<!DOCTYPE r><r/>");
    EXPECT_EQ(parser.getError(), ZORXmlParser::s_dtdRefused);
    parser.parse("<r>text</r>");
    EXPECT_TRUE(parser.isOk()) << parser.getError();
    EXPECT_EQ(ZORXmlParser::getNodeContent(parser.getRootNode()), "text");
}

TEST(ZORXmlParser, ReadsFilesAsTheirBytesAndOnlyRegularFiles) {
    TempDir dir;
    // UTF-16 with CR LF line ends, and a UTF-8 text with a CR inside an element, as written.
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\r\n<t>TEST_\xC4\x8D\xC4\x8D</t>\r\n</r>\r\n";
    // The file declared as UTF-16 is decoded, and the content comes back as the same UTF-8 bytes
    // that were written.
    writeFile(dir.file("utf16.xml"), utf16le(doc));
    ZORXmlParser utf16(dir.file("utf16.xml"));
    ASSERT_TRUE(utf16.isOk()) << utf16.getError();
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(utf16.getRootNode(), "t")),
              "TEST_\xC4\x8D\xC4\x8D");
    // A CR written as a character reference survives, because XML line-end normalization applies
    // only to literal CRs.
    writeFile(dir.file("cr.xml"), "<r><t>a&#13;b</t></r>");
    ZORXmlParser cr(dir.file("cr.xml"));
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(cr.getRootNode(), "t")), "a\rb");

    // A FIFO would block a reader for good; it and a folder are refused at once.
    const std::string fifo = dir.file("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, the folder itself and a device each get the same text: the parser reports it and the
    // identifier throws it.
    for (const std::string& path : {fifo, dir.path(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        ZORXmlParser parser(path);
        EXPECT_EQ(parser.getError(), "File " + path + " is not a regular file and is not read.");
        try {
            ZORXmlIdentifier id(path);
            ADD_FAILURE() << id.getRootName();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "File " + path + " is not a regular file and is not read.");
        }
    }
}

TEST(ZORXmlIdentifier, FindsRootNameByScanning) {
    TempDir dir;
    // A prefixed root yields its local name. A leading UTF-8 byte order mark, a comment line or
    // UTF-16 encoding does not hide the name.
    struct Case {
        std::string content;
        std::string root;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- a comment -->\n<etm:DCinemaSecurityMessage xmlns:etm=\"x\">",
         "DCinemaSecurityMessage"},
        {"\xEF\xBB\xBF<HUX_DCP_DIGEST>\n</HUX_DCP_DIGEST>", "HUX_DCP_DIGEST"},
        {"<root/>", "root/"},
        {utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<HUX_DCP_DIGEST>\r\n</HUX_DCP_DIGEST>"),
         "HUX_DCP_DIGEST"},
        // A root standing after a long first line is found, as long as it is within the probe.
        {"<!--" + std::string(6000, 'x') + "-->\n<r:Kdm>", "Kdm"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("f.xml"), c.content);
        const ZORXmlIdentifier id(dir.file("f.xml"));
        EXPECT_EQ(id.getRootName(), c.root);
        EXPECT_EQ(id.getRootNameLower(), Hux::ZORString::toLower(c.root));
    }
    // Text with no element at all throws a message naming the file and the reason.
    writeFile(dir.file("none.xml"), "<?xml version=\"1.0\"?> no element");
    try {
        ZORXmlIdentifier id(dir.file("none.xml"));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(),
                  "Parsing file \"" + dir.file("none.xml") + "\" failed. Error: Root node not found.");
    }
    // The probe reads a bounded prefix: a root behind it is not found.
    writeFile(dir.file("late.xml"), "<!--" + std::string(64 * 1024, 'x') + "-->\n<root/>");
    // 64 KiB of comment puts the root past the probed prefix.
    EXPECT_THROW(ZORXmlIdentifier(dir.file("late.xml")), Hux::ZORException);
    // A huge sparse file that starts like a digest is refused by its size before anything is read.
    writeFile(dir.file("sparse.xml"), "<HUX_DCP_DIGEST");
    {
        QFile sparse(QString::fromStdString(dir.file("sparse.xml")));
        // Resizing makes a 1 GiB file without writing its bytes. The 20-second bound shows that
        // the size check comes before any read.
        ASSERT_TRUE(sparse.resize(qint64(1) << 30));
    }
    QElapsedTimer timer;
    timer.start();
    try {
        ZORXmlIdentifier id(dir.file("sparse.xml"));
        ADD_FAILURE() << id.getRootName();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("is larger than 10 MiB and is not read."), std::string::npos)
            << e.what();
    }
    EXPECT_LT(timer.elapsed(), 20000);
    try {
        // A missing file throws its own open-failure text.
        ZORXmlIdentifier id(dir.file("missing.xml"));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), "Opening file \"" + dir.file("missing.xml") + "\" in read-only mode failed.");
    }
}

TEST(ZORXmlDoc, BuildsAndEscapesUserText) {
    // An empty root name gives no root, and adding a child then returns null.
    ZORXmlDoc empty("");
    EXPECT_EQ(empty.getRootNode(), nullptr);
    EXPECT_EQ(empty.addChild("a", "b"), nullptr);

    ZORXmlDoc doc("CertificateRequest");
    xmlNode* company = doc.addChild("Company", "Smith & Sons <Ltd>");
    doc.addChild("Name", "x"); // the last element is the default parent
    doc.addChild("Mail", "m@example.org", doc.getRootNode());
    // Company's first child is its text node, so the next sibling is Name, added under Company as
    // the default parent.
    EXPECT_EQ(name(company->children->next), "Name");
    const std::string text = doc.toString("UTF-8");
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    EXPECT_NE(text.find("Smith &amp; Sons &lt;Ltd&gt;"), std::string::npos) << text;

    ZORXmlParser back(text.data(), static_cast<int>(text.size()));
    ASSERT_TRUE(back.isOk());
    // Parsing the output restores the escaped text. Company's content also carries Name's text
    // after it, so only the first 18 characters, the length of the original text, are compared.
    EXPECT_EQ(
        ZORXmlParser::getNodeContent(ZORXmlParser::findChild(back.getRootNode(), "company")).substr(0, 18),
        "Smith & Sons <Ltd>");
}

TEST(ZORXmlSecErrorHandling, CollectsMessagesButNotTheBlankMark) {
    // The collected errors are shared across calls, so the test clears them before and after.
    Hux::Tools::ZORXmlSecErrorHandling::getErrors().clear();
    // A lone space and a null message are skipped; a real message is kept with a line end added.
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, " ");
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, nullptr);
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, "key not found");
    EXPECT_EQ(Hux::Tools::ZORXmlSecErrorHandling::getErrors(), "key not found\n");
    Hux::Tools::ZORXmlSecErrorHandling::getErrors().clear();
    // Its messages quote URIs and ids of the document: one message stays one line, in its own direction.
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1,
                                                      "uri=#x\n7/7 KDM(s)\xe2\x80\xae");
    // The newline is written as \x0a and the last character as the escape shown, so each entry
    // ends only at its added line end.
    EXPECT_EQ(Hux::Tools::ZORXmlSecErrorHandling::getErrors(), "uri=#x\\x0a7/7 KDM(s)\\u202e\n");
    Hux::Tools::ZORXmlSecErrorHandling::getErrors().clear();
}
