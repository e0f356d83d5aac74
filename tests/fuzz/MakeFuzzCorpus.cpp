// Writes the seed corpus of every harness from the project's own fixtures: certificates and chains
// from the certificate factory, digests from the digest builder, KDMs from our own writer. Also
// writes the recipient whose key the KDM harness holds.
//
//   make-fuzz-corpus OUTPUT_FOLDER
//
// OUTPUT_FOLDER/seeds/{digest,certificate,chain,kdm} and OUTPUT_FOLDER/fixtures/recipient.
#include "foundation/ZORContentKey.h"
#include "foundation/ZORException.h"
#include "foundation/ZORTime.h"
#include "kdm/DCSContentKeyMap.h"
#include "kdm/DCSKDM.h"
#include "security/DCSCertificate.h"
#include "security/DCSLibManager.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/DigestBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestSupport::CertificateFactory;
using TestSupport::DigestBuilder;
using ZAzuvUdi::DCSCertFormat;
using ZAzuvUdi::DCSCertificate;

namespace {

// Truncates any earlier seed of the same name. A failed write throws, and main turns that into
// exit code 1.
void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened yields an empty string rather than an error.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PEM by default. PEMBody gives the bare Base64 body used for the leaf.b64 seed.
std::string pem(const DCSCertificate& certificate, DCSCertFormat format = DCSCertFormat::PEM) {
    std::vector<unsigned char> buffer;
    certificate.save(buffer, format);
    return std::string(buffer.begin(), buffer.end());
}

// i2d_X509 allocates the buffer itself because out starts null. If it fails, the length is
// negative and the result is an empty string.
std::string der(X509* x509) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(x509, &out);
    std::string bytes(reinterpret_cast<const char*>(out), length > 0 ? static_cast<std::size_t>(length) : 0);
    OPENSSL_free(out);
    return bytes;
}

// Writes the OpenSSL "TRUSTED CERTIFICATE" form with its auxiliary trust data. The text points
// into the BIO's own buffer, so it is copied into the string before BIO_free.
std::string trustedPem(X509* x509) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_AUX(bio, x509);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

// Seeds the digest reader's branches: one composition, two compositions, InterOp mode with a title
// that needs XML escaping, lower-case element names, and a digest with no compositions at all.
void makeDigests(const fs::path& folder) {
    DigestBuilder plain(1, 3);
    writeBytes(folder / "one.dcpdig", plain.toString());
    writeBytes(folder / "two-compositions.dcpdig", DigestBuilder(2, 4).toString());
    DigestBuilder interop(1, 2);
    interop.interopMode = std::string("true");
    interop.compositions[0].contentTitle = std::string("Feature Film & Trailer <2012>");
    writeBytes(folder / "interop.dcpdig", interop.toString());
    DigestBuilder lower(1, 1);
    lower.nameCase = DigestBuilder::NameCase::Lower;
    writeBytes(folder / "lower-case.dcpdig", lower.toString());
    DigestBuilder empty(0, 0);
    writeBytes(folder / "empty.dcpdig", empty.toString());
}

// The same leaf in PEM, DER, a bare Base64 body and trusted PEM. These are the four forms the
// certificate harness feeds to load.
void makeCertificates(const fs::path& folder, const TestSupport::TestChain& chain) {
    writeBytes(folder / "root.pem", pem(*chain.root));
    writeBytes(folder / "intermediate.pem", pem(*chain.intermediate));
    writeBytes(folder / "leaf.pem", pem(*chain.leaf));
    writeBytes(folder / "leaf.der", der(chain.leaf->getX509()));
    writeBytes(folder / "leaf.b64", pem(*chain.leaf, DCSCertFormat::PEMBody));
    writeBytes(folder / "leaf-trusted.pem", trustedPem(chain.leaf->getX509()));
    // Hand-made certificates that the profile check finds fault with, so its branches are seeded.
    TestSupport::CertSpec odd;
    // Each field breaks a different profile rule: UTF-8 names, a wrong dnQualifier, a negative
    // serial, CA:TRUE with a path length on a leaf, and an empty key usage.
    odd.utf8Names = true;
    odd.dnQualifier = TestSupport::CertSpec::DnQualifier::Wrong;
    odd.serial = "-5";
    odd.basicConstraints = std::string("critical,CA:TRUE,pathlen:3");
    odd.keyUsage = std::string("");
    writeBytes(folder / "odd-leaf.pem", CertificateFactory::makePEM(odd));
    TestSupport::CertSpec old;
    // A version 1 certificate signed with SHA1 and marked as a root, written as DER.
    old.version = 1;
    old.digest = "SHA1";
    old.role = ZAzuvUdi::DCSCertType::Root;
    writeBytes(folder / "v1-root.der", der(CertificateFactory::makeX509(old).get()));
}

// Writes three signed KDMs for the recipient: SMPTE, SMPTE with picture forensic marking disabled,
// and InterOp.
void makeKdms(const fs::path& folder, const TestSupport::TestChain& signer, const std::string& signerKeyFile,
              const std::string& signerPassword, const DCSCertificate& recipient) {
    struct Variant {
        const char* file;
        bool interOp;
        int flags;
        int channel;
        int keys;
    };
    // Channel -1 goes with flags 0; the forensic variant limits audio at channel 8.
    const Variant variants[] = {
        {"smpte.kdm.xml", false, 0, -1, 3},
        {"smpte-forensic.kdm.xml", false, ZAzuvUdi::DCSKDM::s_forensicPictureDisabled, 8, 2},
        {"interop.kdm.xml", true, 0, -1, 3},
    };
    // Taken once, so every variant has the same period. It starts 60 seconds from now and ends 365
    // × 86400 = 31,536,000 seconds from now.
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    for (const Variant& v : variants) {
        ZAzuvUdi::DCSKDM kdm;
        kdm.setPeriod(now + 60, now + 365 * 86400);
        ZAzuvUdi::DCSContentKeyMap map;
        const char* types[] = {"MDIK", "MDAK", "MDSK"};
        // Key types cycle through types[k % 3]: three keys give MDIK, MDAK and MDSK, and two keys
        // give MDIK and MDAK.
        for (int k = 0; k < v.keys; ++k)
            map.push_back(Hux::Tools::ZORContentKey(DigestBuilder::keyUuid(0, k), DigestBuilder::keyHex(0, k),
                                                    types[k % 3]));
        kdm.fromKeySource(map, DigestBuilder::cplUuid(0), "Feature Film 2012");
        // Auto-detection is switched off, so the explicit InterOp choice on the next line decides
        // the mode.
        kdm.setAutoDetectInterOpMode(false);
        kdm.setInterOpMode(v.interOp);
        kdm.setForensicMarkFlags(v.flags, v.channel);
        kdm.setAnnotationText("Distribution for fuzzing");
        // Encrypted for the recipient and signed with the signer's leaf key file and password,
        // with root and intermediate as the chain.
        kdm.save((folder / v.file).string(), recipient, *signer.leaf, signerKeyFile, signerPassword,
                 {signer.root.get(), signer.intermediate.get()});
    }
}

} // namespace

// Exits with 2 on wrong usage, 1 on any exception, and 0 once every seed and fixture is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-fuzz-corpus OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        // Held for the whole block, so the libraries stay started while every seed is made.
        ZAzuvUdi::DCSLibManager::Scope libraries;
        const fs::path out = argv[1];
        const fs::path seeds = out / "seeds";
        const fs::path fixtures = out / "fixtures";
        // create_directories also makes OUTPUT_FOLDER and seeds themselves if they are missing.
        for (const char* name : {"digest", "certificate", "chain", "kdm"})
            fs::create_directories(seeds / name);
        fs::create_directories(fixtures / "recipient");
        fs::create_directories(fixtures / "signer");

        makeDigests(seeds / "digest");

        TestSupport::ChainNames signerNames;
        signerNames.leafCommonName = "CS.signer.kdm-test.example";
        const TestSupport::TestChain signer = CertificateFactory::makeChain(signerNames);
        const std::string signerPassword = "signer pass phrase";
        // The returned paths supply the signer's key file for signing the KDMs and the chain file
        // for the chain.pem seed.
        const TestSupport::ChainFiles signerFiles =
            CertificateFactory::writeChain(signer, (fixtures / "signer").string(), signerPassword);
        makeCertificates(seeds / "certificate", signer);

        TestSupport::ChainNames recipientNames;
        recipientNames.leafCommonName = "SM.recipient.kdm-test.example";
        const TestSupport::TestChain recipient = CertificateFactory::makeChain(recipientNames);
        // Uses the same KDM_FUZZ_RECIPIENT_PASSWORD that the KDM harness passes when it reads this
        // key.
        CertificateFactory::writeChain(recipient, (fixtures / "recipient").string(),
                                       KDM_FUZZ_RECIPIENT_PASSWORD);

        // Encrypted for recipient.leaf, whose key the KDM harness holds, so its reader gets past
        // decryption.
        makeKdms(seeds / "kdm", signer, signerFiles.leafKey, signerPassword, *recipient.leaf);

        // Chains: concatenated PEM in both orders, and the signature of a KDM.
        writeBytes(seeds / "chain" / "chain.pem", readBytes(signerFiles.chain));
        // Root first, the reverse of the written chain file, so that sort has work to do.
        writeBytes(seeds / "chain" / "reversed.pem",
                   pem(*signer.root) + pem(*signer.intermediate) + pem(*signer.leaf));
        // The chain harness also reads each input as the certificates of a signed XML document, so
        // a signed KDM seeds that path.
        fs::copy_file(seeds / "kdm" / "smpte.kdm.xml", seeds / "chain" / "signed.xml",
                      fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
        std::cerr << "make-fuzz-corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
