/*
 * Writes real, signed KDMs and judges them with checks apart from the writer: schema validation,
 * signature verification against the signer's root, decryption of each cipher block with the
 * recipient's plain private key, and comparison with the layout libxml2 itself formats. The
 * fixture builds a signer chain and two recipients once for the suite, one SMPTE and one whose
 * SHA-1 certificate selects the Interop form. Each test fills a DCSKDM through makeKdm, saves it
 * through save into its own output folder, and checks element order, namespaces, flag URIs,
 * refusals, repeated saves, CPU cost or agreement with sample KDMs.
 */
#include "foundation/ZORException.h"
#include "foundation/ZORTime.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSOpenSSLHandles.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/KdmChecks.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <regex>

using Hux::Tools::ZORContentKey;
using TestSupport::CertificateFactory;
using TestSupport::KdmChecks;
using ZAzuvUdi::DCSCertificate;
using ZAzuvUdi::DCSContentKeyMap;
using ZAzuvUdi::DCSKDM;

namespace {

// The composition id every KDM of the fixture names, compared later with the CompositionPlaylistId
// written.
const std::string s_cplId = "0f0e0d0c-0b0a-4908-8706-050403020100";
// Pass phrase the fixture encrypts the signer's key file with; save uses it unless a test passes
// another.
const std::string s_signerPassword = "signer pass phrase";

// The certificate object save encrypts for, its PEM file for the file-name overload of save, and
// an unencrypted private key file with which KdmChecks decrypts the cipher blocks.
struct Recipient {
    std::unique_ptr<DCSCertificate> certificate;
    std::string certificateFile;
    std::string plainKeyFile;
};

// The element names below a node, in document order, with their namespace.
std::vector<std::string> childNames(xmlNode* node) {
    std::vector<std::string> names;
    // A null node yields an empty list; comments are kept as #comment so their place among the
    // elements is checked, and text nodes such as indentation are skipped.
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            names.push_back(reinterpret_cast<const char*>(child->name));
        else if (child->type == XML_COMMENT_NODE)
            names.push_back("#comment");
    }
    return names;
}

// Thin wrappers that let tests chain lookups: child finds a named child and text reads a node's
// content.
xmlNode* child(xmlNode* node, const char* name) {
    return Hux::Tools::ZORXmlParser::findChild(node, name);
}

std::string text(xmlNode* node) {
    return Hux::Tools::ZORXmlParser::getNodeContent(node);
}

// The text as libxml2 itself formats the parsed document: a written KDM must be exactly that.
std::string formattedByLibxml(const std::string& written) {
    // XML_PARSE_NOBLANKS drops whitespace-only text between elements, so formatting lays the tree
    // out anew instead of keeping the file's own indentation; XML_PARSE_NONET keeps the parser off
    // the network. A file that does not parse yields a text no written file can equal.
    xmlDoc* reread = xmlReadMemory(written.data(), static_cast<int>(written.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!reread)
        return "(not well-formed)";
    xmlChar* formatted = nullptr;
    int size = 0;
    // The final 1 asks libxml2 to indent; the buffer it allocates and the parsed tree are both
    // released before returning.
    xmlDocDumpFormatMemoryEnc(reread, &formatted, &size, "UTF-8", 1);
    std::string text = formatted
                           ? std::string(reinterpret_cast<char*>(formatted), static_cast<std::size_t>(size))
                           : std::string();
    xmlFree(formatted);
    xmlFreeDoc(reread);
    return text;
}

// Empty for a null node or one without a namespace, so a missing element fails the comparison
// instead of crashing.
std::string nsOf(xmlNode* node) {
    return node && node->ns ? reinterpret_cast<const char*>(node->ns->href) : "";
}

// Certificates and keys are made once per suite in static members and only read by the tests; each
// test gets its own output folder in m_out, so files of one test never meet another's.
class KdmWriting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TestSupport::TempDir>();
        // The signer chain goes into a sub-folder of its own, apart from the recipients'
        // certificate and key files.
        QDir().mkpath(QString::fromStdString(s_dir->file("signer")));
        TestSupport::ChainNames signerNames;
        signerNames.leafCommonName = "CS.signer.kdm-test.example";
        s_signer = std::make_unique<TestSupport::TestChain>(CertificateFactory::makeChain(signerNames));
        s_signerFiles = CertificateFactory::writeChain(*s_signer, s_dir->file("signer"), s_signerPassword);

        // A SMPTE recipient with a chain of its own, and an Interop-era one signed with SHA-1.
        TestSupport::ChainNames recipientNames;
        recipientNames.leafCommonName = "SM.recipient.kdm-test.example";
        s_recipientChain =
            std::make_unique<TestSupport::TestChain>(CertificateFactory::makeChain(recipientNames));
        s_smpte.certificateFile = s_dir->file("smpte-recipient.pem");
        // The SMPTE recipient is the leaf of a second chain, saved as PEM and read back through
        // DCSCertificate as a recipient file would be; its key is written unencrypted for
        // KdmChecks.
        s_recipientChain->leaf->save(s_smpte.certificateFile, ZAzuvUdi::DCSCertFormat::PEM);
        s_smpte.certificate = std::make_unique<DCSCertificate>(s_smpte.certificateFile);
        s_smpte.plainKeyFile = s_dir->file("smpte-recipient.key");
        KdmChecks::writePlainKey(s_recipientChain->leafKey->getKey(), s_smpte.plainKeyFile);

        TestSupport::CertSpec interOp;
        // The SHA-1 digest is what selects the Interop form when the KDM auto-detects its mode, as
        // Sha1RecipientGetsTheInteropForm expects.
        interOp.digest = "SHA1";
        interOp.commonName = "SM.interop.kdm-test.example";
        s_interOp.certificateFile = s_dir->file("interop-recipient.pem");
        TestSupport::writeFile(s_interOp.certificateFile, CertificateFactory::makePEM(interOp));
        s_interOp.certificate = std::make_unique<DCSCertificate>(s_interOp.certificateFile);
        s_interOp.plainKeyFile = s_dir->file("interop-recipient.key");
        KdmChecks::writePlainKey(CertificateFactory::subjectKey(2048), s_interOp.plainKeyFile);
    }

    static void TearDownTestSuite() {
        // Everything is released before s_dir, which owns the folder the certificate and key files
        // lie in.
        s_smpte = {};
        s_interOp = {};
        s_recipientChain.reset();
        s_signer.reset();
        s_dir.reset();
    }

    // One picture, one sound and one subtitle key, each with its own 32-digit hex value, so the
    // decryption checks can tell the three cipher blocks apart.
    static std::vector<KdmChecks::ExpectedKey> defaultKeys() {
        return {{"11111111-1111-4111-8111-111111111111", "MDIK", "000102030405060708090a0b0c0d0e0f"},
                {"22222222-2222-4222-8222-222222222222", "MDAK", "f0e0d0c0b0a090807060504030201000"},
                {"33333333-3333-4333-8333-333333333333", "MDSK", "ffeeddccbbaa99887766554433221100"}};
    }

    // A KDM as the engine fills it: a period inside every certificate, the keys of one composition.
    static std::unique_ptr<DCSKDM> makeKdm(const std::vector<KdmChecks::ExpectedKey>& keys = defaultKeys()) {
        // Each call returns a new object whose keys come in through fromKeySource under s_cplId;
        // the title holds & and <, which the file must carry escaped and the parser must give back
        // unchanged.
        auto kdm = std::make_unique<DCSKDM>();
        const Hux::ZORMoment now = Hux::ZORTime::currentTime();
        kdm->setPeriod(now, now + 30 * 86400);
        DCSContentKeyMap map;
        for (const auto& key : keys)
            map.push_back(ZORContentKey(key.keyId, key.keyHex, key.keyType));
        kdm->fromKeySource(map, s_cplId, "Feature & <Title>");
        kdm->setAuthor("Created by the tests");
        return kdm;
    }

    // Root first, then intermediate; the leaf goes to save separately. The written KeyInfo lists
    // leaf, intermediate, root, so the writer orders the chain itself.
    static std::vector<const DCSCertificate*> signerChain() {
        return {s_signer->root.get(), s_signer->intermediate.get()};
    }

    static void save(DCSKDM& kdm, const Recipient& recipient, const std::string& file,
                     const std::string& password = s_signerPassword) {
        // Signs with the fixture's signer leaf and its encrypted key file; only the pass phrase
        // refusal passes another password.
        kdm.save(file, *recipient.certificate, *s_signer->leaf, s_signerFiles.leafKey, password,
                 signerChain());
    }

    static KdmChecks::Expectation
    expectation(const Recipient& recipient, bool interOp,
                const std::vector<KdmChecks::ExpectedKey>& keys = defaultKeys()) {
        // What KdmChecks compares against: the form, the key to decrypt with, the signer
        // certificate, the composition id and the keys in order.
        KdmChecks::Expectation expected;
        expected.interOp = interOp;
        expected.recipientKeyFile = recipient.plainKeyFile;
        expected.signerCertificateFile = s_signerFiles.leaf;
        expected.cplId = s_cplId;
        expected.keys = keys;
        return expected;
    }

    static std::unique_ptr<TestSupport::TempDir> s_dir;
    static std::unique_ptr<TestSupport::TestChain> s_signer;
    static TestSupport::ChainFiles s_signerFiles;
    static std::unique_ptr<TestSupport::TestChain> s_recipientChain;
    static Recipient s_smpte;
    static Recipient s_interOp;

    TestSupport::TempDir m_out;
};

// Definitions of the suite's static members; they stay empty until SetUpTestSuite fills them.
std::unique_ptr<TestSupport::TempDir> KdmWriting::s_dir;
std::unique_ptr<TestSupport::TestChain> KdmWriting::s_signer;
TestSupport::ChainFiles KdmWriting::s_signerFiles;
std::unique_ptr<TestSupport::TestChain> KdmWriting::s_recipientChain;
Recipient KdmWriting::s_smpte;
Recipient KdmWriting::s_interOp;

} // namespace

TEST_F(KdmWriting, SmpteKdmPassesTheIndependentJudges) {
    auto kdm = makeKdm();
    // Assume Trust, both kinds of forensic flag and an annotation with markup characters and
    // non-ASCII letters go into one SMPTE KDM, saved into folders that do not exist yet.
    kdm->setAssumeTrustTDL(true);
    kdm->setForensicMarkFlags(7, 8);
    kdm->setAnnotationText("Annotation with & and < and äöü");
    const std::string file = m_out.file("sub/folder/smpte.kdm.xml");
    save(*kdm, s_smpte, file);

    EXPECT_FALSE(kdm->isInterOpMode());
    // isIssuedTo matches the recipient the KDM was saved for, not the signer.
    EXPECT_TRUE(kdm->isIssuedTo(s_smpte.certificate.get()));
    EXPECT_FALSE(kdm->isIssuedTo(s_signer->leaf.get()));
    EXPECT_EQ(kdm->getMessageType(), "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type");
    // The schema check runs only where the environment supports it; otherwise the reason is
    // printed and the other judges still run.
    if (KdmChecks::schemaCheckUnavailable().empty()) {
        EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file));
    } else {
        std::cout << "schema check skipped: " << KdmChecks::schemaCheckUnavailable() << std::endl;
    }
    EXPECT_TRUE(KdmChecks::signatureVerifies(file, s_signerFiles.root));
    EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expectation(s_smpte, false)));
    // The object also checks its own signature and chain; the streamed message is evaluated only
    // on failure, so the second call runs only then.
    EXPECT_EQ(kdm->verifySignature(true).getCode(), 0) << kdm->verifySignature(true).getMessage();
    EXPECT_EQ(kdm->verifyCertificateChain(true).getCode(), 0)
        << kdm->verifyCertificateChain(true).getMessage();
    // Nothing but the KDM is left in its folder.
    EXPECT_EQ(QDir(QFileInfo(QString::fromStdString(file)).path()).entryList(QDir::Files).size(), 1);
}

TEST_F(KdmWriting, SmpteDocumentHasTheServersOrderAndNamespaces) {
    auto kdm = makeKdm();
    // Flag 1 alone keeps one ForensicMarkFlag, so the list element is present in the order checked
    // below.
    kdm->setForensicMarkFlags(1, -1);
    const std::string file = m_out.file("order.kdm.xml");
    save(*kdm, s_smpte, file);

    Hux::Tools::ZORXmlParser parser(file);
    xmlNode* root = parser.getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(nsOf(root), "http://www.smpte-ra.org/schemas/430-3/2006/ETM");
    // Two comments come before the signed parts, then the three top-level parts follow in this
    // order.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"#comment", "#comment", "AuthenticatedPublic",
                                                          "AuthenticatedPrivate", "Signature"}));
    xmlNode* pub = child(root, "AuthenticatedPublic");
    EXPECT_EQ(childNames(pub), (std::vector<std::string>{"MessageId", "MessageType", "IssueDate", "Signer",
                                                         "RequiredExtensions", "NonCriticalExtensions"}));
    // MessageId is the object's UUID as a urn:uuid URN, and IssueDate is the stored issue date in
    // ISO form.
    EXPECT_EQ(text(child(pub, "MessageId")), "urn:uuid:" + kdm->getUuidString());
    EXPECT_EQ(text(child(pub, "IssueDate")), Hux::ZORTime::toIsoTimeString(kdm->getIssueDate()));
    xmlNode* ext = child(child(pub, "RequiredExtensions"), "KDMRequiredExtensions");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(nsOf(ext), "http://www.smpte-ra.org/schemas/430-1/2006/KDM");
    EXPECT_EQ(childNames(ext),
              (std::vector<std::string>{"Recipient", "CompositionPlaylistId", "ContentTitleText",
                                        "ContentKeysNotValidBefore", "ContentKeysNotValidAfter",
                                        "AuthorizedDeviceInfo", "KeyIdList", "ForensicMarkFlagList"}));
    xmlNode* recipient = child(ext, "Recipient");
    EXPECT_EQ(text(child(child(recipient, "X509IssuerSerial"), "X509IssuerName")),
              s_smpte.certificate->getIssuer().getOneLine());
    // X509IssuerName inside the KDM element keeps the XML signature namespace rather than the KDM
    // one.
    EXPECT_EQ(nsOf(child(child(recipient, "X509IssuerSerial"), "X509IssuerName")),
              "http://www.w3.org/2000/09/xmldsig#");
    EXPECT_EQ(text(child(child(recipient, "X509IssuerSerial"), "X509SerialNumber")),
              s_smpte.certificate->getSerialNumber());
    EXPECT_EQ(text(child(recipient, "X509SubjectName")), s_smpte.certificate->getSubject().getOneLine());
    EXPECT_EQ(text(child(ext, "ContentTitleText")), "Feature & <Title>");
    // ContentTitleText reads back as the raw title, so the escaped & and < round-trip through the
    // parser.
    EXPECT_EQ(text(child(ext, "ContentKeysNotValidBefore")), Hux::ZORTime::toIsoTimeString(kdm->getBegin()));
    // Without Assume Trust the recipient itself is the trusted device.
    xmlNode* devices = child(ext, "AuthorizedDeviceInfo");
    EXPECT_EQ(childNames(devices), (std::vector<std::string>{"DeviceListIdentifier", "DeviceList"}));
    EXPECT_EQ(text(child(child(devices, "DeviceList"), "CertificateThumbprint")),
              s_smpte.certificate->calculateThumbprint());

    xmlNode* signature = child(root, "Signature");
    EXPECT_EQ(nsOf(signature), "http://www.w3.org/2000/09/xmldsig#");
    EXPECT_EQ(childNames(signature), (std::vector<std::string>{"SignedInfo", "SignatureValue", "KeyInfo"}));
    // The whole chain, leaf first, root last.
    const auto x509Data =
        Hux::Tools::ZORXmlParser::findChildren(child(signature, "KeyInfo"), "X509Data", false);
    ASSERT_EQ(x509Data.size(), 3u);
    EXPECT_EQ(text(child(child(x509Data[0], "X509IssuerSerial"), "X509SerialNumber")),
              s_signer->leaf->getSerialNumber());
    EXPECT_EQ(text(child(child(x509Data[2], "X509IssuerSerial"), "X509SerialNumber")),
              s_signer->root->getSerialNumber());
    xmlNode* priv = child(root, "AuthenticatedPrivate");
    // One EncryptedKey for each of the three default keys, each in the XML encryption namespace
    // with only EncryptionMethod and CipherData.
    const auto encryptedKeys = Hux::Tools::ZORXmlParser::findChildren(priv, "EncryptedKey", false);
    ASSERT_EQ(encryptedKeys.size(), 3u);
    EXPECT_EQ(nsOf(encryptedKeys[0]), "http://www.w3.org/2001/04/xmlenc#");
    EXPECT_EQ(childNames(encryptedKeys[0]), (std::vector<std::string>{"EncryptionMethod", "CipherData"}));
}

TEST_F(KdmWriting, ForensicFlagsBecomeTheirUris) {
    // The two URI stems a flag can take; the channel is appended as two digits, so channel 8 gives
    // 08 and channel 10 gives 10.
    const std::string smpte = "http://www.smpte-ra.org/430-1/2006/KDM#mrkflg-";
    const std::string dci = "http://www.dcimovies.com/430-1/2006/KDM#mrkflg-audio-disable-above-channel-";
    // Bit 2 alone gives the SMPTE audio flag; with bit 4 and a channel (6 with 10) the channel URI
    // takes its place; 7 with channel 8 gives the picture flag and the channel URI; 4 without a
    // channel gives no list.
    const struct {
        int flags;
        int channel;
        std::vector<std::string> uris; // empty: no list at all
    } cases[] = {
        {0, -1, {}},
        {2, -1, {smpte + "audio-disable"}},
        {6, 10, {dci + "10"}},
        {7, 8, {smpte + "picture-disable", dci + "08"}},
        // Bit 4 without a channel names no flag; an empty list would be refused by the schema.
        {4, -1, {}},
    };
    // One object is saved once per case, so each case also checks that new flags replace the
    // previous ones in the written list.
    auto kdm = makeKdm();
    for (const auto& c : cases) {
        kdm->setForensicMarkFlags(c.flags, c.channel);
        const std::string file = m_out.file("flags" + std::to_string(c.flags) + ".kdm.xml");
        save(*kdm, s_smpte, file);
        Hux::Tools::ZORXmlParser parser(file);
        xmlNode* ext = child(child(child(parser.getRootNode(), "AuthenticatedPublic"), "RequiredExtensions"),
                             "KDMRequiredExtensions");
        xmlNode* list = child(ext, "ForensicMarkFlagList");
        std::vector<std::string> uris;
        for (xmlNode* flag : Hux::Tools::ZORXmlParser::findChildren(list, "ForensicMarkFlag", false))
            uris.push_back(text(flag));
        EXPECT_EQ(uris, c.uris) << "flags " << c.flags;
        // No flag means no ForensicMarkFlagList element at all, and any flag means the list is
        // there.
        EXPECT_EQ(list != nullptr, !c.uris.empty()) << "flags " << c.flags;
        if (KdmChecks::schemaCheckUnavailable().empty()) {
            EXPECT_TRUE(KdmChecks::validatesAgainstSchema(file)) << "flags " << c.flags;
        }
    }
}

TEST_F(KdmWriting, Sha1RecipientGetsTheInteropForm) {
    auto kdm = makeKdm();
    // Flags 3 and Assume Trust are set, yet the Interop form written below carries neither a
    // device list nor a flag list.
    kdm->setForensicMarkFlags(3, -1);
    kdm->setAssumeTrustTDL(true);
    const std::string file = m_out.file("interop.kdm.xml");
    save(*kdm, s_interOp, file);
    EXPECT_TRUE(kdm->isInterOpMode());

    Hux::Tools::ZORXmlParser parser(file);
    xmlNode* root = parser.getRootNode();
    ASSERT_NE(root, nullptr);
    const std::string interOpNs = "http://www.digicine.com/PROTO-ASDCP-KDM-20040311#";
    EXPECT_EQ(nsOf(root), interOpNs);
    // xmlGetNsProp returns a string the caller owns; it is held in an XmlCharPtr for the rest of
    // the test.
    const Hux::Tools::XmlCharPtr location(xmlGetNsProp(root, BAD_CAST "noNamespaceSchemaLocation",
                                                       BAD_CAST "http://www.w3.org/2001/XMLSchema-instance"));
    ASSERT_TRUE(location);
    EXPECT_STREQ(reinterpret_cast<const char*>(location.get()), "./KDM.xsd");
    xmlNode* pub = child(root, "AuthenticatedPublic");
    EXPECT_EQ(text(child(pub, "MessageType")), interOpNs);
    xmlNode* required = child(pub, "RequiredExtensions");
    // Interop puts its extensions directly under RequiredExtensions, without a
    // KDMRequiredExtensions wrapper, AuthorizedDeviceInfo or ForensicMarkFlagList, and its
    // KeyIdList holds plain KeyId elements.
    EXPECT_EQ(childNames(required), (std::vector<std::string>{"Recipient", "CompositionPlaylistId",
                                                              "ContentTitleText", "ContentKeysNotValidBefore",
                                                              "ContentKeysNotValidAfter", "KeyIdList"}));
    EXPECT_EQ(childNames(child(required, "KeyIdList")),
              (std::vector<std::string>{"KeyId", "KeyId", "KeyId"}));
    xmlNode* signedInfo = child(child(root, "Signature"), "SignedInfo");
    const Hux::Tools::XmlCharPtr method(
        xmlGetProp(child(signedInfo, "SignatureMethod"), BAD_CAST "Algorithm"));
    // The SHA-1 recipient also gets an RSA-SHA1 signature method.
    EXPECT_STREQ(reinterpret_cast<const char*>(method.get()), "http://www.w3.org/2000/09/xmldsig#rsa-sha1");

    EXPECT_TRUE(KdmChecks::signatureVerifies(file, s_signerFiles.root));
    EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expectation(s_interOp, true)));

    // Forcing a form overrides the certificate.
    kdm->setAutoDetectInterOpMode(false);
    kdm->setInterOpMode(false);
    const std::string forced = m_out.file("forced.kdm.xml");
    save(*kdm, s_interOp, forced);
    // isInterOpMode reports the form of the last save, here SMPTE, and the cipher blocks must
    // match the SMPTE layout although the recipient's certificate uses SHA-1.
    EXPECT_FALSE(kdm->isInterOpMode());
    EXPECT_TRUE(KdmChecks::cipherBlocksMatch(forced, expectation(s_interOp, false)));
}

TEST_F(KdmWriting, SavingAgainKeepsIssueDateAndRenewsDeviceList) {
    auto kdm = makeKdm();
    const std::string first = m_out.file("first.kdm.xml");
    const std::string second = m_out.file("second.kdm.xml");
    // Two saves of one object for one recipient: the first issue date is kept, the
    // DeviceListIdentifier is drawn anew, and getFileName reports the path of the last save.
    save(*kdm, s_smpte, first);
    save(*kdm, s_smpte, second);
    Hux::Tools::ZORXmlParser a(first);
    Hux::Tools::ZORXmlParser b(second);
    const auto deviceListId = [](const Hux::Tools::ZORXmlParser& p) {
        return text(
            child(child(child(child(child(p.getRootNode(), "AuthenticatedPublic"), "RequiredExtensions"),
                              "KDMRequiredExtensions"),
                        "AuthorizedDeviceInfo"),
                  "DeviceListIdentifier"));
    };
    const auto issueDate = [](const Hux::Tools::ZORXmlParser& p) {
        return text(child(child(p.getRootNode(), "AuthenticatedPublic"), "IssueDate"));
    };
    EXPECT_NE(deviceListId(a), deviceListId(b));
    EXPECT_EQ(issueDate(a), issueDate(b));
    EXPECT_EQ(kdm->getFileName(), second);
}

TEST_F(KdmWriting, RefusalsLeaveNoFileAndSayWhy) {
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    const std::string key = "000102030405060708090a0b0c0d0e0f";
    const std::string id = "11111111-1111-4111-8111-111111111111";
    // self takes the signer's own certificate as recipient. Each case below differs from a valid
    // KDM in one point only.
    Recipient self;
    self.certificate = std::make_unique<DCSCertificate>(s_signerFiles.leaf);
    // short key drops two hex digits, leaving 30, that is 15 bytes; odd key adds one to make 33;
    // the bad key id has seven digits in its first group; begin 0 is the unset start; a begin 400
    // days back is expected to fall before the signer certificate's validity.
    const struct {
        const char* name;
        std::vector<KdmChecks::ExpectedKey> keys;
        Hux::ZORMoment begin;
        Hux::ZORMoment end;
        const Recipient* recipient;
        std::string password;
        std::string message; // the start of the failure text
    } cases[] = {
        {"signer as recipient",
         {{id, "MDIK", key}},
         now,
         now + 86400,
         &self,
         s_signerPassword,
         "Generating KDM failed, because the signer and server certificates are identical!"},
        {"before the signer",
         {{id, "MDIK", key}},
         now - 400 * 86400,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "Error: The validity period of the new KDM is not within the validity period of the signer "
         "certificate!"},
        {"short key",
         {{id, "MDIK", key.substr(2)}},
         now,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "The content key with the id \"" + id + "\" holds 15 bytes"},
        {"odd key",
         {{id, "MDIK", key + "0"}},
         now,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "The content key with the id \"" + id + "\" is not valid hexadecimal text"},
        {"three-letter type",
         {{id, "MDI", key}},
         now,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "Key type \"MDI\""},
        {"bad key id",
         {{"1111111-1111-4111-8111-111111111111", "MDIK", key}},
         now,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "Key UUID error"},
        {"unset start",
         {{id, "MDIK", key}},
         0,
         now + 86400,
         &s_smpte,
         s_signerPassword,
         "The start of the KDM's validity period is not set."},
        {"wrong pass phrase",
         {{id, "MDIK", key}},
         now,
         now + 86400,
         &s_smpte,
         "not the pass phrase",
         "Reading BIO failed.\nerror:04800065:PEM routines::bad decrypt"},
    };
    for (const auto& c : cases) {
        auto kdm = makeKdm(c.keys);
        // The case's begin and end replace the 30-day period makeKdm set.
        kdm->setBegin(c.begin);
        kdm->setEnd(c.end);
        const std::string file = m_out.file(std::string(c.name) + ".kdm.xml");
        try {
            save(*kdm, *c.recipient, file, c.password);
            ADD_FAILURE() << c.name << ": saved";
        } catch (const Hux::ZORException& e) {
            // rfind at position 0 tests only that the message starts with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
            // No refusal may contain the content key's hex value; in the odd-key case the longer
            // value contains it, so an echoed key would be caught.
            EXPECT_EQ(std::string(e.what()).find(key), std::string::npos) << "a content key in a message";
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file))) << c.name;
    }
    // Hidden files are listed too, so no temporary or partial file from any refused save may be
    // left.
    EXPECT_TRUE(QDir(QString::fromStdString(m_out.path())).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The file is written as libxml2 lays out a formatted document, and its two signed parts are
// signed as they stand in it, also for every recipient of one KDM object in turn.
TEST_F(KdmWriting, WrittenLayoutIsTheFormattedDocumentForEachRecipient) {
    // The title becomes empty, which must be written as the self-closing <ContentTitleText/>.
    // Saving over one file for SMPTE, Interop, then SMPTE again checks that switching forms on one
    // object keeps layout, signature and cipher blocks right each time.
    auto kdm = makeKdm();
    DCSContentKeyMap map;
    for (const auto& key : defaultKeys())
        map.push_back(ZORContentKey(key.keyId, key.keyHex, key.keyType));
    kdm->fromKeySource(map, s_cplId, "");
    for (const Recipient* recipient : {&s_smpte, &s_interOp, &s_smpte}) {
        const std::string file = m_out.file("layout.kdm.xml");
        save(*kdm, *recipient, file);
        const std::string written = TestSupport::readFile(file);
        EXPECT_EQ(formattedByLibxml(written), written);
        EXPECT_NE(written.find("<ContentTitleText/>"), std::string::npos);
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, s_signerFiles.root));
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expectation(*recipient, recipient == &s_interOp)));
    }
}

// One object saving KDM after KDM updates the document of the one before where only texts differ,
// and builds anew where the shape differs: every save must equal a save by a fresh object.
TEST_F(KdmWriting, EachSaveEqualsTheSaveOfAFreshKdm) {
    // The first id group is eight copies of a digit from 4 upward; the key is 31 copies of a
    // letter from a upward plus 0, so 32 hex digits, and with at most three keys the letters stay
    // within a to c.
    const auto keysOf = [](int count, const char* type) {
        std::vector<KdmChecks::ExpectedKey> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back({std::string(8, static_cast<char>('4' + i)) + "-4444-4444-8444-444444444444", type,
                            std::string(31, static_cast<char>('a' + i)) + "0"});
        return keys;
    };
    struct Step {
        const Recipient* recipient;
        std::vector<KdmChecks::ExpectedKey> keys;
        std::string title;
        std::string annotation;
        std::string author;
        int flags;
        bool assumeTrust;
    };
    // The steps change one thing after another: title, form, key count and type, flags 7 with
    // channel 8, Assume Trust, empty annotation and author, then a repeat of the step before and a
    // return to the first.
    const std::vector<Step> steps = {
        {&s_smpte, defaultKeys(), "Feature & <Title>", "First", "Created by the tests", 0, false},
        {&s_smpte, defaultKeys(), "", "Second", "Created by the tests", 0, false},
        {&s_interOp, defaultKeys(), "Interop", "Third", "Created by the tests", 0, false},
        {&s_smpte, keysOf(2, "MDIK"), "Two keys", "Fourth", "Created by the tests", 0, false},
        {&s_smpte, keysOf(3, "MDAK"), "Three keys", "Fifth", "Created by the tests", 7, false},
        {&s_smpte, keysOf(3, "MDSK"), "Three keys", "Sixth", "Created by the tests", 0, true},
        {&s_smpte, keysOf(3, "MDSK"), "Three keys", "", "", 0, false},
        {&s_smpte, keysOf(3, "MDSK"), "Three keys", "", "", 0, false},
        {&s_smpte, defaultKeys(), "Feature & <Title>", "First", "Created by the tests", 0, false},
    };
    // What two saves of one content still differ in: random ids, the cipher text and what signs it.
    const auto comparable = [](std::string text) {
        // Each match keeps the opening tag and drops its text up to the next <, so values that
        // differ between any two saves vanish and the rest must match byte for byte.
        static const std::regex randomParts("(<IssueDate>|<DeviceListIdentifier>|<enc:CipherValue>|<ds:"
                                            "DigestValue>|<ds:SignatureValue>)[^<]*");
        return std::regex_replace(text, randomParts, "$1");
    };
    const auto prepare = [](DCSKDM& kdm, const Step& step) {
        DCSContentKeyMap map;
        for (const auto& key : step.keys)
            map.push_back(ZORContentKey(key.keyId, key.keyHex, key.keyType));
        kdm.fromKeySource(map, s_cplId, step.title);
        kdm.setAnnotationText(step.annotation);
        kdm.setAuthor(step.author);
        kdm.setForensicMarkFlags(step.flags, 8);
        kdm.setAssumeTrustTDL(step.assumeTrust);
    };

    auto reused = makeKdm();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        prepare(*reused, step);
        // A new UUID for each step; fresh copies it below, together with the period, so those
        // texts match too.
        reused->assignNewRandomUUID();
        const std::string file = m_out.file("reused-" + std::to_string(i) + ".kdm.xml");
        save(*reused, *step.recipient, file);

        auto fresh = makeKdm();
        prepare(*fresh, step);
        fresh->setUuidString(reused->getUuidString());
        // makeKdm set fresh's period from the current time, so it is overwritten with reused's to
        // make the dates compare equal.
        fresh->setPeriod(reused->getBegin(), reused->getEnd());
        const std::string freshFile = m_out.file("fresh-" + std::to_string(i) + ".kdm.xml");
        save(*fresh, *step.recipient, freshFile);

        EXPECT_EQ(comparable(TestSupport::readFile(file)), comparable(TestSupport::readFile(freshFile)))
            << "step " << i;
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, s_signerFiles.root)) << "step " << i;
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(
            file, expectation(*step.recipient, step.recipient == &s_interOp, step.keys)))
            << "step " << i;
    }
}

// The signer chain's KeyInfo is made once and put into every KDM the writer saves: names that need
// escaping or are not ASCII come out as libxml2 itself writes them, in each KDM, signed and whole.
TEST_F(KdmWriting, ChainKeyInfoIsWrittenWholeIntoEveryKdm) {
    // Names with &, <, > and quotes and with non-ASCII letters, so the issuer names in KeyInfo
    // need escaping and UTF-8.
    TestSupport::ChainNames names;
    names.organization = "Kino & Söhne <Lichtspiele>";
    names.organizationalUnit = "Projektion \"Süd\"";
    names.leafCommonName = "CS.signer.kdm-test.example";
    const TestSupport::TestChain chain = CertificateFactory::makeChain(names);
    const std::string folder = m_out.file("chain");
    QDir().mkpath(QString::fromStdString(folder));
    const TestSupport::ChainFiles files = CertificateFactory::writeChain(chain, folder, s_signerPassword);

    auto kdm = makeKdm();
    // Two rounds with one object and one chain, so the KeyInfo made for the first KDM is checked
    // again in the second.
    for (int round = 0; round < 2; ++round) {
        const std::string file = m_out.file("chain-" + std::to_string(round) + ".kdm.xml");
        kdm->save(file, *s_smpte.certificate, *chain.leaf, files.leafKey, s_signerPassword,
                  {chain.root.get(), chain.intermediate.get()});
        const std::string written = TestSupport::readFile(file);
        EXPECT_EQ(formattedByLibxml(written), written);

        Hux::Tools::ZORXmlParser parser(file);
        xmlNode* keyInfo = child(child(parser.getRootNode(), "Signature"), "KeyInfo");
        std::vector<std::string> issuers;
        std::vector<std::string> bodies;
        for (xmlNode* data = keyInfo ? keyInfo->children : nullptr; data; data = data->next) {
            if (data->type != XML_ELEMENT_NODE)
                continue;
            issuers.push_back(text(child(child(data, "X509IssuerSerial"), "X509IssuerName")));
            bodies.push_back(text(child(data, "X509Certificate")));
        }
        EXPECT_EQ(issuers, (std::vector<std::string>{chain.leaf->getIssuer().getOneLine(),
                                                     chain.intermediate->getIssuer().getOneLine(),
                                                     chain.root->getIssuer().getOneLine()}));
        ASSERT_EQ(bodies.size(), 3u);
        for (const std::string& body : bodies) {
            // The X509Certificate text is wrapped; with the newlines removed it must load as a
            // certificate.
            const std::string bare = QString::fromStdString(body).remove('\n').toStdString();
            EXPECT_NO_THROW(DCSCertificate(reinterpret_cast<const unsigned char*>(bare.data()), bare.size()));
        }
        // Qt's escaping turns quotes into &quot;, while libxml2 leaves them bare in element text;
        // undoing that one replacement gives the form expected in the file.
        QString escaped = QString::fromStdString(chain.leaf->getIssuer().getOneLine()).toHtmlEscaped();
        escaped.replace("&quot;", "\"");
        EXPECT_NE(written.find("<ds:X509IssuerName>" + escaped.toStdString() + "</ds:X509IssuerName>"),
                  std::string::npos)
            << chain.leaf->getIssuer().getOneLine();
        EXPECT_TRUE(KdmChecks::signatureVerifies(file, files.root));
        KdmChecks::Expectation expected = expectation(s_smpte, false);
        // Checked against this chain's signer leaf instead of the fixture's.
        expected.signerCertificateFile = files.leaf;
        EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expected));
    }
}

// Text that XML cannot carry, or that is not UTF-8, would give a file no reader accepts or one
// signed otherwise than written.
TEST_F(KdmWriting, TextThatXmlCannotCarryIsRefused) {
    // A bell character cannot appear in XML 1.0 text, and a byte above 0x7F followed by an ASCII
    // letter is not valid UTF-8; both must be refused before any file exists.
    for (const std::string& annotation : {std::string("bell\a"), std::string("latin \xe9t\xe9")}) {
        auto kdm = makeKdm();
        kdm->setAnnotationText(annotation);
        const std::string file = m_out.file("refused.kdm.xml");
        try {
            save(*kdm, s_smpte, file);
            ADD_FAILURE() << "saved: " << annotation;
        } catch (const Hux::ZORException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Building the KDM document failed: a text", 0), 0u)
                << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    }
}

TEST_F(KdmWriting, FailedSaveKeepsThePreviousFileWhole) {
    auto kdm = makeKdm();
    const std::string file = m_out.file("kept.kdm.xml");
    save(*kdm, s_smpte, file);
    const std::string before = TestSupport::readFile(file);
    // A 20-year period, 20 x 365 x 86400 = 630,720,000 seconds, makes the next save throw; the
    // file from the first save must stay byte for byte as it was.
    kdm->setPeriod(kdm->getBegin(), kdm->getBegin() + 20 * 365 * 86400u);
    EXPECT_THROW(save(*kdm, s_smpte, file), Hux::ZORException);
    EXPECT_EQ(TestSupport::readFile(file), before);
}

TEST_F(KdmWriting, LargerRecipientKeyGetsALargerCipherValue) {
    TestSupport::CertSpec spec;
    // A 4096-bit recipient key gives RSA cipher text of 4096 / 8 = 512 bytes for each content key.
    spec.keyBits = 4096;
    spec.commonName = "SM.big.kdm-test.example";
    Recipient big;
    big.certificate = CertificateFactory::makeCertificate(spec);
    auto kdm = makeKdm();
    const std::string file = m_out.file("big.kdm.xml");
    save(*kdm, big, file);
    Hux::Tools::ZORXmlParser parser(file);
    ASSERT_TRUE(parser.isOk()) << parser.getError();
    // The true makes findChildren search the whole tree, reaching every CipherValue inside
    // AuthenticatedPrivate.
    const auto values = Hux::Tools::ZORXmlParser::findChildren(parser.getRootNode(), "CipherValue", true);
    ASSERT_FALSE(values.empty());
    for (xmlNode* value : values) {
        std::string text = Hux::Tools::ZORXmlParser::getNodeContent(value);
        // Line breaks in the base64 text are removed before decoding, so only the encoded bytes
        // count.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   text.end());
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(text)).size(), 512);
    }
}

TEST_F(KdmWriting, BrokenChainIsRefused) {
    auto kdm = makeKdm();
    const std::string file = m_out.file("chain.kdm.xml");
    try {
        // Without its intermediate the chain does not reach the root.
        kdm->save(file, *s_smpte.certificate, *s_signer->leaf, s_signerFiles.leafKey, s_signerPassword,
                  {s_signer->root.get()});
        ADD_FAILURE() << "saved with a broken chain";
    } catch (const Hux::ZORException& e) {
        // A starts-with test; no file may remain after the refusal, and the same object must still
        // be able to save afterwards.
        EXPECT_EQ(std::string(e.what()).rfind("Certificate chain is not valid! ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    // The same object then signs with the full chain.
    save(*kdm, s_smpte, file);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
}

TEST_F(KdmWriting, SavesFromFileNames) {
    auto kdm = makeKdm();
    const std::string file = m_out.file("files.kdm.xml");
    // The file-name overload loads recipient, signer and chain from disk; the chain is given
    // intermediate first here, the reverse of signerChain, and still signs.
    kdm->save(file, s_smpte.certificateFile, s_signerFiles.leaf, s_signerFiles.leafKey, s_signerPassword,
              {s_signerFiles.intermediate, s_signerFiles.root});
    EXPECT_TRUE(KdmChecks::signatureVerifies(file, s_signerFiles.root));
    EXPECT_TRUE(KdmChecks::cipherBlocksMatch(file, expectation(s_smpte, false)));

    const std::string missing = m_out.file("missing.kdm.xml");
    try {
        kdm->save(missing, s_smpte.certificateFile, s_signerFiles.leaf, s_signerFiles.leafKey,
                  s_signerPassword, {});
        ADD_FAILURE() << "saved without a chain";
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Certificate Chain is empty.", 0), 0u);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
}

// A KDM costs a few of its signatures (about five here); a writer that did far more for each KDM than
// sign it and encrypt its keys fails. Both sides are measured on the process's CPU clock, so neither the
// machine's load nor the wait for the disk (each KDM is flushed) counts; the signatures are timed in turns
// with the KDMs all the same, and the bound is ten times the usual figure.
TEST_F(KdmWriting, ManyKdmsCostLittleMoreThanTheirCryptography) {
    // One key only, so each KDM does the least cryptography a KDM can. Each round times four
    // saves, then four bare SHA-256 RSA signatures with the signer key, so both sides see the same
    // conditions in turn; with 20 of each, the ratio is the cost of one KDM counted in signatures.
    auto kdm = makeKdm({defaultKeys()[0]});
    const auto cpuSeconds = [] { return static_cast<double>(TestSupport::processCpuNanoseconds()) / 1e9; };
    double kdms = 0;
    double signatures = 0;
    // A 32-byte digest, the size SHA-256 gives, whose content does not matter for timing; the
    // 512-byte buffer holds a signature from any key up to 4096 bits.
    const unsigned char digest[32] = {1};
    unsigned char signature[512];
    for (int round = 0; round < 5; ++round) {
        double start = cpuSeconds();
        for (int i = 0; i < 4; ++i) {
            kdm->assignNewRandomUUID();
            save(*kdm, s_smpte, m_out.file("bulk" + std::to_string(round * 4 + i) + ".kdm.xml"));
        }
        kdms += cpuSeconds() - start;
        start = cpuSeconds();
        for (int i = 0; i < 4; ++i) {
            // A new context for each signature, owned by DCSEvpPkeyCtxPtr, so its setup is part of
            // what is timed.
            const ZAzuvUdi::DCSEvpPkeyCtxPtr context(EVP_PKEY_CTX_new(s_signer->leafKey->getKey(), nullptr));
            size_t size = sizeof signature;
            ASSERT_EQ(EVP_PKEY_sign_init(context.get()), 1);
            ASSERT_GT(EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()), 0);
            ASSERT_EQ(EVP_PKEY_sign(context.get(), signature, &size, digest, sizeof digest), 1);
        }
        signatures += cpuSeconds() - start;
    }
    // Guards the division below against a zero signature time.
    ASSERT_GT(signatures, 0.0);
    const double ratio = kdms / signatures;
    std::cout << "one KDM with one key costs " << ratio << " RSA-2048 signatures" << std::endl;
    EXPECT_LT(ratio, 50.0);
}

TEST(KdmJudges, AcceptTheSampleKdmsOfOtherTools) {
    REQUIRE_SHARED(root, "samples/postkit-dcpomatic-2.18.39/certs/root.pem");
    // Sample KDMs made by other tools must pass the same schema and signature judges, so the
    // judges accept more than this writer's own output.
    for (const char* name : {"kdm-dci-any.xml", "kdm-modified-transitional-1.xml"}) {
        const std::string file =
            TestSupport::sharedPath(std::string("samples/postkit-dcpomatic-2.18.39/") + name);
        TestSupport::TempDir dir;
        // The judges write their tampered copies beside the file; work on a copy.
        const std::string copy = dir.file(name);
        TestSupport::writeFile(copy, TestSupport::readFile(file));
        if (KdmChecks::schemaCheckUnavailable().empty()) {
            EXPECT_TRUE(KdmChecks::validatesAgainstSchema(copy)) << name;
        }
        EXPECT_TRUE(KdmChecks::signatureVerifies(copy, root)) << name;
    }
}

// Assume Trust, two flags and an annotation put the optional elements in our KDM, which is then
// compared path by path with a sample that servers accept.
TEST_F(KdmWriting, StructureMatchesASampleThatServersAccept) {
    REQUIRE_SHARED(sample, "samples/libdcp/other_kdm.xml");
    auto kdm = makeKdm();
    kdm->setAssumeTrustTDL(true);
    kdm->setForensicMarkFlags(3, -1);
    kdm->setAnnotationText("Annotation");
    const std::string file = m_out.file("compare.kdm.xml");
    save(*kdm, s_smpte, file);

    // Every element path of ours, with its namespace, appears in the sample in the same order.
    const auto paths = [](const std::string& path) {
        // Collects each distinct element path, written as /{namespace}name per level, in the order
        // a depth-first walk first meets it; repeated elements such as several KeyId collapse into
        // one entry.
        std::vector<std::string> list;
        Hux::Tools::ZORXmlParser parser(path);
        // std::function lets the lambda call itself for the children.
        std::function<void(xmlNode*, const std::string&)> walk = [&](xmlNode* node,
                                                                     const std::string& prefix) {
            for (; node; node = node->next) {
                if (node->type != XML_ELEMENT_NODE)
                    continue;
                const std::string here =
                    prefix + "/{" + nsOf(node) + "}" + reinterpret_cast<const char*>(node->name);
                if (std::find(list.begin(), list.end(), here) == list.end())
                    list.push_back(here);
                walk(node->children, here);
            }
        };
        walk(parser.getRootNode(), "");
        return list;
    };
    const std::vector<std::string> ours = paths(file);
    const std::vector<std::string> theirs = paths(sample);
    // Each of our paths must be in the sample at a position not before the previous one's; last
    // starts at 0, so the first path may be anywhere.
    std::size_t last = 0;
    for (const std::string& path : ours) {
        const auto found = std::find(theirs.begin(), theirs.end(), path);
        ASSERT_NE(found, theirs.end()) << "not in the sample: " << path;
        const auto position = static_cast<std::size_t>(found - theirs.begin());
        EXPECT_GE(position, last) << "out of the sample's order: " << path;
        last = position;
    }
}
