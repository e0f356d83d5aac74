/*
 * These tests check the basic security message envelope. A new DCSETM gets a random version-4 UUID
 * and an issue date fixed at construction, and copying or assigning keeps every field. generate
 * writes an XML skeleton, which is parsed back with ZORXmlParser to check element order, content
 * and escaping. ReadMessage re-exports two protected setters so tests can set the message type and
 * the encrypted-data flag. childNames gives the element children in document order, so whitespace
 * text nodes do not disturb the order checks.
 */
#include "kdm/DCSETM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORTime.h"
#include "foundation/ZORXmlParser.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using Hux::Tools::ZORXmlParser;
using ZAzuvUdi::DCSETM;

namespace {

// Reaches the setters that only the message readers use.
class ReadMessage : public DCSETM {
public:
    using DCSETM::setExistEncryptedData;
    using DCSETM::setMessageType;
};

// A null node gives an empty list rather than a dereference.
std::vector<std::string> childNames(xmlNode* node) {
    std::vector<std::string> names;
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            names.emplace_back(reinterpret_cast<const char*>(child->name));
    }
    return names;
}

} // namespace

TEST(DCSETM, NewMessagesGetDistinctRandomUuidsAndTheCurrentIssueDate) {
    const Hux::ZORMoment before = Hux::ZORTime::currentTime();
    const DCSETM a;
    const DCSETM b;
    const Hux::ZORMoment after = Hux::ZORTime::currentTime();

    // The pattern requires lower-case hex, version digit 4, and a variant digit of 8, 9, a or b.
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.match(QString::fromStdString(a.getUuidString())).hasMatch()) << a.getUuidString();
    EXPECT_TRUE(uuid.match(QString::fromStdString(b.getUuidString())).hasMatch()) << b.getUuidString();
    EXPECT_NE(a.getUuidString(), b.getUuidString());
    // The issue date lies between the two clock readings taken around construction, so it is set
    // when the object is built.
    EXPECT_GE(a.getIssueDate(), before);
    EXPECT_LE(a.getIssueDate(), after);
    EXPECT_EQ(a.getAnnotationText(), "");
    EXPECT_EQ(a.getMessageType(), "");
    EXPECT_FALSE(a.getExistEncryptedData());
}

TEST(DCSETM, CopyKeepsEveryField) {
    ReadMessage message;
    message.setAnnotationText("note");
    message.setMessageType("http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type");
    message.setExistEncryptedData(true);

    const DCSETM copy(message);
    DCSETM assigned;
    assigned = message;
    // The cast gives both pointers the same type, which the braced list needs in order to deduce a
    // single element type.
    for (const DCSETM* m : {&copy, static_cast<const DCSETM*>(&assigned)}) {
        EXPECT_EQ(m->getUuidString(), message.getUuidString());
        EXPECT_EQ(m->getAnnotationText(), "note");
        EXPECT_EQ(m->getIssueDate(), message.getIssueDate());
        EXPECT_EQ(m->getMessageType(), message.getMessageType());
        EXPECT_TRUE(m->getExistEncryptedData());
    }
}

TEST(DCSETM, GenerateWritesTheEnvelopeSkeleton) {
    TestSupport::TempDir dir;
    ReadMessage message;
    // The message type is set here, but the written MessageType element is expected to be empty,
    // so generate does not output it.
    message.setMessageType("not written");
    message.setAnnotationText("A & B <draft>");
    const Hux::ZORMoment constructed = message.getIssueDate();
    // Written in a later second than the message was made: the issue date is the one of its making.
    while (Hux::ZORTime::currentTime() <= constructed)
        QThread::msleep(20);
    const std::string file = dir.file("etm.xml");
    message.generate(file);
    // Confirms that the wait crossed a whole second in ISO text. A matching IssueDate therefore
    // proves that the written value is the construction time, not the write time.
    ASSERT_NE(Hux::ZORTime::toIsoTimeString(Hux::ZORTime::currentTime()),
              Hux::ZORTime::toIsoTimeString(constructed));

    ZORXmlParser parser(file);
    ASSERT_TRUE(parser.isOk()) << parser.getError();
    xmlNode* root = parser.getRootNode();
    EXPECT_EQ(parser.getRootName(), "DCinemaSecurityMessage");
    EXPECT_EQ(parser.getNamespaces(root).size(), 3u);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"AuthenticatedPublic", "AuthenticatedPrivate"}));

    xmlNode* pub = ZORXmlParser::findChild(root, "AuthenticatedPublic");
    EXPECT_EQ(childNames(pub),
              (std::vector<std::string>{"MessageId", "MessageType", "AnnotationText", "IssueDate", "Signer",
                                        "RequiredExtensions", "NonCriticalExtensions"}));
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(pub, "MessageId")),
              "urn:uuid:" + message.getUuidString());
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(pub, "MessageType")), "");
    // Reading the content back gives the original text, so the ampersand and angle brackets were
    // escaped when written.
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(pub, "AnnotationText")), "A & B <draft>");
    EXPECT_EQ(ZORXmlParser::getNodeContent(ZORXmlParser::findChild(pub, "IssueDate")),
              Hux::ZORTime::toIsoTimeString(constructed));
    EXPECT_EQ(childNames(ZORXmlParser::findChild(pub, "Signer")),
              (std::vector<std::string>{"X509IssuerName", "X509SerialNumber"}));

    xmlNode* key =
        ZORXmlParser::findChild(ZORXmlParser::findChild(root, "AuthenticatedPrivate"), "EncryptedKey");
    EXPECT_EQ(childNames(key), (std::vector<std::string>{"EncryptionMethod", "KeyInfo", "CipherData"}));
    EXPECT_EQ(childNames(ZORXmlParser::findChild(key, "CipherData")),
              std::vector<std::string>{"CipherValue"});

    const std::string written = TestSupport::readFile(file);
    // Attribute values are checked in the raw file text rather than through the parser.
    EXPECT_NE(written.find("Id=\"ID_AuthenticatedPublic\""), std::string::npos);
    EXPECT_NE(written.find("Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p\""),
              std::string::npos);
}

// A missing parent folder is not created. generate throws with the target path quoted in the
// message.
TEST(DCSETM, GenerateIntoMissingFolderFails) {
    TestSupport::TempDir dir;
    const std::string file = dir.file("missing/etm.xml");
    try {
        DCSETM().generate(file);
        FAIL() << "no exception";
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()), "Writing ETM XML template to \"" + file + "\" failed.");
    }
}
