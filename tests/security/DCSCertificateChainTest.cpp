/*
 * Tests DCSCertificateChain end to end: loading from PEM files and from the KeyInfo of XML
 * signatures, insertion and duplicate removal, sorting into leaf-to-root order, saving, moving,
 * structural and full validation, and the wording of error messages. Most tests share one good
 * root, intermediate and leaf chain from CertificateFactory and only read it. Faulty variants are
 * built as re-signed copies or as new certificates issued by the shared root. The file-loading
 * tests write their inputs into a TempDir, and the sample tests read chains from a shared samples
 * folder. Expectations are checked against exact messages, prefixes or substrings, and against the
 * codes 0, 1 and -1.
 */
#include "security/DCSCertificateChain.h"

#include "foundation/ZORXmlParser.h"
#include "security/DCSSecureFile.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/TestSupport.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <openssl/pem.h>

using namespace ZAzuvUdi;
using TestSupport::CertificateFactory;

namespace {

// One chain serves all these tests; it is never changed.
const TestSupport::TestChain& chain() {
    return CertificateFactory::sharedChain();
}

// Serializes through save into a byte vector, so the text is what a chain save writes for the same
// certificate. The tests compare saved files with concatenations of these strings.
std::string pemOf(const DCSCertificate& cert) {
    std::vector<unsigned char> pem;
    cert.save(pem, DCSCertFormat::PEM);
    return std::string(pem.begin(), pem.end());
}

// A copy of the certificate, changed and signed again with the given key (names are kept).
std::unique_ptr<DCSCertificate> resigned(const DCSCertificate& cert, const DCSPrivateKey& key,
                                         const std::function<void(X509*)>& change = {}) {
    // X509_dup makes an independent copy, so the shared chain's certificate is never altered.
    // DCSX509Ptr holds the copy until it is moved into the new DCSCertificate.
    DCSX509Ptr copy(X509_dup(cert.getX509()));
    if (change)
        change(copy.get());
    // Signing again after the change is needed because an edited certificate body no longer
    // matches its old signature. X509_sign returns the signature length, so a positive value means
    // success. A failure is recorded, and the certificate is still returned.
    EXPECT_GT(X509_sign(copy.get(), key.getKey(), EVP_sha256()), 0);
    return std::make_unique<DCSCertificate>(std::move(copy));
}

// Offsets are seconds from the current time, so setValidity(x, -86400, 86400) gives a window from
// one day ago to one day ahead.
void setValidity(X509* x509, long beginFromNow, long endFromNow) {
    const time_t now = std::time(nullptr);
    // ASN1_TIME_set with nullptr allocates a new time. The owning pointers release both times
    // after X509_set1_notBefore and X509_set1_notAfter have copied them in.
    DCSAsn1TimePtr begin(ASN1_TIME_set(nullptr, now + beginFromNow));
    DCSAsn1TimePtr end(ASN1_TIME_set(nullptr, now + endFromNow));
    X509_set1_notBefore(x509, begin.get());
    X509_set1_notAfter(x509, end.get());
}

// Keeps the vector's order, so a single vector comparison checks both which certificates are
// present and where each one stands.
std::vector<std::string> commonNames(const std::vector<const DCSCertificate*>& certs) {
    std::vector<std::string> names;
    for (const DCSCertificate* cert : certs)
        names.push_back(cert->getSubject().getCommonName());
    return names;
}

// These are the common names the shared chain is expected to carry for its root, intermediate and
// leaf.
const std::string s_root = ".root.kdm-test.example";
const std::string s_intermediate = ".ca.kdm-test.example";
const std::string s_leaf = "SM.leaf.kdm-test.example";

// Returns the what() text of a std::exception thrown by action, or an empty string when nothing is
// thrown. Exceptions of any other type propagate to the test.
std::string thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The chain's X509Data as a signature's KeyInfo carries them.
std::string x509Data(const DCSCertificate& cert, bool withIssuerSerial = true) {
    // The issuer name and serial written here do not describe the certificate. Only the presence
    // of the element matters to the reader, as the bare.xml case shows.
    std::string data = "<ds:X509Data>";
    if (withIssuerSerial)
        data += "<ds:X509IssuerSerial><ds:X509IssuerName>x</ds:X509IssuerName><ds:X509SerialNumber>1</"
                "ds:X509SerialNumber></ds:X509IssuerSerial>";
    // The Base64 body is set off by newlines, so the reader has to accept whitespace around it.
    return data + "<ds:X509Certificate>\n" + cert.toBase64() + "\n</ds:X509Certificate></ds:X509Data>";
}

} // namespace

TEST(DCSCertificateChainTest, LoadsPemFileInFileOrderSkippingKeysThenSortsAndSavesAgain) {
    TestSupport::TempDir dir;
    const std::string file = dir.file("chain.pem");
    // A key block between the certificates is not a certificate, and it is never decrypted.
    TestSupport::writeFile(file, pemOf(*chain().root) + chain().leafKey->toString("secret") + "some text\n" +
                                     pemOf(*chain().leaf) + pemOf(*chain().intermediate));

    // File order is kept on load: root, leaf, intermediate. The encrypted key block and the loose
    // line of text produce no entries.
    DCSCertificateChain loaded(file, DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    EXPECT_EQ(commonNames(loaded.getCertificates()),
              (std::vector<std::string>{s_root, s_leaf, s_intermediate}));
    EXPECT_EQ(loaded.fileName(), file);
    // getRoot finds the self-signed certificate even though it is not last, before any sort has
    // run.
    ASSERT_NE(loaded.getRoot(), nullptr);
    EXPECT_EQ(loaded.getRoot()->getSubject().getCommonName(), s_root);

    // sort follows the issuer links, placing the leaf first and the root last.
    loaded.sort();
    EXPECT_EQ(commonNames(loaded.getCertificates()),
              (std::vector<std::string>{s_leaf, s_intermediate, s_root}));

    const std::string saved = dir.file("out/saved.pem");
    // save returns the number of bytes written, and this must equal the size of the file on disk.
    const long length = loaded.save(saved, DCSCertFormat::PEM);
    EXPECT_EQ(length, static_cast<long>(std::filesystem::file_size(saved)));
    EXPECT_EQ(TestSupport::readFile(saved),
              pemOf(*chain().leaf) + pemOf(*chain().intermediate) + pemOf(*chain().root));
    // Nothing is left beside the saved file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 1);

    // Reloading gives leaf, intermediate, root directly, so save writes the chain in its current
    // sorted order.
    DCSCertificateChain reloaded(saved, DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    EXPECT_EQ(commonNames(reloaded.getCertificates()),
              (std::vector<std::string>{s_leaf, s_intermediate, s_root}));
}

TEST(DCSCertificateChainTest, EmptyAndMissingFilesAndEmptySave) {
    TestSupport::TempDir dir;
    // A readable file with no certificate blocks gives an empty chain rather than an error.
    TestSupport::writeFile(dir.file("empty.pem"), "no certificates here\n");
    DCSCertificateChain empty(dir.file("empty.pem"), DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    EXPECT_TRUE(empty.isEmpty());

    const std::string missing = dir.file("missing.pem");
    EXPECT_EQ(thrownBy([&] {
                  DCSCertificateChain c(missing, DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
              }),
              "Cannot open file \"" + missing + "\". The file does not exist.");
    // The format is checked before the file is opened: PEMBody fails with the format message
    // although the file is also missing.
    EXPECT_EQ(thrownBy([&] { DCSCertificateChain::parseChainFile(missing, DCSCertFormat::PEMBody); }),
              "Currently, the only supported certificate chain file format is PEM.");
    // Source format 7 is outside the enum and is rejected with its own message, again before the
    // missing file is noticed.
    EXPECT_EQ(thrownBy([&] {
                  DCSCertificateChain c(missing, static_cast<DCSCertChainSourceFormat>(7),
                                        DCSCertFormat::PEM);
              }),
              "Certificate chain container format unknown.");

    // Saving an empty chain still creates the file, with zero length, and returns 0.
    EXPECT_EQ(DCSCertificateChain().save(dir.file("none.pem"), DCSCertFormat::PEM), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("none.pem")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("none.pem")), 0u);
}

// Files of the own set and the signer lie in folders named by the environment and the user: a message
// that names one shows a line break or a direction control in its folder's name escaped, never raw.
TEST(DCSCertificateChainTest, MessagesNamingAFileShowItsFolderEscaped) {
    TestSupport::TempDir dir;
    // The folder name holds a raw line break, the text FORGED LINE and the direction control as
    // raw UTF-8 bytes.
    const std::string folder = dir.file("set\nFORGED LINE\xe2\x80\xae");
    const std::string shown = "\"" + dir.file("set\\x0aFORGED LINE\\u202e") + "/";
    std::filesystem::create_directory(folder);
    // 2048 bytes exceeds the 1024-byte limit passed to read below, so reading this file fails on
    // its size.
    TestSupport::writeFile(folder + "/large.pem", std::string(2048, 'x'));
    TestSupport::writeFile(folder + "/words.pem", "no certificate here\n");
    // A folder with a .pem name, so checkReplaceable meets something that is not a regular file.
    std::filesystem::create_directory(folder + "/folder.pem");
    const struct {
        const char* name;
        std::function<std::string()> message;
        std::string expected;
    } cases[] = {
        {"a file too large",
         [&] {
             return TestSupport::messageOf([&] { DCSSecureFile::read(folder + "/large.pem", "?", 1024); });
         },
         "File " + shown +
             "large.pem\" is larger than 1024 bytes; it is not a certificate, key or password file."},
        {"a file that cannot be replaced",
         [&] { return DCSSecureFile::checkReplaceable(folder + "/folder.pem").getMessage(); },
         "File " + shown + "folder.pem\" cannot be written: it is a folder, not a regular file."},
        {"a chain file that is missing",
         [&] {
             return TestSupport::messageOf([&] {
                 DCSCertificateChain(folder + "/gone.pem", DCSCertChainSourceFormat::PEMFile,
                                     DCSCertFormat::PEM);
             });
         },
         "Cannot open file " + shown + "gone.pem\"."},
        {"a signed document that is no XML",
         [&] {
             return TestSupport::messageOf([&] {
                 // words.pem is plain text, so parsing it as a signed XML document fails. Only the
                 // escaped path in that message is checked.
                 DCSCertificateChain(folder + "/words.pem", DCSCertChainSourceFormat::XMLSignature,
                                     DCSCertFormat::PEM);
             });
         },
         shown + "words.pem\""},
        // Below a file no folder can be made, not even by root; the message says why.
        {"a folder for secrets that cannot be made",
         [&] {
             // words.pem is a regular file, so creating a folder below it fails with "Not a
             // directory". The two cases differ only in the boolean argument, so both paths
             // through makeParentFolder must escape the name.
             return TestSupport::messageOf(
                 [&] { DCSSecureFile::makeParentFolder(folder + "/words.pem/keys/a.pem", true); });
         },
         "Creating folder " + shown + "words.pem/keys\" failed: Not a directory."},
        {"a folder that cannot be made",
         [&] {
             return TestSupport::messageOf(
                 [&] { DCSSecureFile::makeParentFolder(folder + "/words.pem/chain/a.pem", false); });
         },
         "Creating folder " + shown + "words.pem/chain\" failed: Not a directory."},
    };
    // Each message must contain the escaped path and neither a raw newline nor the raw control
    // bytes. The last two checks also catch a raw copy of the name appearing elsewhere in the
    // message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = c.message();
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find("\xe2\x80\xae"), std::string::npos) << message;
    }
}

TEST(DCSCertificateChainTest, AddCertificateAtPositionsAndSortDropsDuplicates) {
    // Positions are insertion indexes: 0 puts the leaf before the root, and 1 puts the
    // intermediate between them, giving leaf, intermediate, root.
    DCSCertificateChain c(chain().root.get(), false);
    c.addCertificate(chain().leaf.get(), false, 0);
    c.addCertificate(chain().intermediate.get(), false, 1);
    EXPECT_EQ(commonNames(c.getCertificates()), (std::vector<std::string>{s_leaf, s_intermediate, s_root}));
    // With three entries, position 3 is the highest accepted value and appends. Position 4 throws.
    EXPECT_EQ(thrownBy([&] { c.addCertificate(chain().root.get(), false, 4); }),
              "Argument position out of range");
    // The root is appended a second time, and a parsed copy of the leaf then goes in front: five
    // entries, two of them duplicates.
    c.addCertificate(chain().root.get(), false, 3);
    const std::string pem = pemOf(*chain().leaf);
    // The copy is a separate object with the same content, so this leaf duplicate can only be
    // found by comparing content, not pointers.
    c.addCertificate(
        std::make_unique<DCSCertificate>(reinterpret_cast<const unsigned char*>(pem.data()), pem.size()), 0);
    EXPECT_EQ(c.size(), 5u);

    std::vector<const DCSCertificate*> removed;
    // Order is now copy of leaf, leaf, intermediate, root, root. The first of each equal group is
    // kept, and the later copies are listed in removed: the leaf at index 1 and the root at index
    // 4.
    const auto unique = DCSCertificateChain::removeDuplicates(c.getCertificates(), &removed);
    EXPECT_EQ(commonNames(unique), (std::vector<std::string>{s_leaf, s_intermediate, s_root}));
    EXPECT_EQ(commonNames(removed), (std::vector<std::string>{s_leaf, s_root}));

    // sort also drops the duplicates, so the chain shrinks from five entries back to three.
    c.sort();
    EXPECT_EQ(commonNames(c.getCertificates()), (std::vector<std::string>{s_leaf, s_intermediate, s_root}));
}

TEST(DCSCertificateChainTest, MovingHandsOverOwnership) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir.file("chain.pem"), pemOf(*chain().leaf) + pemOf(*chain().root));
    DCSCertificateChain first(dir.file("chain.pem"), DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    // Move construction takes the certificates and leaves the source empty.
    DCSCertificateChain second(std::move(first));
    EXPECT_TRUE(first.isEmpty());
    // Self-move assignment must leave the chain intact, so both certificates remain.
    second = std::move(second);
    ASSERT_EQ(second.size(), 2u);
    DCSCertificateChain third;
    // Move assignment into an empty chain keeps the file order, with the leaf first.
    third = std::move(second);
    EXPECT_EQ(third.getCertificates().front()->getSubject().getCommonName(), s_leaf);
}

TEST(DCSCertificateChainTest, SortRefusesSetsThatAreNotOneChain) {
    const TestSupport::TestChain& c = chain();
    // A leaf issued by the root directly: a second branch below the root.
    auto branch = std::make_unique<DCSCertificate>();
    DCSCertificateInfo subject;
    subject.setCommonName("SM.branch.kdm-test.example");
    subject.setOrganizationName("kdm-test.example");
    subject.setOrganizationalUnitName("units.kdm-test.example");
    branch->setSubject(subject);
    branch->sign(c.leafKey.get(), c.root.get(), c.rootKey.get(), DCSCertType::Leaf);
    // otherRoot is a separate self-signed certificate, so the "two roots" set has two root
    // candidates.
    const auto otherRoot = CertificateFactory::makeCertificate([] {
        TestSupport::CertSpec spec;
        spec.role = DCSCertType::Root;
        spec.commonName = ".other.kdm-test.example";
        return spec;
    }());

    const std::string incomplete =
        "Certificate chain is invalid. The chain is not complete or contains unassociated certificates.";
    const struct {
        const char* name;
        std::vector<const DCSCertificate*> certs;
        std::string message;
    } cases[] = {
        {"no root",
         {c.leaf.get(), c.intermediate.get()},
         "Certificate chain is invalid because no root certificate was found. A root certificate must be "
         "self-signed."},
        {"two roots",
         {c.leaf.get(), c.root.get(), otherRoot.get(), c.intermediate.get()},
         "Certificate chain is invalid: More than one possible root certificates found."},
        {"gap", {c.leaf.get(), c.root.get()}, incomplete},
        {"branch", {c.leaf.get(), c.intermediate.get(), branch.get(), c.root.get()}, incomplete},
    };
    // Each case is copied into a local vector, because sort works on the vector in place.
    for (const auto& testCase : cases) {
        std::vector<const DCSCertificate*> certs = testCase.certs;
        EXPECT_EQ(thrownBy([&] { DCSCertificateChain::sort(certs); }), testCase.message) << testCase.name;
    }
    // An empty vector sorts without error and stays empty.
    std::vector<const DCSCertificate*> none;
    DCSCertificateChain::sort(none);
    EXPECT_TRUE(none.empty());

    // A lone root signs no other certificate, yet findLeaf returns null for it instead of
    // reporting it as the leaf.
    EXPECT_EQ(DCSCertificateChain::findLeaf({c.root.get()}), nullptr);
    // With branch present, both the leaf and branch sign no other member, so findLeaf cannot
    // choose one and throws.
    EXPECT_EQ(
        thrownBy([&] {
            DCSCertificateChain::findLeaf({c.leaf.get(), c.intermediate.get(), branch.get(), c.root.get()});
        }),
        "Certificate chain is invalid. More than one certificate did not sign another certificate from the "
        "chain.");
}

TEST(DCSCertificateChainTest, ReadsTheChainOfTheSignatureNotAnEarlierKeyInfo) {
    const TestSupport::TestChain& c = chain();
    // stranger is built from a default spec and has no link to the shared chain.
    const auto stranger = CertificateFactory::makeCertificate(TestSupport::CertSpec{});
    // An encrypted key may carry a KeyInfo of its own before the signature; it must not be taken.
    const std::string xml = "<Message xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
                            "<EncryptedKey><ds:KeyInfo>" +
                            x509Data(*stranger) +
                            "</ds:KeyInfo></EncryptedKey>"
                            "<ds:Signature><ds:SignedInfo/><ds:KeyInfo>" +
                            x509Data(*c.root) + x509Data(*c.leaf) + x509Data(*stranger, false) +
                            x509Data(*c.intermediate) + x509Data(*c.leaf) +
                            "</ds:KeyInfo></ds:Signature></Message>";
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir.file("signed.xml"), xml);

    // extractCertificates reads only the signature's KeyInfo and only the entries that have an
    // issuer-serial: root, leaf, intermediate, leaf. That makes four, with the duplicate kept; the
    // EncryptedKey's certificate and the bare stranger are skipped.
    EXPECT_EQ(DCSCertificateChain::extractCertificates(dir.file("signed.xml")).size(), 4u);
    // The constructor drops the duplicate leaf and returns leaf, intermediate, root, although the
    // document lists the root first.
    DCSCertificateChain loaded(dir.file("signed.xml"), DCSCertChainSourceFormat::XMLSignature,
                               DCSCertFormat::PEM);
    EXPECT_EQ(commonNames(loaded.getCertificates()),
              (std::vector<std::string>{s_leaf, s_intermediate, s_root}));
    EXPECT_EQ(loaded.getSourceFormat(), DCSCertChainSourceFormat::XMLSignature);

    // Certificates without an issuer-serial are not chain members.
    TestSupport::writeFile(dir.file("bare.xml"),
                           "<M xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature>"
                           "<ds:KeyInfo>" +
                               x509Data(*c.leaf, false) + "</ds:KeyInfo></ds:Signature></M>");
    // The only certificate lacks an issuer-serial, so the result is an empty chain, not an error.
    EXPECT_TRUE(
        DCSCertificateChain(dir.file("bare.xml"), DCSCertChainSourceFormat::XMLSignature, DCSCertFormat::PEM)
            .isEmpty());

    // An unclosed element cannot be parsed, and the message names the file in quotes.
    TestSupport::writeFile(dir.file("broken.xml"), "<M>");
    EXPECT_EQ(thrownBy([&] {
                  DCSCertificateChain(dir.file("broken.xml"), DCSCertChainSourceFormat::XMLSignature,
                                      DCSCertFormat::PEM);
              }),
              "Failed to parse file \"" + dir.file("broken.xml") + "\".");
}

// ---------------------------------------------------------------------------------------------
// Validation

namespace {

// How isValid is asked; the defaults are the strict check of a signer chain.
struct Checks {
    // The fields map in order to isValid's five boolean arguments, as the validation loop passes
    // them.
    bool lenient = false;
    bool required = true;
    bool ordered = true;
    bool strict = true;
    bool needLeaf = true;
};

// code is the expected getCode(): 0 passes, 1 passes with a note, and -1 fails.
struct ValidationCase {
    const char* name;
    std::vector<const DCSCertificate*> certs;
    int code;
    // Texts the message must contain, and texts it must not.
    std::vector<std::string> contains;
    std::vector<std::string> absent = {};
    Checks checks = {};
};

// Each certificate is added by pointer with false and position -1. The cases rely on the given
// order being kept.
DCSCertificateChain chainOf(std::vector<const DCSCertificate*> certs) {
    DCSCertificateChain result;
    for (const DCSCertificate* cert : certs)
        result.addCertificate(cert, false, -1);
    return result;
}

} // namespace

TEST(DCSCertificateChainValidationTest, ReportsOneFaultPerChain) {
    const TestSupport::TestChain& c = chain();
    // Each faulty certificate differs from the good chain in one respect.
    const auto expiredLeaf =
        resigned(*c.leaf, *c.intermediateKey, [](X509* x) { setValidity(x, -3 * 86400, -86400); });
    // The validity ends twenty years from now, past the intermediate's end of about ten years, so
    // the leaf outlives its signer.
    const auto longLivedLeaf =
        resigned(*c.leaf, *c.intermediateKey, [](X509* x) { setValidity(x, -86400, 20 * 365L * 86400); });
    // The intermediate is signed with the leaf's key instead of the root's, so the signature check
    // at depth 1 fails.
    const auto forgedIntermediate = resigned(*c.intermediate, *c.leafKey);
    auto directLeaf = std::make_unique<DCSCertificate>();
    DCSCertificateInfo subject;
    subject.setCommonName("SM.direct.kdm-test.example");
    subject.setOrganizationName("kdm-test.example");
    subject.setOrganizationalUnitName("units.kdm-test.example");
    directLeaf->setSubject(subject);
    // directLeaf is issued by the root directly, giving a two-certificate chain below the minimum
    // length of three.
    directLeaf->sign(c.leafKey.get(), c.root.get(), c.rootKey.get(), DCSCertType::Leaf);
    const std::string directPem = pemOf(*directLeaf);
    // Reloading from PEM replaces the freshly signed object with one parsed from its encoding.
    directLeaf = std::make_unique<DCSCertificate>(reinterpret_cast<const unsigned char*>(directPem.data()),
                                                  directPem.size());

    // Store failures name the depth of the failing certificate, counted from the leaf: 0 for the
    // expired leaf and 1 for the forged intermediate.
    const std::string storeFailure = "Certificate chain verification failed at depth ";
    const std::string note = "Informative Note: a minimum chain length of three certificates";
    // "root first" fails in the store check without the order message. "no root" yields both the
    // length note and a store failure. "leaf outlives its signer" fails before the store check is
    // reached. A lone root fails only because a leaf is needed.
    const ValidationCase cases[] = {
        {"valid chain", {c.leaf.get(), c.intermediate.get(), c.root.get()}, 0, {"True."}},
        {"empty, required", {}, -1, {"Certificate chain is empty."}},
        {"empty, not required", {}, 0, {"True."}, {}, {.required = false}},
        {"two certificates", {directLeaf.get(), c.root.get()}, 1, {note}, {"Error"}},
        {"root first",
         {c.root.get(), c.intermediate.get(), c.leaf.get()},
         -1,
         {storeFailure},
         {"not in the right order"}},
        {"expired leaf",
         {expiredLeaf.get(), c.intermediate.get(), c.root.get()},
         -1,
         {storeFailure + "0.\nError message: \"certificate has expired\"."},
         {"is not valid: "}},
        {"no root",
         {c.leaf.get(), c.intermediate.get()},
         -1,
         {note, storeFailure},
         {"No valid root certificate found at the last position.\n"}},
        {"forged signature",
         {c.leaf.get(), forgedIntermediate.get(), c.root.get()},
         -1,
         {storeFailure + "1.\nError message: \"certificate signature failure\"."}},
        {"leaf outlives its signer",
         {longLivedLeaf.get(), c.intermediate.get(), c.root.get()},
         -1,
         {"is longer valid than his signer certificate."},
         {storeFailure}},
        {"no leaf", {c.root.get()}, -1, {"Could not find leaf certificate."}},
        {"no leaf needed", {c.root.get()}, 0, {"True."}, {}, {.lenient = true, .needLeaf = false}},
    };
    // Each case builds a new chain, so no state carries over between cases.
    for (const ValidationCase& testCase : cases) {
        const Checks& checks = testCase.checks;
        const Hux::ZORRetVal result =
            chainOf(testCase.certs)
                .isValid(checks.lenient, checks.required, checks.ordered, checks.strict, checks.needLeaf);
        EXPECT_EQ(result.getCode(), testCase.code) << testCase.name << ": " << result.getMessage();
        for (const std::string& text : testCase.contains)
            EXPECT_NE(result.getMessage().find(text), std::string::npos)
                << testCase.name << ": missing \"" << text << "\" in " << result.getMessage();
        for (const std::string& text : testCase.absent)
            EXPECT_EQ(result.getMessage().find(text), std::string::npos)
                << testCase.name << ": unexpected \"" << text << "\" in " << result.getMessage();
    }
}

TEST(DCSCertificateChainValidationTest, NameAndSignatureChecksOnTheirOwn) {
    const TestSupport::TestChain& c = chain();
    // checkCertificateSequence is called on this empty chain with the certificates passed as an
    // argument.
    const DCSCertificateChain none;

    // The same root twice: the ordered signature walk (below) meets a second self-signed certificate.
    const std::vector<const DCSCertificate*> twoRoots{c.leaf.get(), c.intermediate.get(), c.root.get(),
                                                      c.root.get()};
    // In full strict validation, a root that appears twice makes isValid throw instead of
    // returning a code.
    EXPECT_EQ(thrownBy([&] { chainOf(twoRoots).isValid(false, true, true, true, true); }),
              "Certificate chain is invalid: More than one possible root certificates found.");

    // Unordered, the walk follows the signatures wherever they stand; ordered, the root must be at an end.
    // An empty message: the walk passes.
    const std::vector<const DCSCertificate*> shuffled{c.leaf.get(), c.root.get(), c.intermediate.get()};
    const struct {
        const char* name;
        std::vector<const DCSCertificate*> certs;
        bool ordered;
        bool required;
        std::string message;
    } walks[] = {
        {"two roots, ordered", twoRoots, true, true, "A second root certificate was found at position: 2.\n"},
        {"shuffled", shuffled, false, true, ""},
        {"shuffled, ordered", shuffled, true, true,
         "No valid root certificate found at the last position.\n"},
        {"no root", {c.leaf.get(), c.intermediate.get()}, false, true, "No valid root certificate found.\n"},
        {"none", {}, false, false, "Please transfer at least one certificate in the vector \"certs\".\n"},
        {"leaf not signed by the root",
         {c.root.get(), c.leaf.get()},
         false,
         true,
         "The signature of 1 out of 2 certificates could not be confirmed.\nThe last valid certificate has "
         "the subject name:\n" +
             c.root->getSubject().getOneLine()},
    };
    // Failing walks are compared by their whole message, including the trailing newline.
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        const Hux::ZORRetVal result =
            DCSCertificateChain::checkSignatureChain(walk.certs, walk.ordered, walk.required);
        if (walk.message.empty()) {
            EXPECT_EQ(result.getCode(), 0) << result.getMessage();
        } else {
            EXPECT_EQ(result.getMessage(), walk.message);
        }
    }

    // Where the names still form a complete chain, the order findings are notes (code 1).
    const struct {
        const char* name;
        std::vector<const DCSCertificate*> certs;
        bool ordered;
        int code;
        std::string message;
        bool wholeMessage;
    } sequences[] = {
        {"in order", {c.leaf.get(), c.intermediate.get(), c.root.get()}, true, 0, "", false},
        {"root in the middle", shuffled, true, 1,
         "No valid root certificate found at the last position in the chain.\n"
         "Nevertheless, the file contains a valid certificate chain.\n\n",
         true},
        {"root first",
         {c.root.get(), c.leaf.get(), c.intermediate.get()},
         true,
         1,
         "The certificate chain is not in the right order.\nThe certificate with the subject name: \"" +
             c.root->getSubject().getOneLine() + "\" should sign the certificate with the subject name: \n" +
             c.leaf->getSubject().getOneLine() + "\n",
         false},
        {"gap",
         {c.leaf.get(), c.root.get()},
         false,
         -1,
         "The certificate sequence is incomplete.\nThe certificate with the subject name  \"" +
             c.root->getSubject().getOneLine() +
             "\" is not the leaf certifcate and signing no other certificate.\n"
             "There are certificates in the file, which are not used in the certificate chain.\n",
         true},
    };
    // In order gives 0, wrong order with names that still chain gives 1, and a certificate that no
    // chain uses gives -1.
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const Hux::ZORRetVal result = none.checkCertificateSequence(sequence.certs, sequence.ordered, true);
        EXPECT_EQ(result.getCode(), sequence.code) << result.getMessage();
        // wholeMessage chooses between an exact match and a prefix. The root-first message
        // continues past the text given here.
        if (sequence.wholeMessage) {
            EXPECT_EQ(result.getMessage(), sequence.message);
        } else {
            EXPECT_TRUE(result.getMessage().starts_with(sequence.message)) << result.getMessage();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real chains of other tools

TEST(DCSCertificateChainSamplesTest, RootFirstFileStaysInFileOrderUntilSorted) {
    REQUIRE_SHARED(file, "samples/libdcp/certificate_chain");
    // The sample file lists the root first, and loading keeps that order.
    DCSCertificateChain loaded(file, DCSCertChainSourceFormat::PEMFile, DCSCertFormat::PEM);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded.getCertificates().front()->getSubject().getCommonName(),
              ".smpte-430-2.ROOT.NOT_FOR_PRODUCTION");
    loaded.sort();
    // After sorting, the front and back certificates are pinned by their thumbprints.
    EXPECT_EQ(loaded.getCertificates().front()->calculateThumbprint(), "xYi+hux8QsVnNNyJgNCrBakQo8U=");
    EXPECT_EQ(loaded.getCertificates().back()->calculateThumbprint(), "ZkuGaFohDNYzXVVoLfKxOaa0ceg=");
    const Hux::ZORRetVal valid = loaded.isValid(false, true, true, true, true);
    // Any code of 0 or above is accepted, so a note with code 1 still passes.
    EXPECT_GE(valid.getCode(), 0) << valid.getMessage();
}

TEST(DCSCertificateChainSamplesTest, ValidatesRealChains) {
    REQUIRE_SHARED(samples, "samples");
    const struct {
        std::vector<std::string> files;
        bool valid;
        std::string leafCommonName;
    } cases[] = {
        {{"postkit-dcpomatic-2.18.39/certs/root.pem", "postkit-dcpomatic-2.18.39/certs/leaf.pem",
          "postkit-dcpomatic-2.18.39/certs/intermediate.pem"},
         true,
         ""},
        {{"digital_cinema_tools/kdm/vincentb/dolby-601704/cert_chain_Dolby256-CAT862-511733.pem"}, true, ""},
        // A server leaf that expired in 2020 with its four authority certificates.
        {{"digital_cinema_tools/kdm/scorpian/A07008.crt.pem",
          "digital_cinema_tools/kdm/scorpian/SA.crt.chn.pem"},
         false,
         ""},
    };
    for (const auto& testCase : cases) {
        // Certificates from one or more files are pooled into one chain and then sorted, so the
        // order within the files does not matter.
        DCSCertificateChain loaded;
        for (const std::string& file : testCase.files)
            for (auto& cert : DCSCertificateChain::parseChainFile(samples + "/" + file, DCSCertFormat::PEM))
                loaded.addCertificate(std::move(cert));
        loaded.sort();
        ASSERT_GE(loaded.size(), 3u) << testCase.files.front();
        // Lenient, as other tools' chains are received (not our own signer chain).
        const Hux::ZORRetVal result = loaded.isValid(true, true, false, false, true);
        // Only the expired case may fail, and its message must name the expiry.
        EXPECT_EQ(result.isOk(), testCase.valid) << testCase.files.front() << ": " << result.getMessage();
        if (!testCase.valid) {
            EXPECT_NE(result.getMessage().find("certificate has expired"), std::string::npos)
                << result.getMessage();
        }
    }
}

TEST(DCSCertificateChainSamplesTest, LoadsTheChainOfSignedKdms) {
    REQUIRE_SHARED(samples, "samples");
    const struct {
        std::string file;
        std::string leafThumbprint;
    } cases[] = {
        {"libdcp/other_kdm.xml", ""},
        {"postkit-dcpomatic-2.18.39/kdm-dci-any.xml", "ZYHzIvKjje6leNUUVzjar7Ad1jw="},
        {"digital_cinema_tools/kdm/juliuss/"
         "k_TONEPLATES-SMPTE-ENC_IMB-227577.DC.DOLPHIN.DC2.SMPTE_20120115_20120212_WOL_OV_da_49022615.xml",
         ""},
    };
    for (const auto& testCase : cases) {
        // The chain is read from the signature's KeyInfo of each signed document.
        DCSCertificateChain loaded(samples + "/" + testCase.file, DCSCertChainSourceFormat::XMLSignature,
                                   DCSCertFormat::PEM);
        ASSERT_GE(loaded.size(), 3u) << testCase.file;
        EXPECT_TRUE(loaded.getCertificates().front()->isLeaf()) << testCase.file;
        // The sorted chain ends with the certificate that getRoot returns.
        EXPECT_EQ(loaded.getRoot(), loaded.getCertificates().back()) << testCase.file;
        // An empty thumbprint means the leaf is not pinned for that sample.
        if (!testCase.leafThumbprint.empty()) {
            EXPECT_EQ(loaded.getCertificates().front()->calculateThumbprint(), testCase.leafThumbprint)
                << testCase.file;
        }
    }
}
