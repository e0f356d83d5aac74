/*
 * Tests the XML signer on strings, byte buffers and files. It signs with a private key and
 * verifies either against a given public key or against the leaf of the certificate chain embedded
 * in KeyInfo. It also checks that documents are refused when they are altered, signed twice, carry
 * duplicate IDs, point a reference outside the document or offer their own key. The helpers build
 * KDM-shaped messages through xmlsec templates, so the signer, the certificate order and a
 * KeyValue can each be varied on their own. All tests read one shared chain and never change it.
 * Where the xmlsec1 program is installed, its verdict is checked as well.
 */
#include "security/DCSXmlSigner.h"
#include "foundation/ZORXmlDoc.h"

#include "foundation/ZORXmlParser.h"
#include "foundation/ZORXmlSecContext.h"
#include "security/DCSCertificateChain.h"
#include "security/DCSLibManager.h"
#include "security/DCSPublicKey.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

// xmlsec.h first: the other xmlsec headers rely on its types.
#include <xmlsec/xmlsec.h>

#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmltree.h>

using namespace ZAzuvUdi;
using TestSupport::CertificateFactory;

namespace {

// One chain serves all these tests; it is never changed.
const TestSupport::TestChain& chain() {
    return CertificateFactory::sharedChain();
}

// Two elements with Id attributes and an escaped ampersand. The altered-content check looks up the
// text "x &amp; y", so that substring must stay in this document.
const char* const s_document = "<Doc><Item Id=\"a\">x &amp; y</Item><Item Id=\"b\">two</Item></Doc>";
// The exact message that verifySignature gives when a signed part no longer matches its digest. It
// is compared whole, both for edits made here and for the edited sample.
const std::string s_altered =
    "It seems the file was altered after the package was created, because the hash value "
    "check failed. Possibly the file was damaged during a transmission or somebody "
    "manually edited it.";

// libxml2 takes unsigned-char strings, and this only reinterprets the pointer. The text must
// therefore outlive every use of the result, as the c_str() temporaries in appendCertificate do
// for the length of each call.
const xmlChar* xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Turns the document back into UTF-8 text, so signed messages can be passed to the string form of
// verifySignature.
std::string serialize(xmlDoc* document) {
    return Hux::Tools::ZORXmlDoc::serialize(document, "UTF-8", false);
}

// Adds an X509Data block with issuer name, serial number and base64 certificate. It runs after
// signing, which works because KeyInfo lies outside both referenced elements and so changes no
// digest.
void appendCertificate(xmlNode* keyInfo, const DCSCertificate& cert) {
    // Uses the namespace already declared on the Signature element (prefix ds), so the new
    // elements do not declare one of their own.
    xmlNs* ns = xmlSearchNsByHref(keyInfo->doc, keyInfo, xmlSecDSigNs);
    xmlNode* data = xmlNewChild(keyInfo, ns, xml("X509Data"), nullptr);
    xmlNode* issuerSerial = xmlNewChild(data, ns, xml("X509IssuerSerial"), nullptr);
    xmlNewTextChild(issuerSerial, ns, xml("X509IssuerName"), xml(cert.getIssuer().getOneLine().c_str()));
    xmlNewTextChild(issuerSerial, ns, xml("X509SerialNumber"), xml(cert.getSerialNumber().c_str()));
    xmlNewTextChild(data, ns, xml("X509Certificate"), xml(cert.toBase64().c_str()));
}

// A message shaped as a KDM signs itself: references by Id, comments kept, the chain in the KeyInfo
// in the order given, and optionally a KeyValue that xmlsec fills with the signing key.
std::string signedMessage(const DCSPrivateKey& key, const std::vector<const DCSCertificate*>& certs,
                          bool withKeyValue = false, const char* uri = nullptr) {
    DCSLibManager::Scope libraries;
    const std::string text =
        "<Message><AuthenticatedPublic Id=\"ID_AuthenticatedPublic\"><!-- kept -->"
        "<Text>public</Text></AuthenticatedPublic>"
        "<AuthenticatedPrivate Id=\"ID_AuthenticatedPrivate\">private</AuthenticatedPrivate>"
        "</Message>";
    Hux::Tools::ZORXmlParser parser(text.data(), static_cast<int>(text.size()));
    xmlDoc* document = parser.getDocument();
    // SignedInfo is canonicalized with inclusive C14N that keeps comments, signed with RSA-SHA256,
    // and written under the ds prefix.
    xmlNode* signature = xmlSecTmplSignatureCreateNsPref(document, xmlSecTransformInclC14NWithCommentsId,
                                                         xmlSecTransformRsaSha256Id, nullptr, xml("ds"));
    // The Signature is appended last inside Message, outside both referenced elements, so it never
    // covers itself.
    xmlAddChild(parser.getRootNode(), signature);
    // A URI given by the caller replaces the two Id references, which lets a test point a
    // reference at a file outside the document.
    if (uri) {
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr, xml(uri), nullptr);
    } else {
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr,
                                        xml("#ID_AuthenticatedPublic"), nullptr);
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr,
                                        xml("#ID_AuthenticatedPrivate"), nullptr);
    }
    // KeyInfo is created before signing so it can hold a KeyValue for xmlsec to fill, and later
    // the certificates.
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    if (withKeyValue)
        xmlSecTmplKeyInfoAddKeyValue(keyInfo);
    // The "#ID_..." references resolve only after the Id attributes are registered as XML IDs; the
    // expected 2 counts the two Authenticated elements.
    EXPECT_EQ(DCSXmlSigner::registerIdAttribute(parser.getRootNode(), "Id", true), 2);
    if (uri) {
        // Signed without any restriction, as a foreign tool might.
        Hux::Tools::ZORXmlSecContext context;
        // The key is released into the xmlsec context, which frees signKey when the context is
        // finalized.
        context.getContext()->signKey = DCSXmlSigner::createSigningKey(&key).release();
        // xmlSecDSigCtxSign returns a negative value on failure.
        EXPECT_GE(xmlSecDSigCtxSign(context.getContext(), signature), 0);
    } else {
        DCSXmlSigner::signTemplate(signature, &key);
    }
    // Certificates are appended in the caller's order after the signature value is computed, so
    // every order is covered by the same kind of signature.
    for (const DCSCertificate* cert : certs)
        appendCertificate(keyInfo, *cert);
    return serialize(document);
}

// Cross-checks with the command-line tool run only where it is installed.
bool haveXmlsec1() {
    return TestSupport::haveProgram("xmlsec1");
}

// xmlsec1 on its own: the chain must lead to the trusted root, the signature must verify with it.
TestSupport::CommandResult xmlsec1Verify(const std::string& file, const TestSupport::ChainFiles& files) {
    // The --id-attr options tell the tool which elements carry Id attributes, since it has no
    // schema to learn them from. The root is given as trusted and the intermediate only as
    // untrusted material for building the path.
    return TestSupport::runCommand(
        "xmlsec1", {"--verify", "--trusted-pem", QString::fromStdString(files.root), "--untrusted-pem",
                    QString::fromStdString(files.intermediate), "--id-attr:Id", "AuthenticatedPublic",
                    "--id-attr:Id", "AuthenticatedPrivate", QString::fromStdString(file)});
}

// Finds the first occurrence of `element`, then the first Algorithm attribute after it, where 11
// is the length of `Algorithm="`. For example, given `<ds:DigestMethod Algorithm="u"/>` and
// "DigestMethod", it returns u.
std::string attributeOf(const std::string& text, const std::string& element) {
    const std::size_t at = text.find(element);
    const std::size_t start = text.find("Algorithm=\"", at) + 11;
    return text.substr(start, text.find('"', start) - start);
}

} // namespace

// The flag changes only the SignatureMethod. The expectations show that the reference digests stay
// SHA-1 in both cases.
TEST(DCSXmlSignerTest, SignsInMemoryAndVerifiesWithBothSignatureMethods) {
    const TestSupport::TestChain& c = chain();
    const DCSPublicKey publicKey(c.leafKey.get());
    // A public key taken from the intermediate's key serves as the wrong key.
    const DCSPublicKey otherKey(c.intermediateKey.get());
    TestSupport::TempDir dir;
    // The leaf certificate is written as PEM so that xmlsec1 can verify with the certificate
    // itself.
    TestSupport::writeFile(dir.file("leaf.pem"), [&] {
        std::vector<unsigned char> pem;
        c.leaf->save(pem, DCSCertFormat::PEM);
        return std::string(pem.begin(), pem.end());
    }());

    for (const bool sha256 : {false, true}) {
        std::string text = s_document;
        // sign rewrites `text` in place with the signed document.
        const Hux::ZORRetVal signedResult = DCSXmlSigner::sign(text, c.leafKey.get(), sha256);
        ASSERT_EQ(signedResult.getCode(), 0) << signedResult.getDetail();
        EXPECT_EQ(attributeOf(text, "SignatureMethod"),
                  sha256 ? "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"
                         : "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
        EXPECT_EQ(attributeOf(text, "DigestMethod"), "http://www.w3.org/2000/09/xmldsig#sha1");

        const Hux::ZORRetVal verified = DCSXmlSigner::verifySignature(text, &publicKey);
        EXPECT_EQ(verified.getCode(), 0) << verified.getMessage() << verified.getDetail();
        // A good signature yields code 0 and the message "True.".
        EXPECT_EQ(verified.getMessage(), "True.");
        EXPECT_EQ(DCSXmlSigner::verifySignature(text, &otherKey).getCode(), -1);

        std::string altered = text;
        // One character inside the first Item is changed, where 9 is the length of "x &amp; y".
        // This must be reported as an altered file, not as a generic failure.
        altered.replace(altered.find("x &amp; y"), 9, "x &amp; z");
        EXPECT_EQ(DCSXmlSigner::verifySignature(altered, &publicKey).getMessage(), s_altered);

        std::string again = text;
        // Signing text that is already signed must fail, and the comparison with `text` below
        // shows the string was left untouched.
        const Hux::ZORRetVal twice = DCSXmlSigner::sign(again, c.leafKey.get(), sha256);
        EXPECT_EQ(twice.getCode(), -1);
        EXPECT_EQ(twice.getDetail().rfind("Failed to sign xml.\nFile is already signed.", 0), 0u)
            << twice.getDetail();
        EXPECT_EQ(again, text);

        if (haveXmlsec1()) {
            // Here the tool verifies with the leaf certificate's public key alone; no chain is
            // involved.
            TestSupport::writeFile(dir.file("signed.xml"), text);
            const auto result = TestSupport::runCommand(
                "xmlsec1", {"--verify", "--pubkey-cert-pem", QString::fromStdString(dir.file("leaf.pem")),
                            QString::fromStdString(dir.file("signed.xml"))});
            EXPECT_EQ(result.exitCode, 0) << result.err;
        }
    }
}

TEST(DCSXmlSignerTest, SignsFilesInPlaceAndRefusesWhatItCannotParse) {
    const TestSupport::TestChain& c = chain();
    const DCSPublicKey publicKey(c.leafKey.get());
    TestSupport::TempDir dir;
    const std::string file = dir.file("doc.xml");
    TestSupport::writeFile(file, s_document);

    // The third argument requires a signature. With it false and no key, an unsigned file is
    // accepted; with it true, the file is refused.
    EXPECT_EQ(DCSXmlSigner::verifySignature(file, false, false, nullptr).getMessage(), "True.");
    EXPECT_EQ(DCSXmlSigner::verifySignature(file, false, true, nullptr).getMessage(),
              "It seems that the xml is not signed, but a signature is required.");

    // The file form signs the file and writes it back in place.
    ASSERT_EQ(DCSXmlSigner::sign(file, c.leafKey.get(), true).getCode(), 0);
    EXPECT_EQ(DCSXmlSigner::verifySignature(file, false, true, &publicKey).getCode(), 0);
    // No certificate in the KeyInfo: nothing to verify with, and no chain.
    const Hux::ZORRetVal withoutKey = DCSXmlSigner::verifySignature(file, false, true, nullptr);
    EXPECT_EQ(withoutKey.getMessage(), "XML Signature verification failed.");
    EXPECT_EQ(withoutKey.getDetail(), "Failed to parse x509 certificates in XML signature.");
    // With the last flag true, a chain must be embedded in the file; with it false, a missing
    // chain is accepted.
    EXPECT_EQ(DCSXmlSigner::verifyCertificateChain(file, false, true).getMessage(),
              "Embedded certificate chain is missing in file \"" + file + "\".");
    EXPECT_EQ(DCSXmlSigner::verifyCertificateChain(file, false, false).getMessage(), "True.");

    // The text form takes XML, not a file name.
    const Hux::ZORRetVal path = DCSXmlSigner::verifySignature(file, &publicKey);
    EXPECT_EQ(path.getCode(), -1);
    EXPECT_FALSE(path.getMessage().empty());
    TestSupport::writeFile(dir.file("broken.xml"), "<Doc>");
    // A file that cannot be parsed fails, and its bytes must stay exactly as written.
    EXPECT_EQ(DCSXmlSigner::sign(dir.file("broken.xml"), c.leafKey.get(), true).getCode(), -1);
    EXPECT_EQ(TestSupport::readFile(dir.file("broken.xml")), "<Doc>");
    std::vector<unsigned char> garbage{'<', 'a'};
    // A two-byte buffer that is not well-formed XML yields this fixed message.
    EXPECT_EQ(DCSXmlSigner::sign(garbage, c.leafKey.get(), true).getMessage(), "Failed to sign xml buffer:");
}

// Signing accepts duplicate Ids, but verification must refuse them so that a reference cannot be
// served by a second element with the same Id.
TEST(DCSXmlSignerTest, RefusesTwoElementsWithOneId) {
    const TestSupport::TestChain& c = chain();
    const DCSPublicKey publicKey(c.leafKey.get());
    std::string text = "<Doc><Item Id=\"a\">one</Item><Item Id=\"a\">two</Item></Doc>";
    ASSERT_EQ(DCSXmlSigner::sign(text, c.leafKey.get(), true).getCode(), 0);
    const Hux::ZORRetVal result = DCSXmlSigner::verifySignature(text, &publicKey);
    EXPECT_EQ(result.getMessage(), "XML Signature verification failed.");
    EXPECT_EQ(result.getDetail(), "XML ID \"a\" registered more than once.");

    // The id is quoted from the document: its line break and direction mark are shown escaped.
    std::string forged =
        "<Doc><Item Id=\"a&#10;7/7&#x202E;\">one</Item><Item Id=\"a&#10;7/7&#x202E;\">two</Item></Doc>";
    ASSERT_EQ(DCSXmlSigner::sign(forged, c.leafKey.get(), true).getCode(), 0);
    EXPECT_EQ(DCSXmlSigner::verifySignature(forged, &publicKey).getDetail(),
              "XML ID \"a\\x0a7/7\\u202e\" registered more than once.");
}

TEST(DCSXmlSignerTest, RegistersIdsOnceAndRefusesNullArguments) {
    Hux::Tools::ZORXmlParser parser(s_document, static_cast<int>(std::strlen(s_document)));
    // With the flag false it returns 0. With it true it returns 2, one for each Item.
    EXPECT_EQ(DCSXmlSigner::registerIdAttribute(parser.getRootNode(), "Id", false), 0);
    EXPECT_EQ(DCSXmlSigner::registerIdAttribute(parser.getRootNode(), "Id", true), 2);
    // Registering the same attributes again, as a second check of one document does, is no conflict.
    EXPECT_EQ(DCSXmlSigner::registerIdAttribute(parser.getRootNode(), "Id", true), 2);
    // xmlGetID finds "b" only if its Id attribute was registered as an ID.
    EXPECT_NE(xmlGetID(parser.getDocument(), xml("b")), nullptr);
    // A null node or a null attribute name throws instead of returning a count.
    EXPECT_THROW(DCSXmlSigner::registerIdAttribute(nullptr, "Id", true), Hux::ZORException);
    EXPECT_THROW(DCSXmlSigner::registerIdAttribute(parser.getRootNode(), nullptr, true), Hux::ZORException);
}

TEST(DCSXmlSignerTest, FileSignerEmbedsAChainThatVerifiesHereAndWithXmlsec1) {
    const TestSupport::TestChain& c = chain();
    TestSupport::TempDir dir;
    // The chain files are written to the folder, with the leaf key stored under the password
    // "secret".
    const TestSupport::ChainFiles files = CertificateFactory::writeChain(c, dir.path(), "secret");
    const std::string file = dir.file("doc.xml");
    TestSupport::writeFile(file, "<Doc xmlns=\"urn:example\"><Item>x</Item></Doc>");

    const Hux::ZORRetVal result =
        DCSXmlSigner::sign(file, files.leafKey, "secret", files.leaf, {files.intermediate, files.root}, true);
    ASSERT_EQ(result.getCode(), 0) << result.getDetail();
    const std::string text = TestSupport::readFile(file);
    EXPECT_NE(text.find("<Signer"), std::string::npos);
    EXPECT_NE(text.find(c.leaf->getIssuer().getOneLine()), std::string::npos);

    const Hux::ZORRetVal verified = DCSXmlSigner::verifySignature(file, false, true, nullptr);
    EXPECT_EQ(verified.getCode(), 0) << verified.getMessage() << verified.getDetail();
    const Hux::ZORRetVal chainResult = DCSXmlSigner::verifyCertificateChain(file, false, true);
    EXPECT_EQ(chainResult.getCode(), 0) << chainResult.getMessage();
    // Reading the chain back out of the XML signature gives all three certificates: leaf,
    // intermediate and root.
    DCSCertificateChain embedded(file, DCSCertChainSourceFormat::XMLSignature, DCSCertFormat::PEM);
    EXPECT_EQ(embedded.size(), 3u);

    if (haveXmlsec1()) {
        const auto checked = xmlsec1Verify(file, files);
        EXPECT_EQ(checked.exitCode, 0) << checked.err;
    }
}

TEST(DCSXmlSignerTest, FileSignerFailuresLeaveTheFileUnchanged) {
    const TestSupport::TestChain& c = chain();
    TestSupport::TempDir dir;
    const TestSupport::ChainFiles files = CertificateFactory::writeChain(c, dir.path(), "secret");
    c.rootKey->save(dir.file("root.key.pem"), "secret");
    const std::string file = dir.file("doc.xml");
    const std::string original = "<Doc><Item>x</Item></Doc>";

    // Each case gives the expected start of the detail. An empty start matches any detail, because
    // rfind("", 0) is 0.
    const struct {
        const char* name;
        std::string keyFile;
        std::string password;
        std::vector<std::string> chainFiles;
        std::string detailStart;
    } cases[] = {
        {"root missing",
         files.leafKey,
         "secret",
         {files.intermediate},
         "Certificate chain is invalid because no root certificate was found."},
        {"intermediate missing",
         files.leafKey,
         "secret",
         {files.root},
         "Certificate chain is invalid. The chain is not complete"},
        {"empty password", files.leafKey, "", {files.chain}, ""},
        {"wrong password", files.leafKey, "wrong", {files.chain}, ""},
        {"key of another certificate",
         dir.file("root.key.pem"),
         "secret",
         {files.chain},
         "The private key does not belong to the signer certificate"},
    };
    for (const auto& testCase : cases) {
        // The original is rewritten before each case, so every case starts from the same unsigned
        // file and a leftover from one case cannot affect the next.
        TestSupport::writeFile(file, original);
        const Hux::ZORRetVal result = DCSXmlSigner::sign(file, testCase.keyFile, testCase.password,
                                                         files.leaf, testCase.chainFiles, true);
        EXPECT_EQ(result.getCode(), -1) << testCase.name;
        // The path follows "Failed to sign file" with no space between them.
        EXPECT_EQ(result.getMessage(), "Failed to sign file" + file) << testCase.name;
        EXPECT_EQ(result.getDetail().rfind(testCase.detailStart, 0), 0u)
            << testCase.name << ": " << result.getDetail();
        EXPECT_EQ(TestSupport::readFile(file), original) << testCase.name;
    }

    // A chain that leads to its root but fails the strict checks is refused with the check's findings.
    const auto expired = CertificateFactory::makePEM([] {
        TestSupport::CertSpec spec;
        spec.role = DCSCertType::Root;
        spec.commonName = ".expired.kdm-test.example";
        spec.notBeforeFromNow = -3 * 86400;
        spec.notAfterFromNow = -86400;
        return spec;
    }());
    TestSupport::writeFile(dir.file("expired.pem"), expired);
    TestSupport::writeFile(file, original);
    // With the expired root given as the signer certificate and no chain files, the chain is
    // complete but fails the strict checks.
    const Hux::ZORRetVal selfSigned =
        DCSXmlSigner::sign(file, files.leafKey, "secret", dir.file("expired.pem"), {}, true);
    EXPECT_EQ(selfSigned.getDetail().rfind("Certificate chain is not valid! ", 0), 0u)
        << selfSigned.getDetail();
    EXPECT_EQ(TestSupport::readFile(file), original);
}

// No key is passed to verifySignature, so the key must come from the leaf wherever it stands in
// KeyInfo. A signature made by the intermediate's or the root's key must be refused even though
// that certificate is present.
TEST(DCSXmlSignerTest, TheSignersLeafVerifiesWhateverTheCertificateOrder) {
    const TestSupport::TestChain& c = chain();
    TestSupport::TempDir dir;
    const TestSupport::ChainFiles files = CertificateFactory::writeChain(c, dir.path(), "secret");
    const DCSCertificate* leaf = c.leaf.get();
    const DCSCertificate* intermediate = c.intermediate.get();
    const DCSCertificate* root = c.root.get();
    // Four orders: the leaf first, last, in the middle after the intermediate, and in the middle
    // after the root.
    const std::vector<std::vector<const DCSCertificate*>> orders = {{leaf, intermediate, root},
                                                                    {root, intermediate, leaf},
                                                                    {intermediate, leaf, root},
                                                                    {root, leaf, intermediate}};

    for (const auto& order : orders) {
        const std::string text = signedMessage(*c.leafKey, order);
        const Hux::ZORRetVal verified = DCSXmlSigner::verifySignature(text, nullptr);
        EXPECT_EQ(verified.getCode(), 0) << verified.getMessage() << verified.getDetail();
        // xmlsec1 takes the key of the first certificate it can use, so it is asked only where the
        // leaf comes first, as this system and KDM writers put it.
        if (haveXmlsec1() && order.front() == leaf) {
            TestSupport::writeFile(dir.file("message.xml"), text);
            const auto checked = xmlsec1Verify(dir.file("message.xml"), files);
            EXPECT_EQ(checked.exitCode, 0) << checked.err;
        }
        // Signed by another member of the chain: only the leaf counts as the signer.
        EXPECT_EQ(DCSXmlSigner::verifySignature(signedMessage(*c.intermediateKey, order), nullptr).getCode(),
                  -1);
        EXPECT_EQ(DCSXmlSigner::verifySignature(signedMessage(*c.rootKey, order), nullptr).getCode(), -1);
    }
}

// Verification with no key must not use the KeyValue, which holds the stranger's key, but only the
// leaf of the embedded chain. The leaf's key did not sign, so the result is -1.
TEST(DCSXmlSignerTest, TheDocumentCannotSupplyItsOwnKey) {
    const TestSupport::TestChain& c = chain();
    const DCSPrivateKey stranger;
    // Signed by a stranger who adds its public key as a KeyValue beside someone else's chain.
    const std::string text =
        signedMessage(stranger, {c.leaf.get(), c.intermediate.get(), c.root.get()}, true);
    // Confirms that xmlsec filled the KeyValue, so the document really offers a key of its own.
    ASSERT_NE(text.find("RSAKeyValue"), std::string::npos);
    EXPECT_EQ(DCSXmlSigner::verifySignature(text, nullptr).getCode(), -1);
}

TEST(DCSXmlSignerTest, ReferencesOutsideTheDocumentAreNotFollowed) {
    const TestSupport::TestChain& c = chain();
    const DCSPublicKey publicKey(c.leafKey.get());
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir.file("outside.txt"), "outside content");
    const std::string uri = "file://" + dir.file("outside.txt");
    const std::string text =
        signedMessage(*c.leafKey, {c.leaf.get(), c.intermediate.get(), c.root.get()}, false, uri.c_str());
    const Hux::ZORRetVal result = DCSXmlSigner::verifySignature(text, &publicKey);
    EXPECT_EQ(result.getCode(), -1);
    EXPECT_EQ(result.getMessage(), "XML Signature verification failed.");
    EXPECT_EQ(result.getDetail().rfind("Signature verification failed.", 0), 0u) << result.getDetail();
}

// ---------------------------------------------------------------------------------------------
// KDMs signed by other tools

TEST(DCSXmlSignerSamplesTest, VerifiesRealKdmsAndRefusesAnEditedOne) {
    // Genuine KDMs written by other tools must verify with keys from their own embedded chains,
    // while the edited sample must be reported as altered.
    REQUIRE_SHARED(samples, "samples");
    const char* const genuine[] = {
        "libdcp/other_kdm.xml",
        "postkit-dcpomatic-2.18.39/kdm-dci-any.xml",
        "postkit-dcpomatic-2.18.39/kdm-modified-transitional-1.xml",
        "digital_cinema_tools/kdm/juliuss/"
        "k_TONEPLATES-SMPTE-ENC_IMB-227577.DC.DOLPHIN.DC2.SMPTE_20120115_20120212_WOL_OV_t1_53052eb7.xml",
    };
    for (const char* name : genuine) {
        const std::string file = samples + "/" + name;
        const Hux::ZORRetVal verified = DCSXmlSigner::verifySignature(file, false, true, nullptr);
        EXPECT_EQ(verified.getCode(), 0) << name << ": " << verified.getMessage() << verified.getDetail();
    }
    const Hux::ZORRetVal chainResult =
        DCSXmlSigner::verifyCertificateChain(samples + "/libdcp/other_kdm.xml", false, true);
    // Any non-negative code passes the chain check for this sample, not only 0.
    EXPECT_GE(chainResult.getCode(), 0) << chainResult.getMessage();

    const std::string edited = samples +
                               "/libdcp/"
                               "kdm_TONEPLATES-SMPTE-ENC_.smpte-430-2.ROOT.NOT_FOR_PRODUCTION_20130706_"
                               "20230702_CAR_OV_t1_8971c838.xml";
    const Hux::ZORRetVal refused = DCSXmlSigner::verifySignature(edited, false, true, nullptr);
    EXPECT_EQ(refused.getCode(), -1);
    EXPECT_EQ(refused.getMessage(), s_altered);
}
