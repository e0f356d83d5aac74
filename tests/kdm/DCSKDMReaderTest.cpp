#include "foundation/ZORException.h"
#include "foundation/ZORHex.h"
#include "foundation/ZORString.h"
#include "foundation/ZORTime.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlParser.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSXmlSigner.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/KdmForgery.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <random>

using Hux::Tools::ZORContentKey;
using TestSupport::CertificateFactory;
using ZAzuvUdi::DCSCertificate;
using ZAzuvUdi::DCSContentKeyMap;
using ZAzuvUdi::DCSKDM;
using ZAzuvUdi::DCSPrivateKey;

namespace {

const std::string s_cplId = "0f0e0d0c-0b0a-4908-8706-050403020100";
const std::string s_signerPassword = "signer pass phrase";

struct Key {
    std::string id;
    std::string type;
    std::string hex;
};

const std::vector<Key> s_keys = {
    {"11111111-1111-4111-8111-111111111111", "MDIK", "000102030405060708090a0b0c0d0e0f"},
    {"22222222-2222-4222-8222-222222222222", "MDAK", "f0e0d0c0b0a090807060504030201000"},
    {"33333333-3333-4333-8333-333333333333", "MDSK", "ffeeddccbbaa99887766554433221100"}};

// Opens the fields of a loaded KDM, so the conformity rules can be met one at a time.
class OpenKdm : public DCSKDM {
public:
    using DCSKDM::DCSKDM;
    using DCSKDM::m_canonicalizationMethodAlgorithm;
    using DCSKDM::m_compositionPlaylistId;
    using DCSKDM::m_contentAuthenticator;
    using DCSKDM::m_contentTitleTextKDM;
    using DCSKDM::m_digestMethodAlgorithms;
    using DCSKDM::m_encKeyIDs;
    using DCSKDM::m_encKeyTypes;
    using DCSKDM::m_encryptionMethodAlgorithms;
    using DCSKDM::m_hasReferenceList;
    using DCSKDM::m_hasTransforms;
    using DCSKDM::m_kdmRequiredExtensionsCount;
    using DCSKDM::m_keyIDs;
    using DCSKDM::m_keyInfos;
    using DCSKDM::m_keyTypes;
    using DCSKDM::m_recipient;
    using DCSKDM::m_referenceCount;
    using DCSKDM::m_scope;
    using DCSKDM::m_signatureMethodURI;
    using DCSKDM::m_signerThumbprints;
    using DCSKDM::m_valNotValidBefore;
    using DCSKDM::parseNodeSignature;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find(close, begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    return text.substr(begin + open.size(), end - begin - open.size());
}

class KdmReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TestSupport::TempDir>();
        QDir().mkpath(QString::fromStdString(s_dir->file("signer")));
        TestSupport::ChainNames signerNames;
        signerNames.leafCommonName = "CS.signer.kdm-test.example";
        s_signer = std::make_unique<TestSupport::TestChain>(CertificateFactory::makeChain(signerNames));
        s_signerFiles = CertificateFactory::writeChain(*s_signer, s_dir->file("signer"), s_signerPassword);
        TestSupport::ChainNames recipientNames;
        recipientNames.leafCommonName = "SM.recipient.kdm-test.example";
        s_recipient = std::make_unique<TestSupport::TestChain>(CertificateFactory::makeChain(recipientNames));
        s_smpteFile = s_dir->file("smpte.kdm.xml");
        write(s_smpteFile, false, DCSKDM::s_forensicPictureDisabled, -1, "Distribution for the tests");
        s_smpteText = TestSupport::readFile(s_smpteFile);
    }

    static void TearDownTestSuite() {
        s_recipient.reset();
        s_signer.reset();
        s_dir.reset();
    }

    static const DCSCertificate& recipient() { return *s_recipient->leaf; }
    static const DCSPrivateKey* recipientKey() { return s_recipient->leafKey.get(); }

    // A KDM written by our own writer for the recipient whose key the tests hold.
    static void write(const std::string& file, bool interOp, int flags, int channel,
                      const std::string& annotation) {
        DCSKDM kdm;
        const Hux::ZORMoment now = Hux::ZORTime::currentTime();
        kdm.setPeriod(now + 60, now + 20 * 86400);
        DCSContentKeyMap map;
        for (const Key& key : s_keys)
            map.push_back(ZORContentKey(key.id, key.hex, key.type));
        kdm.fromKeySource(map, s_cplId, "Feature Film 2012");
        kdm.setAutoDetectInterOpMode(false);
        kdm.setInterOpMode(interOp);
        kdm.setForensicMarkFlags(flags, channel);
        kdm.setAnnotationText(annotation);
        kdm.save(file, recipient(), *s_signer->leaf, s_signerFiles.leafKey, s_signerPassword,
                 {s_signer->root.get(), s_signer->intermediate.get()});
        s_period = {kdm.getBegin(), kdm.getEnd()};
    }

    // Another KDM for the test recipient: other keys, composition or period, by the test signer or
    // by another signer.
    static void writeOther(const std::string& file, const std::vector<Key>& keys, const std::string& cplId,
                           std::pair<Hux::ZORMoment, Hux::ZORMoment> period,
                           const TestSupport::TestChain* signer = nullptr,
                           const TestSupport::ChainFiles* signerFiles = nullptr) {
        DCSKDM kdm;
        kdm.setPeriod(period.first, period.second);
        DCSContentKeyMap map;
        for (const Key& key : keys)
            map.push_back(ZORContentKey(key.id, key.hex, key.type));
        kdm.fromKeySource(map, cplId, "Feature Film 2012");
        kdm.setAutoDetectInterOpMode(false);
        kdm.setInterOpMode(false);
        kdm.setAnnotationText("Distribution for the tests");
        const TestSupport::TestChain& chain = signer ? *signer : *s_signer;
        kdm.save(file, recipient(), *chain.leaf, (signerFiles ? *signerFiles : s_signerFiles).leafKey,
                 s_signerPassword, {chain.root.get(), chain.intermediate.get()});
    }

    // A copy of the written SMPTE KDM with one change, as a file.
    std::string variant(const std::string& text) {
        const std::string file = m_out.file("variant" + std::to_string(++m_variants) + ".kdm.xml");
        TestSupport::writeFile(file, text);
        return file;
    }

    static std::unique_ptr<TestSupport::TempDir> s_dir;
    static std::unique_ptr<TestSupport::TestChain> s_signer;
    static TestSupport::ChainFiles s_signerFiles;
    static std::unique_ptr<TestSupport::TestChain> s_recipient;
    static std::string s_smpteFile;
    static std::string s_smpteText;
    static std::pair<Hux::ZORMoment, Hux::ZORMoment> s_period;

    TestSupport::TempDir m_out;
    int m_variants = 0;
};

std::unique_ptr<TestSupport::TempDir> KdmReading::s_dir;
std::unique_ptr<TestSupport::TestChain> KdmReading::s_signer;
TestSupport::ChainFiles KdmReading::s_signerFiles;
std::unique_ptr<TestSupport::TestChain> KdmReading::s_recipient;
std::string KdmReading::s_smpteFile;
std::string KdmReading::s_smpteText;
std::pair<Hux::ZORMoment, Hux::ZORMoment> KdmReading::s_period;

std::string loadFailure(const std::string& file, const DCSPrivateKey* key,
                        const DCSCertificate* certificate) {
    try {
        DCSKDM kdm(file, key, certificate);
    } catch (const Hux::ZORException& e) {
        return e.what();
    }
    return "(loaded)";
}

using TestSupport::KdmForgery::elementText;
using TestSupport::KdmForgery::resigned;
using TestSupport::KdmForgery::withBlockOf;

} // namespace

TEST_F(KdmReading, OwnKdmsLoadBackWithTheirKeysIdsPeriodAndFlags) {
    struct Case {
        bool interOp;
        int flags;
        int channel;
        int expectedFlags;
        int expectedChannel;
    };
    // The Interop form carries no forensic flags and no key types.
    for (const Case& c : {Case{false, 1, -1, 1, -1}, Case{false, 6, 10, 4, 10}, Case{false, 7, 8, 5, 8},
                          Case{false, 2, -1, 2, -1}, Case{true, 1, -1, 0, -1}}) {
        SCOPED_TRACE(std::string(c.interOp ? "Interop" : "SMPTE") + " flags " + std::to_string(c.flags));
        const std::string file = m_out.file("round.kdm.xml");
        write(file, c.interOp, c.flags, c.channel, "Distribution \"copy\" & more");

        const DCSKDM kdm(file, recipientKey(), &recipient());
        EXPECT_EQ(kdm.isInterOpMode(), c.interOp);
        EXPECT_EQ(kdm.getFileName(), QDir(QString::fromStdString(file)).absolutePath().toStdString());
        EXPECT_EQ(kdm.getCompositionUUIDList(), std::vector<std::string>{s_cplId});
        EXPECT_EQ(kdm.getBegin(), s_period.first);
        EXPECT_EQ(kdm.getEnd(), s_period.second);
        int channel = 0;
        EXPECT_EQ(kdm.getForensicMarkFlags(&channel), c.expectedFlags);
        EXPECT_EQ(channel, c.expectedChannel);
        EXPECT_EQ(kdm.getAnnotationText(), "Distribution \"copy\" & more");
        EXPECT_EQ(kdm.getContentTitle("any id"), "Feature Film 2012");
        EXPECT_TRUE(kdm.isIssuedTo(&recipient()));
        EXPECT_TRUE(kdm.verifySignature(true).isOk()) << kdm.verifySignature(true).getMessage();
        EXPECT_TRUE(kdm.verifyCertificateChain(true).isOk());

        const DCSContentKeyMap& keys = kdm.getKeyMap("any id");
        ASSERT_EQ(keys.size(), s_keys.size());
        for (std::size_t i = 0; i < s_keys.size(); ++i) {
            EXPECT_EQ(keys[i]->getKeyId(), s_keys[i].id);
            EXPECT_EQ(keys[i]->getKeyHex(), s_keys[i].hex);
            EXPECT_EQ(keys[i]->getKeyType(), c.interOp ? "" : s_keys[i].type);
            EXPECT_EQ(keys[i]->getBegin(), s_period.first);
            EXPECT_EQ(keys[i]->getEnd(), s_period.second);
        }
        const ZORContentKey* found = nullptr;
        EXPECT_TRUE(kdm.tryFindKey(s_keys[1].id, &found));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getKeyHex(), s_keys[1].hex);
    }
}

TEST_F(KdmReading, OwnSmpteKdmHasNoConformityFinding) {
    const DCSKDM kdm(s_smpteFile, recipientKey(), &recipient());
    std::vector<Hux::ZORRetVal> findings;
    const Hux::ZORRetVal result = kdm.checkKDM(&findings, false);
    for (const auto& finding : findings)
        ADD_FAILURE() << finding.getMessage();
    EXPECT_EQ(result.getCode(), 0);
    EXPECT_EQ(result.getMessage(), "");
    EXPECT_EQ(kdm.checkKDM(nullptr, false).getCode(), 0);
}

TEST_F(KdmReading, BrokenOrForeignFilesGetTheirMessage) {
    const std::string root = "DCinemaSecurityMessage";
    const std::string smpteType = "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type";
    const std::string cipher = between(s_smpteText, "<enc:CipherValue>", "</enc:CipherValue>");
    std::string oneLine;
    for (const char c : cipher)
        if (c != '\n' && c != '\r')
            oneLine += c;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        bool withCertificate = true;
    };
    const std::vector<Case> cases = {
        {"truncated", s_smpteText.substr(0, s_smpteText.size() / 2), "cannot be parsed. Error:\n"},
        {"empty", "", "cannot be parsed. Error:\n"},
        {"not a KDM", "<HUX_DCP_DIGEST/>", "not \"DCinemaSecurityMessage\" (case insensitive)."},
        {"no namespace", "<DCinemaSecurityMessage/>", "must have at least one namespace."},
        {"neither form",
         replaced(s_smpteText, "xmlns=\"http://www.smpte-ra.org/schemas/430-3/2006/ETM\"", ""),
         "lists neither SMPTE nor InterOp root namespace."},
        {"message type", replaced(s_smpteText, smpteType + "</MessageType>", "urn:other</MessageType>"),
         "\"MessageType\" node in KDM"},
        {"no encrypted key",
         replacedAll(replacedAll(s_smpteText, "enc:EncryptedKey>", "enc:Other>"), "enc:EncryptionMethod",
                     "enc:Other"),
         "EncryptedKey node missing in AuthenticatedPrivate part of KDM"},
        {"long cipher line", replaced(s_smpteText, cipher, oneLine + "\n"),
         "76 characters per line!\nOK\nLine 1: 344 characters.\n"},
        {"short cipher", replaced(s_smpteText, cipher, cipher.substr(0, 100)),
         "The output data length should be 256."},
        {"no signature",
         replaced(replaced(s_smpteText, "<ds:Signature", "<ds:Other"), "</ds:Signature>", "</ds:Other>"),
         "Signature node not found in KDM\""},
        {"no recipient",
         replaced(replaced(s_smpteText, "<Recipient>", "<Other>"), "</Recipient>", "</Other>"),
         "\"Recipient\" node missing in KDM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = loadFailure(variant(c.text), recipientKey(), &recipient());
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }

    // A lower-case root and a long CipherValue line without a line end are still read.
    DCSKDM lowerCase(variant(replaced(replaced(s_smpteText, "<" + root, "<dcinemasecuritymessage"),
                                      "</" + root, "</dcinemasecuritymessage")),
                     recipientKey(), &recipient());
    EXPECT_EQ(lowerCase.getKeyMap("").size(), s_keys.size());
    EXPECT_EQ(loadFailure(variant(replaced(s_smpteText, cipher, oneLine)), recipientKey(), &recipient()),
              "(loaded)");

    const std::string missing = m_out.file("missing.kdm.xml");
    EXPECT_EQ(loadFailure(missing, recipientKey(), &recipient()), "File \"" + missing + "\" does not exist");

    // More than the parser reads: refused before any XML is parsed.
    const std::string huge = m_out.file("huge.kdm.xml");
    TestSupport::writeFile(huge, s_smpteText + "<!--" + std::string(11 * 1024 * 1024, 'x') + "-->");
    EXPECT_NE(loadFailure(huge, recipientKey(), &recipient()).find("larger than 10 MiB"), std::string::npos);
}

TEST_F(KdmReading, OnlyTheAddresseeCanReadIt) {
    TestSupport::ChainNames otherNames;
    otherNames.leafCommonName = "SM.other.kdm-test.example";
    const TestSupport::TestChain other = CertificateFactory::makeChain(otherNames);

    const std::string toOther = loadFailure(s_smpteFile, other.leafKey.get(), other.leaf.get());
    // The names are shown escaped: a "+" in a dnQualifier stands there as "\+" already.
    EXPECT_NE(toOther.find("was issued to another recipient.\n\nYour Certificate:\n" +
                           Hux::ZORString::printableName(other.leaf->getIssuer().getOneLine()) + "\n"),
              std::string::npos)
        << toOther;
    EXPECT_NE(toOther.find("\n\n\nTargeted Certificate:\n" +
                           Hux::ZORString::printableName(recipient().getIssuer().getOneLine())),
              std::string::npos);

    // Without a certificate the recipient is not compared, but the wrong key still cannot decrypt.
    const std::string wrongKey = loadFailure(s_smpteFile, other.leafKey.get(), nullptr);
    EXPECT_NE(wrongKey.find("failed. Your private key cannot be used to read the KDM."), std::string::npos)
        << wrongKey;
    EXPECT_NE(loadFailure(s_smpteFile, nullptr, nullptr).find("Your private key cannot be used"),
              std::string::npos);
}

TEST_F(KdmReading, PublicPartIsReadAsWritten) {
    const std::string flagList = between(s_smpteText, "<ForensicMarkFlagList>", "</ForensicMarkFlagList>");
    const std::string above12 =
        "<ForensicMarkFlag>http://www.dcimovies.com/430-1/2006/KDM#mrkflg-audio-disable-above-channel-12</"
        "ForensicMarkFlag>";
    const std::string audio =
        "<ForensicMarkFlag>http://www.smpte-ra.org/430-1/2006/KDM#mrkflg-audio-disable</ForensicMarkFlag>";
    for (const std::string& flags : {above12 + audio, audio + above12}) {
        DCSKDM kdm(variant(replaced(s_smpteText, flagList, flags)), recipientKey(), &recipient());
        int channel = 0;
        EXPECT_EQ(kdm.getForensicMarkFlags(&channel), 4);
        EXPECT_EQ(channel, 12);
    }

    const std::string type = "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type</MessageType>";
    const std::string before =
        between(s_smpteText, "<ContentKeysNotValidBefore>", "</ContentKeysNotValidBefore>");
    std::string text =
        replaced(s_smpteText, type, " HTTP://WWW.SMPTE-RA.ORG/430-1/2006/KDM#KDM-KEY-TYPE\n</MessageType>");
    text = replaced(text, "<ContentKeysNotValidBefore>" + before + "</ContentKeysNotValidBefore>", "");
    text = replaced(text, "<NonCriticalExtensions/>",
                    "<NonCriticalExtensions><x><EncryptedData/></x></NonCriticalExtensions>");
    OpenKdm kdm(variant(text), recipientKey(), &recipient());
    EXPECT_FALSE(kdm.isInterOpMode());
    EXPECT_EQ(kdm.getValNotValidBefore(), "default");
    EXPECT_EQ(kdm.getEncNotValidBefore(), before);
    EXPECT_TRUE(kdm.getExistEncryptedData());
    EXPECT_EQ(kdm.getKeyIDs(), (std::vector<std::string>{s_keys[0].id, s_keys[1].id, s_keys[2].id}));
    EXPECT_EQ(kdm.getKeyTypes(), (std::vector<std::string>{"MDIK", "MDAK", "MDSK"}));
    EXPECT_EQ(kdm.getEncKeyIDs(), kdm.getKeyIDs());
    EXPECT_EQ(kdm.getCompositionPlaylistId(), "urn:uuid:" + s_cplId);
    EXPECT_EQ(kdm.getEncryptionMethodAlgorithms().size(), 3u);
    EXPECT_EQ(kdm.m_referenceCount, 2);
    EXPECT_EQ(kdm.m_signerThumbprints, std::vector<std::string>(3, s_signer->leaf->calculateThumbprint()));
    EXPECT_EQ(kdm.getRecipient().x509SerialNumber, recipient().getSerialNumber());
}

TEST_F(KdmReading, ConformityRulesGiveOneFindingPerViolation) {
    struct Case {
        const char* name;
        std::function<void(OpenKdm&)> change;
        std::vector<std::string> findings;
    };
    const std::string notFound = "\" could not be found in the RSA protected <Encrypted Key> structure!\n";
    const std::string unused =
        "Not all Key-IDs from the RSA protected <Encrypted Key> structures are used! \n";
    const std::string badIssuer = "The \"X509Issuer Name\" is not in the correct format!\n";
    const std::string sha256 =
        "All elements \"DigestMethod\" must contain the value "
        "\"http://www.w3.org/2001/04/xmlenc#sha256\" in the attribute \"Algorithm\"!\n";
    const auto issuer = [](const std::string& name) {
        return [name](OpenKdm& kdm) { kdm.m_recipient.x509IssuerName = name; };
    };
    const std::vector<Case> cases = {
        {"reference list",
         [](OpenKdm& k) { k.m_hasReferenceList = true; },
         {"The element \"EncryptedKey\" contains the element \"ReferenceList\"!\n"}},
        {"three sha-1 digests",
         [](OpenKdm& k) { k.m_digestMethodAlgorithms.assign(3, "http://www.w3.org/2000/09/xmldsig#sha1"); },
         {sha256, sha256, sha256}},
        {"extensions",
         [](OpenKdm& k) { k.m_kdmRequiredExtensionsCount = 2; },
         {"The RequiredExtentions element of the KDM shall contain exactly one KDMRequiredExtensions "
          "element!\n"}},
        {"key type",
         [](OpenKdm& k) { k.m_keyTypes[1] = "XXXX"; },
         {"The element <TypedKeyId> must contain one of the following values: MDIK, MDAK, MDSK, FMIK or "
          "FMAK!\n",
          "The value(s) of the key types in the element \"KeyIdList\" do not match with the value(s) of the "
          "key "
          "types in the encrypted part!\n"}},
        {"key infos",
         [](OpenKdm& k) {
             k.m_keyInfos = {"", "a", "a", "b", "c"};
         },
         {"The values in the elements <KeyInfo> are different! \n",
          "The values in the elements <KeyInfo> are different! \n"}},
        {"japanese title",
         [](OpenKdm& k) { k.m_contentTitleTextKDM = "\xe6\x98\xa0\xe7\x94\xbb"; },
         {"The element <ContentTitleText> must be in a human-readable language! \n"}},
        {"empty scope", [](OpenKdm& k) { k.m_scope = ""; }, {}},
        {"other scope",
         [](OpenKdm& k) { k.m_scope = "urn:x"; },
         {"The optional scope attribute of the element <TypedKeyId> is present and the value is not "
          "\"http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type\"! \n"}},
        {"upper-case playlist id",
         [](OpenKdm& k) { k.m_compositionPlaylistId = "URN:UUID:0F0E0D0C-0B0A-4908-8706-050403020100"; },
         {}},
        {"other playlist id",
         [](OpenKdm& k) { k.m_compositionPlaylistId = "urn:uuid:x"; },
         {"The value of the <CompositionPlaylistId> element in the KDM does not match with the value in the "
          "RSA "
          "protected <EncryptedKey> structure! \n"}},
        {"other zone notation",
         [](OpenKdm& k) { k.m_valNotValidBefore = "2012-07-24T12:00:00Z"; },
         {"The value of the <ContentKeysNotValidBefore> element does not match with the counterpart in the "
          "RSA "
          "protected <EncryptedKey>!\n"}},
        {"unknown key id over two blocks",
         [](OpenKdm& k) {
             k.m_keyIDs = {"44444444-4444-4444-8444-444444444444"};
             k.m_keyTypes = {"MDIK"};
             k.m_encKeyIDs.resize(2);
             k.m_encKeyTypes.resize(2);
         },
         {"The key-id \"44444444-4444-4444-8444-444444444444" + notFound, unused, unused}},
        {"unknown key id that breaks the line and turns its direction",
         [](OpenKdm& k) {
             k.m_keyIDs = {"x\n7/7\xe2\x80\xae"};
             k.m_keyTypes = {"MDIK"};
             k.m_encKeyIDs.resize(2);
             k.m_encKeyTypes.resize(2);
         },
         {"The key-id \"x\\x0a7/7\\u202e" + notFound, unused, unused}},
        {"second block signed by another",
         [](OpenKdm& k) { k.m_signerThumbprints.push_back("AAAAAAAAAAAAAAAAAAAAAAAAAAA="); },
         {}},
        {"only a later block signed by the signer",
         [](OpenKdm& k) {
             k.m_signerThumbprints.insert(k.m_signerThumbprints.begin(), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
         },
         {"The thumbprint of the signer certificate does not match with the thumbprint of the certificate "
          "that "
          "signed the KDM!\n"}},
        {"foreign content authenticator",
         [](OpenKdm& k) { k.m_contentAuthenticator = "AAAAAAAAAAAAAAAAAAAAAAAAAAA="; },
         std::vector<std::string>(
             3, "The element \"ContentAuthenticator\" exists and does not contain one of the "
                "certificate thumbprints in the chain of signer!\n")},
        {"issuer with every rule kept", issuer("dnQualifier=Ab+cD=,CN=.CA1.example,OU=x,O=y"), {}},
        {"issuer with a blank in a name", issuer("O=Org, CN=Name"), {badIssuer}},
        {"issuer with a trailing comma", issuer("CN=a,"), {badIssuer}},
        {"issuer without a value", issuer("CN=="), {badIssuer}},
        {"issuer with an empty part", issuer("CN=a,,O=b"), {badIssuer}},
        {"issuer beyond ASCII", issuer("CN=\xc3\xa9"), {badIssuer}},
        {"issuer fault beyond 255 characters", issuer("CN=" + std::string(300, 'a') + ",,"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenKdm kdm(s_smpteFile, recipientKey(), &recipient());
        kdm.m_scope = "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type";
        c.change(kdm);
        std::vector<Hux::ZORRetVal> findings = {Hux::ZORRetVal(-1, "earlier")};
        const Hux::ZORRetVal result = kdm.checkKDM(&findings, false);
        ASSERT_EQ(findings.size(), c.findings.size() + 1);
        EXPECT_EQ(findings.front().getMessage(), "earlier");
        std::string all;
        for (std::size_t i = 0; i < c.findings.size(); ++i) {
            EXPECT_EQ(findings[i + 1].getCode(), -1);
            EXPECT_EQ(findings[i + 1].getMessage(), c.findings[i]);
            all += c.findings[i];
        }
        const bool onlyWarning =
            c.findings.size() == 1 && c.findings[0].find("human-readable") != std::string::npos;
        EXPECT_EQ(result.getCode(), c.findings.empty() ? 0 : onlyWarning ? 1 : -1);
        EXPECT_EQ(result.getMessage(), all);
        EXPECT_EQ(kdm.checkKDM(nullptr, false).getCode(), result.getCode());
    }
}

TEST_F(KdmReading, CompositionPlaylistIdMustNameTheCompositionOfTheCipherBlocks) {
    const struct {
        const char* playlistId;
        bool passes;
    } cases[] = {
        {"urn:uuid:0f0e0d0c-0b0a-4908-8706-050403020100", true},
        {"URN:UUID:0F0E0D0C-0B0A-4908-8706-050403020100", true},
        {"0f0e0d0c-0b0a-4908-8706-050403020100", true},
        {"", true},
        // The conformity check compares without the first and last characters; a key source may not.
        {"urn:uuid:0f0e0d0c-0b0a-4908-8706-050403020101", false},
        {"urn:uuid:5f0e0d0c-0b0a-4908-8706-050403020199", false},
        {"urn:uuid:", false},
        {"urn:uuid:0f0e0d0c-0b0a-4908-8706-050403020100\nERROR: x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlistId);
        OpenKdm kdm(s_smpteFile, recipientKey(), &recipient());
        kdm.m_compositionPlaylistId = c.playlistId;
        const Hux::ZORRetVal result = kdm.checkCompositionPlaylistId();
        EXPECT_EQ(result.isOk(), c.passes) << result.getMessage();
        if (!c.passes) {
            EXPECT_NE(result.getMessage().find("(\"" + s_cplId + "\")."), std::string::npos)
                << result.getMessage();
            EXPECT_EQ(result.getMessage().find('\n'), std::string::npos) << result.getMessage();
        }
    }
}

TEST_F(KdmReading, TamperedOrEnvelopedKdmIsReported) {
    std::string text = replaced(s_smpteText, "Feature Film 2012", "Feature Film 2013");
    text = replaced(text, "<NonCriticalExtensions/>",
                    "<NonCriticalExtensions><EncryptedData/></NonCriticalExtensions>");
    const DCSKDM kdm(variant(text), recipientKey(), &recipient());
    std::vector<Hux::ZORRetVal> findings;
    EXPECT_EQ(kdm.checkKDM(&findings, false).getCode(), -1);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].getMessage(), "The validation of the signature (element \"ds:SignatureValue\") "
                                        "with a present certificate failed!\n");
    EXPECT_EQ(findings[1].getMessage(), "The element <EncryptedData> must not present!\n");
}

TEST_F(KdmReading, WrappedDocumentsAreRefusedBeforeAnyKeyIsUsed) {
    const std::string pub = elementText(s_smpteText, "<AuthenticatedPublic", "</AuthenticatedPublic>");
    const std::string priv = elementText(s_smpteText, "<AuthenticatedPrivate", "</AuthenticatedPrivate>");
    // Forged flags and annotation in an unsigned copy of the public part.
    const std::string flagList = between(s_smpteText, "<ForensicMarkFlagList>", "</ForensicMarkFlagList>");
    const std::string forged = replaced(replaced(pub, "Distribution for the tests", "Forged"), flagList, "");
    const std::string idLess = replaced(forged, " Id=\"ID_AuthenticatedPublic\"", "");
    const std::string intoObject = "<ds:Object>" + pub + "</ds:Object></ds:Signature>";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"unsigned copy before the signed part", replaced(s_smpteText, pub, idLess + pub),
         "It holds 2 \"AuthenticatedPublic\" elements; a KDM is read only with a single one, a direct child "
         "of its root element."},
        // The reader finds parts without regard to case, so a copy named in other case is a copy too.
        {"unsigned copy in other case before the signed part",
         replaced(s_smpteText, pub,
                  replaced(replaced(idLess, "<AuthenticatedPublic", "<authenticatedpublic"),
                           "</AuthenticatedPublic>", "</authenticatedpublic>") +
                      pub),
         "It holds 2 \"AuthenticatedPublic\" elements; a KDM is read only with a single one, a direct child "
         "of its root element."},
        {"signed part moved into an object of the signature",
         replaced(replaced(s_smpteText, pub, forged), "</ds:Signature>", intoObject),
         "It holds 2 \"AuthenticatedPublic\" elements; a KDM is read only with a single one, a direct child "
         "of its root element."},
        {"signed part only inside the signature",
         replaced(replaced(s_smpteText, pub, ""), "</ds:Signature>", intoObject),
         "Its \"AuthenticatedPublic\" element is not a direct child of its root element."},
        {"copied private part",
         replaced(s_smpteText, priv, replaced(priv, " Id=\"ID_AuthenticatedPrivate\"", "") + priv),
         "It holds 2 \"AuthenticatedPrivate\" elements; a KDM is read only with a single one, a direct child "
         "of its root element."},
        {"second signature inside the public part",
         replaced(s_smpteText, "<NonCriticalExtensions/>",
                  "<NonCriticalExtensions><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>"
                  "</NonCriticalExtensions>"),
         "It holds 2 \"Signature\" elements; a KDM is read only with a single one, a direct child of its "
         "root "
         "element."},
        {"signature below another element",
         replaced(replaced(s_smpteText, "<ds:Signature", "<Wrapper><ds:Signature"), "</ds:Signature>",
                  "</ds:Signature></Wrapper>"),
         "Its \"Signature\" element is not a direct child of its root element."},
        {"Id carried twice",
         replaced(s_smpteText, "<NonCriticalExtensions/>",
                  "<NonCriticalExtensions><x Id=\"ID_AuthenticatedPrivate\"/></NonCriticalExtensions>"),
         "The Id \"ID_AuthenticatedPrivate\" of its \"AuthenticatedPrivate\" element is carried by more than "
         "one element."},
        {"part the signature does not name",
         replaced(s_smpteText, "Id=\"ID_AuthenticatedPublic\"", "Id=\"ID_Other\""),
         "Its signature has no reference to its \"AuthenticatedPublic\" element (Id \"ID_Other\")."},
        {"part without Id", replaced(s_smpteText, " Id=\"ID_AuthenticatedPublic\"", ""),
         "Its \"AuthenticatedPublic\" element does not carry exactly one Id, so the signature cannot be "
         "shown to cover it."},
    };
    DCSKDM genuine(s_smpteFile, recipientKey(), &recipient());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = variant(c.text);
        const std::string absolute = QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
        // Without any private key: the refusal comes before a cipher block is looked at.
        EXPECT_EQ(loadFailure(file, nullptr, nullptr), "KDM \"" + absolute + "\" is refused. " + c.reason);
        EXPECT_EQ(loadFailure(file, recipientKey(), &recipient()),
                  "KDM \"" + absolute + "\" is refused. " + c.reason);

        // The signature check and the conformity check of a KDM whose file became this one.
        genuine.setFileName(file);
        EXPECT_EQ(genuine.verifySignature(true).getMessage(), "The KDM is refused. " + c.reason);
        std::vector<Hux::ZORRetVal> findings;
        EXPECT_EQ(genuine.checkKDM(&findings, false).getCode(), -1);
        const std::string expected =
            "The KDM is not read only from what its signature covers: " + c.reason + "\n";
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                                [&](const Hux::ZORRetVal& f) { return f.getMessage() == expected; }));
    }
    genuine.setFileName(s_smpteFile);
    EXPECT_TRUE(genuine.verifySignature(true).isOk());

    // The signature verified is the one of the bytes read, even when the file is changed in between.
    const std::string swapped = variant(replaced(s_smpteText, "Distribution for the tests", "Forged"));
    const DCSKDM readBeforeTheSwap(swapped, recipientKey(), &recipient());
    TestSupport::writeFile(swapped, s_smpteText);
    EXPECT_TRUE(readBeforeTheSwap.verifySignature(true).isError());
    EXPECT_EQ(readBeforeTheSwap.getAnnotationText(), "Forged");
}

TEST_F(KdmReading, CipherBlocksAgreeOnCompositionPeriodAndKeysAndCarryPlainKeyTypes) {
    const Key fourth = {"44444444-4444-4444-8444-444444444444", "MDIK", "0123456789abcdef0123456789abcdef"};
    const std::string otherCpl = "1f0e0d0c-0b0a-4908-8706-050403020100";
    const DCSKDM own(s_smpteFile, recipientKey(), nullptr);
    const auto period = std::make_pair(own.getBegin(), own.getEnd());
    const auto later = std::make_pair(own.getBegin(), own.getEnd() + 86400);
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::string cplId;
        std::pair<Hux::ZORMoment, Hux::ZORMoment> period;
        std::string expected; // empty: loads
    };
    const std::vector<Case> cases = {
        {"another composition",
         {fourth},
         otherCpl,
         period,
         "name different compositions (\"" + s_cplId + "\" and \"" + otherCpl + "\")."},
        {"another period", {fourth}, s_cplId, later, "name different validity periods"},
        {"same key id with another key",
         {{s_keys[0].id, "MDIK", fourth.hex}},
         s_cplId,
         period,
         "holds the key id \"" + s_keys[0].id + "\" more than once with different keys or key types;"},
        {"same key id with another type",
         {{s_keys[0].id, "MDAK", s_keys[0].hex}},
         s_cplId,
         period,
         "holds the key id \"" + s_keys[0].id + "\" more than once with different keys or key types;"},
        {"the same key twice", {s_keys[0]}, s_cplId, period, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = m_out.file("other.kdm.xml");
        writeOther(other, c.keys, c.cplId, c.period);
        const std::string file = variant(withBlockOf(s_smpteText, TestSupport::readFile(other)));
        const std::string message = loadFailure(file, recipientKey(), nullptr);
        if (c.expected.empty()) {
            EXPECT_EQ(message, "(loaded)");
            EXPECT_EQ(DCSKDM(file, recipientKey(), nullptr).getKeyMap("").size(), s_keys.size());
        } else {
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            // No key is named in the message.
            for (const std::string& hex : {fourth.hex, s_keys[0].hex})
                EXPECT_EQ(message.find(hex), std::string::npos);
        }
    }

    // Key types: four ASCII letters or digits, also beyond the five named ones.
    for (const std::string& type : {std::string("MDEK"), std::string("M<&K"), std::string("MD K")}) {
        SCOPED_TRACE(type);
        const std::string file = m_out.file("type.kdm.xml");
        writeOther(file, {{fourth.id, type, fourth.hex}}, s_cplId, period);
        if (type == "MDEK") {
            const DCSKDM kdm(file, recipientKey(), &recipient());
            EXPECT_EQ(kdm.getKeyMap("")[0]->getKeyType(), "MDEK");
        } else {
            const std::string message = loadFailure(file, recipientKey(), &recipient());
            EXPECT_NE(
                message.find("\" has the key type " +
                             Hux::ZORHex::bytesToHex(reinterpret_cast<const unsigned char*>(type.data()), 4) +
                             " (hexadecimal), which is not four ASCII letters or digits."),
                std::string::npos)
                << message;
        }
    }
}

TEST_F(KdmReading, CipherBlocksMustNameTheCertificateThatSignedTheDocument) {
    const TestSupport::TempDir otherDir;
    TestSupport::ChainNames names;
    names.leafCommonName = "CS.unrelated-signer.kdm-test.example";
    const TestSupport::TestChain unrelated = CertificateFactory::makeChain(names);
    const TestSupport::ChainFiles unrelatedFiles =
        CertificateFactory::writeChain(unrelated, otherDir.path(), s_signerPassword);
    const std::string byUnrelated = m_out.file("unrelated.kdm.xml");
    const DCSKDM own(s_smpteFile, recipientKey(), nullptr);
    writeOther(byUnrelated, s_keys, s_cplId, {own.getBegin(), own.getEnd()}, &unrelated, &unrelatedFiles);

    // Our cipher blocks, changed public part, signed again by the unrelated chain.
    const std::string text = resigned(replaced(s_smpteText, "Distribution for the tests", "Changed"),
                                      TestSupport::readFile(byUnrelated), unrelated.leafKey.get());
    const std::string file = variant(text);
    const DCSKDM unchecked(file, recipientKey(), nullptr);
    ASSERT_TRUE(unchecked.verifySignature(true).isOk()) << unchecked.verifySignature(true).getMessage();
    std::vector<Hux::ZORRetVal> findings;
    unchecked.checkKDM(&findings, false);
    // One finding per cipher block.
    EXPECT_EQ(findings.size(), s_keys.size());
    for (const auto& finding : findings)
        EXPECT_EQ(finding.getMessage(), "The thumbprint of the signer certificate does not match with the "
                                        "thumbprint of the certificate that signed the KDM!\n");

    const std::string absolute = QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
    EXPECT_EQ(loadFailure(file, recipientKey(), &recipient()),
              "KDM \"" + absolute +
                  "\" is refused. The signer certificate thumbprint in its cipher blocks is not that of the "
                  "certificate that signed the KDM.");
}

TEST_F(KdmReading, ConformityCheckNeverThrowsAndStillJudgesEveryRule) {
    const std::string signatureFailed =
        "The validation of the signature (element \"ds:SignatureValue\") with a "
        "present certificate failed!\n";
    // The chain in the KeyInfo is not signed: dropping a certificate leaves the signature intact.
    const std::string keyInfo = elementText(s_smpteText, "<ds:KeyInfo", "</ds:KeyInfo>");
    const auto x509DataOf = [&keyInfo](const DCSCertificate& certificate) {
        const auto compact = [](std::string text) {
            std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
            return text;
        };
        for (std::size_t at = 0; (at = keyInfo.find("<ds:X509Data>", at)) != std::string::npos; ++at) {
            const std::string data = elementText(keyInfo.substr(at), "<ds:X509Data>", "</ds:X509Data>");
            if (compact(data).find(compact(certificate.toBase64())) != std::string::npos)
                return data;
        }
        ADD_FAILURE() << "certificate not in the KeyInfo";
        return std::string();
    };
    const std::string tampered = replaced(s_smpteText, "Feature Film 2012", "Feature Film 2013");
    for (const auto& [name, dropped] : {std::pair{"rootless chain", x509DataOf(*s_signer->root)},
                                        std::pair{"incomplete chain", x509DataOf(*s_signer->intermediate)}}) {
        SCOPED_TRACE(name);
        const DCSKDM kdm(variant(replaced(tampered, dropped, "")), recipientKey(), &recipient());
        std::vector<Hux::ZORRetVal> findings;
        Hux::ZORRetVal result;
        ASSERT_NO_THROW(result = kdm.checkKDM(&findings, false));
        EXPECT_EQ(result.getCode(), -1);
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_NE(findings[0].getMessage().find("hain"), std::string::npos) << findings[0].getMessage();
        EXPECT_EQ(findings[1].getMessage(), signatureFailed);
    }

    // Judged is what was read: a file that has gone since then changes nothing.
    const std::string file = variant(s_smpteText);
    OpenKdm gone(file, recipientKey(), &recipient());
    QFile::remove(QString::fromStdString(file));
    gone.m_hasReferenceList = true;
    const std::string referenceList =
        "The element \"EncryptedKey\" contains the element \"ReferenceList\"!\n";
    std::vector<Hux::ZORRetVal> findings;
    ASSERT_NO_THROW(gone.checkKDM(&findings, false));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].getMessage(), referenceList);
    EXPECT_TRUE(gone.verifySignature(true).isOk());
    EXPECT_TRUE(gone.verifyCertificateChain(true).isOk()) << gone.verifyCertificateChain(true).getMessage();

    // A KDM never read from its file: the missing chain and signature are findings, the rest still runs.
    gone.setFileName(file);
    findings.clear();
    ASSERT_NO_THROW(gone.checkKDM(&findings, false));
    std::vector<std::string> messages;
    for (const auto& finding : findings)
        messages.push_back(finding.getMessage());
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].rfind("Failed to parse XML file:" + file, 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], referenceList);
    EXPECT_NE(std::find(messages.begin(), messages.end(), signatureFailed), messages.end());
    EXPECT_EQ(gone.verifySignature(true).getCode(), -1);
}

TEST_F(KdmReading, DocumentTypeDeclarationIsRefused) {
    const std::string file = variant(replaced(s_smpteText, "<DCinemaSecurityMessage",
                                              "<!DOCTYPE DCinemaSecurityMessage>\n<DCinemaSecurityMessage"));
    EXPECT_NE(
        loadFailure(file, recipientKey(), &recipient())
            .find("cannot be parsed. Error:\nThe document has a document type declaration (DTD), which is "
                  "not accepted."),
        std::string::npos);
}

TEST_F(KdmReading, OutsideEntitiesAreNeverPulledIn) {
    // The libraries stay started, as they are while the engine runs.
    ZAzuvUdi::DCSLibManager::Scope libraries;
    const std::string secret = m_out.file("secret.txt");
    TestSupport::writeFile(secret, "TOP-SECRET-CONTENT");
    const std::string declaration = "<!DOCTYPE DCinemaSecurityMessage [<!ENTITY outside SYSTEM \"file://" +
                                    secret + "\">]>\n<DCinemaSecurityMessage";
    std::string text = replaced(s_smpteText, "<DCinemaSecurityMessage", declaration);
    text = replaced(text, "Distribution for the tests", "&outside;");
    try {
        const DCSKDM kdm(variant(text), recipientKey(), &recipient());
        EXPECT_EQ(kdm.getAnnotationText().find("TOP-SECRET"), std::string::npos);
    } catch (const Hux::ZORException& e) {
        EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
    }
}

TEST_F(KdmReading, MutatedCopiesFailCleanlyAndNeverShowAKey) {
    std::mt19937 random(20240611u);
    const std::vector<std::string> pieces = {"<",        ">", "&", "\"", "<x>", "</enc:CipherValue>",
                                             "\xff\xfe", "=", ":"};
    int loaded = 0;
    int refused = 0;
    testing::internal::CaptureStderr();
    std::string messages;
    for (int i = 0; i < 300; ++i) {
        std::string text = s_smpteText;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 5) {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.erase(at, 1 + random() % 64);
                break;
            case 2:
                text.insert(at, pieces[random() % pieces.size()]);
                break;
            case 3:
                text.resize(at);
                break;
            default:
                text.insert(at, text.substr(random() % text.size(), 1 + random() % 200));
                break;
            }
        }
        const std::string file = m_out.file("mutated.kdm.xml");
        TestSupport::writeFile(file, text);
        try {
            const DCSKDM kdm(file, recipientKey(), &recipient());
            (void)kdm.checkKDM(nullptr, false);
            ++loaded;
        } catch (const std::exception& e) {
            messages += e.what();
            ++refused;
        }
    }
    messages += testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded + refused, 300);
    EXPECT_GT(refused, 0);
    for (const Key& key : s_keys) {
        EXPECT_EQ(messages.find(key.hex), std::string::npos);
        EXPECT_EQ(QString::fromStdString(messages).toLower().indexOf(QString::fromStdString(key.hex)), -1);
    }
}

// Real KDMs of other tools.
TEST(KdmSamples, DistributionKdmOfAnotherToolLoadsAndVerifies) {
    REQUIRE_SHARED(file, "samples/libdcp/other_kdm.xml");
    const std::string folder = TestSupport::sharedPath("samples/libdcp/");
    const DCSPrivateKey key(folder + "private.key", "unencrypted");
    auto certificates = ZAzuvUdi::DCSCertificateChain::parseChainFile(folder + "certificate_chain",
                                                                      ZAzuvUdi::DCSCertFormat::PEM);
    ASSERT_EQ(certificates.size(), 3u);
    const DCSCertificate& leaf = *certificates.back();

    const DCSKDM kdm(file, &key, &leaf);
    EXPECT_FALSE(kdm.isInterOpMode());
    EXPECT_EQ(kdm.getCompositionUUIDList(), std::vector<std::string>{"67334526-342c-475d-bb64-d8fd8318f954"});
    EXPECT_EQ(kdm.getContentTitle(""), "Test_FTR-1_F-133_EN-XX_MOS_2K_20251217_SMPTE_OV");
    const DCSContentKeyMap& keys = kdm.getKeyMap("");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->getKeyId(), "8380c321-7412-405b-a725-e9251f2de4a5");
    EXPECT_EQ(keys[0]->getKeyType(), "MDIK");
    EXPECT_EQ(keys[1]->getKeyId(), "79d60a9e-382f-4fc0-963f-5d643cd8fa7d");
    EXPECT_EQ(keys[1]->getKeyType(), "MDAK");
    for (const auto* k : keys)
        EXPECT_EQ(k->getKeyHex(), "4536fe9ebd3835376edd93650e4691e9");
    EXPECT_EQ(kdm.getEncNotValidBefore(), "2018-04-17T17:46:18+00:00");
    EXPECT_EQ(kdm.getEnd(), 1839001578u); // 2028-04-10T17:46:18Z
    int channel = 0;
    EXPECT_EQ(kdm.getForensicMarkFlags(&channel), 3);
    EXPECT_TRUE(kdm.isValid().isOk());
    EXPECT_TRUE(kdm.verifySignature(true).isOk()) << kdm.verifySignature(true).getMessage();
    EXPECT_TRUE(kdm.verifyCertificateChain(true).isOk()) << kdm.verifyCertificateChain(true).getMessage();
}

TEST(KdmSamples, TamperedSampleDecryptsToTheStoredClearKeysButFailsItsSignature) {
    REQUIRE_SHARED(file,
                   "samples/libdcp/kdm_TONEPLATES-SMPTE-ENC_.smpte-430-2.ROOT.NOT_FOR_PRODUCTION_20130706_"
                   "20230702_CAR_OV_t1_8971c838.xml");
    const std::string folder = TestSupport::sharedPath("samples/");
    const DCSPrivateKey key(folder + "libdcp/private.key", "unencrypted");
    const DCSKDM kdm(file, &key, nullptr);
    const DCSContentKeyMap& keys = kdm.getKeyMap("");
    ASSERT_EQ(keys.size(), 2u);
    const std::string clear =
        folder + "digital_cinema_tools/content_keys/cpl_eece17de-77e8-4a55-9347-b6bab5724b9f/";
    for (const auto* k : keys) {
        // Stored as <key id>:<type>:<hex key>.
        const std::string stored = TestSupport::readFile(clear + k->getKeyId());
        EXPECT_EQ(stored.substr(0, stored.find_last_not_of("\r\n") + 1),
                  k->getKeyId() + ":" + k->getKeyType() + ":" + k->getKeyHex());
    }
    EXPECT_TRUE(kdm.verifySignature(true).isError());
}

TEST(KdmSamples, ConformityOfEverySampleKdm) {
    REQUIRE_SHARED(samples, "samples");
    const DCSPrivateKey ownKey(samples + "/libdcp/private.key", "unencrypted");
    const DCSPrivateKey strangerKey; // cannot read the samples addressed to others
    // Each finding by its kind. The samples addressed to others are judged on their public part and
    // signature only, so the rules that compare with the cipher blocks always fire for them.
    const auto kindOf = [](const std::string& message) -> std::string {
        const std::vector<std::pair<const char*, const char*>> kinds = {
            {"Certificate chain verification", "chain"},
            {"ds:SignatureValue", "signature"},
            {"<CompositionPlaylistId>", "playlist id"},
            {"<ContentKeysNotValidBefore>", "not before"},
            {"<ContentKeysNotValidAfter>", "not after"},
            {"could not be found in the RSA protected", "key id"},
        };
        for (const auto& [text, kind] : kinds)
            if (message.find(text) != std::string::npos)
                return kind;
        return message;
    };
    using Kinds = std::vector<std::string>;
    const Kinds publicPartOnly = {"playlist id", "not before", "not after", "key id", "key id"};
    Kinds expiredChainPublicPartOnly = {"chain"};
    expiredChainPublicPartOnly.insert(expiredChainPublicPartOnly.end(), publicPartOnly.begin(),
                                      publicPartOnly.end());
    // By folder or file name; every sample KDM must be named here.
    const std::vector<std::pair<std::string, Kinds>> expectations = {
        {"/libdcp/kdm_TONEPLATES", {"signature"}}, // its cipher blocks were altered after signing
        {"/libdcp/other_kdm.xml", {}},
        {"/digital_cinema_tools/kdm/", expiredChainPublicPartOnly},
        {"/postkit-dcpomatic-2.18.39/", publicPartOnly},
    };

    QDirIterator it(QString::fromStdString(samples), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    int kdms = 0;
    while (it.hasNext()) {
        const std::string file = it.next().toStdString();
        if (!DCSKDM::isKDM(file))
            continue;
        ++kdms;
        SCOPED_TRACE(file);
        const bool ours = file.find("/libdcp/") != std::string::npos;
        OpenKdm kdm;
        std::string loadError;
        try {
            kdm.load(file, ours ? &ownKey : &strangerKey, nullptr);
        } catch (const Hux::ZORException& e) {
            loadError = e.what();
        }
        if (ours) {
            EXPECT_EQ(loadError, "");
        } else {
            // Everything up to the cipher blocks is read; only the key is missing. The signature is
            // read here as the load would have read it, so its rules are judged too.
            EXPECT_NE(loadError.find("Your private key cannot be used to read the KDM."), std::string::npos)
                << loadError;
            const Hux::Tools::ZORXmlParser parser(file);
            kdm.parseNodeSignature(Hux::Tools::ZORXmlParser::findChild(parser.getRootNode(), "Signature"));
        }
        std::vector<Hux::ZORRetVal> findings;
        const Hux::ZORRetVal result = kdm.checkKDM(&findings, true);
        Kinds kinds;
        for (const auto& finding : findings)
            kinds.push_back(kindOf(finding.getMessage()));
        const auto expected = std::find_if(expectations.begin(), expectations.end(), [&file](const auto& e) {
            return file.find(e.first) != std::string::npos;
        });
        ASSERT_NE(expected, expectations.end()) << "no expectation for this sample";
        EXPECT_EQ(kinds, expected->second);
        EXPECT_EQ(result.getCode(), expected->second.empty() ? 0 : -1) << result.getMessage();
    }
    EXPECT_GE(kdms, 10);
}
