#include "foundation/ZORString.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlHandles.h"
#include "foundation/ZORXmlIdentifier.h"
#include "foundation/ZORXmlParser.h"
#include "foundation/ZORXmlSecErrorHandling.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using Hux::Tools::ZORXmlDoc;
using Hux::Tools::ZORXmlIdentifier;
using Hux::Tools::ZORXmlParser;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {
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
    EXPECT_EQ(parser.getNamespaces(root), (std::vector<std::string>{"urn:a", "urn:b"}));

    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(root, "KeyType")), "MDIK");
    EXPECT_EQ(ZORXmlParser::getNodeContentAfterColon(ZORXmlParser::findChild(root, "id"), "d"), "1234");
    EXPECT_EQ(ZORXmlParser::getNodeContentAfterColon(ZORXmlParser::findChild(root, "plain"), "d"), "d");
    EXPECT_EQ(ZORXmlParser::getNodeContentInt64(ZORXmlParser::findChild(root, "n"), 7), -42);
    EXPECT_EQ(ZORXmlParser::getNodeContentInt64(ZORXmlParser::findChild(root, "empty"), 7), 7);
    EXPECT_EQ(ZORXmlParser::findChild(root, "missing"), nullptr);

    std::vector<std::string> ids;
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

    std::string big = "<a>" + std::string(ZORXmlParser::s_maxFileSize, ' ') + "</a>";
    writeFile(dir.file("big.xml"), big);
    ZORXmlParser oversized(dir.file("big.xml"));
    EXPECT_FALSE(oversized.isOk());
    EXPECT_EQ(oversized.getDocument(), nullptr);
    EXPECT_NE(oversized.getError().find("larger than 10 MiB"), std::string::npos) << oversized.getError();

    ZORXmlParser fromMemory(big.data(), static_cast<int>(big.size()));
    EXPECT_FALSE(fromMemory.isOk());
}

TEST(ZORXmlParser, ReadsFilesOfManyReadBlocksWholeUpToTheLimit) {
    TempDir dir;
    const std::string tail = "<end>last</end></a>";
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

TEST(ZORXmlParser, NeverLoadsExternalEntitiesOrDtds) {
    TempDir dir;
    writeFile(dir.file("secret.txt"), "TOP-SECRET-CONTENT");
    writeFile(dir.file("evil.dtd"), "<!ENTITY dtdent \"FROM-EXTERNAL-DTD\">");
    const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"file://" + dir.file("evil.dtd") +
                            "\" [<!ENTITY ext SYSTEM \"file://" + dir.file("secret.txt") +
                            "\">]>\n<r><a>&ext;</a><b>&dtdent;</b></r>";
    writeFile(dir.file("xxe.xml"), doc);

    ZORXmlParser fromFile(dir.file("xxe.xml"));
    ZORXmlParser fromMemory(doc.data(), static_cast<int>(doc.size()));
    for (ZORXmlParser* parser : {&fromFile, &fromMemory}) {
        ASSERT_NE(parser->getRootNode(), nullptr) << parser->getError();
        const std::string content = ZORXmlParser::getNodeContent(parser->getRootNode());
        EXPECT_EQ(content.find("TOP-SECRET"), std::string::npos);
        EXPECT_EQ(content.find("FROM-EXTERNAL-DTD"), std::string::npos);
        xmlChar* dumped = nullptr;
        int size = 0;
        xmlDocDumpMemory(parser->getDocument(), &dumped, &size);
        const std::string text(reinterpret_cast<char*>(dumped), static_cast<std::size_t>(size));
        xmlFree(dumped);
        EXPECT_EQ(text.find("TOP-SECRET"), std::string::npos) << text;
    }
}

TEST(ZORXmlIdentifier, FindsRootNameByScanning) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string root;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- a comment -->\n<etm:DCinemaSecurityMessage xmlns:etm=\"x\">",
         "DCinemaSecurityMessage"},
        {"\xEF\xBB\xBF<HUX_DCP_DIGEST>\n</HUX_DCP_DIGEST>", "HUX_DCP_DIGEST"},
        {"<root/>", "root/"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("f.xml"), c.content);
        const ZORXmlIdentifier id(dir.file("f.xml"));
        EXPECT_EQ(id.getRootName(), c.root);
        EXPECT_EQ(id.getRootNameLower(), Hux::ZORString::toLower(c.root));
    }
    writeFile(dir.file("none.xml"), "<?xml version=\"1.0\"?> no element");
    try {
        ZORXmlIdentifier id(dir.file("none.xml"));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(),
                  "Parsing file \"" + dir.file("none.xml") + "\" failed. Error: Root node not found.");
    }
    try {
        ZORXmlIdentifier id(dir.file("missing.xml"));
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), "Opening file \"" + dir.file("missing.xml") + "\" in read-only mode failed.");
    }
}

TEST(ZORXmlDoc, BuildsAndEscapesUserText) {
    ZORXmlDoc empty("");
    EXPECT_EQ(empty.getRootNode(), nullptr);
    EXPECT_EQ(empty.addChild("a", "b"), nullptr);

    ZORXmlDoc doc("CertificateRequest");
    xmlNode* company = doc.addChild("Company", "Smith & Sons <Ltd>");
    doc.addChild("Name", "x"); // the last element is the default parent
    doc.addChild("Mail", "m@example.org", doc.getRootNode());
    EXPECT_EQ(name(company->children->next), "Name");
    const std::string text = doc.toString("UTF-8");
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    EXPECT_NE(text.find("Smith &amp; Sons &lt;Ltd&gt;"), std::string::npos) << text;

    ZORXmlParser back(text.data(), static_cast<int>(text.size()));
    ASSERT_TRUE(back.isOk());
    EXPECT_EQ(
        ZORXmlParser::getNodeContent(ZORXmlParser::findChild(back.getRootNode(), "company")).substr(0, 18),
        "Smith & Sons <Ltd>");
}

TEST(ZORXmlSecErrorHandling, CollectsMessagesButNotTheBlankMark) {
    Hux::Tools::ZORXmlSecErrorHandling::getErrors().clear();
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, " ");
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, nullptr);
    Hux::Tools::ZORXmlSecErrorHandling::errorCallback("f", 1, "fn", "obj", "subj", 1, "key not found");
    EXPECT_EQ(Hux::Tools::ZORXmlSecErrorHandling::getErrors(), "key not found\n");
    Hux::Tools::ZORXmlSecErrorHandling::getErrors().clear();
}
