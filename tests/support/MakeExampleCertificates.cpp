// Makes the example certificates with the system's own certificate creation: an example signer chain
// (root, two intermediates, a leaf whose key is protected with the example pass phrase) and example
// recipient certificates issued by an example device authority. Every certificate must pass the
// strict profile check, or nothing is reported as made.
//
// usage: make_example_certificates <Example Certificates folder> [--recipients N] [--shared-key]
//                                  [--recipient-keys <folder>] [--password <pass phrase>]
//        make_example_certificates --help
#include "app/KDMVozururarPaths.h"
#include "kdm/DCSApplicationConstants.h"
#include "security/DCSCertificate.h"
#include "security/DCSCertificateInfo.h"
#include "security/DCSLibManager.h"
#include "security/DCSPrivateKey.h"
#include "tests/support/ExampleMakerArguments.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <memory>
#include <openssl/pem.h>
#include <string>
#include <vector>

using namespace ZAzuvUdi;

namespace {

// The key is left empty when make() is given a shared key, so whoever uses a recipient made that
// way must take the shared key instead.
struct Made {
    std::unique_ptr<DCSPrivateKey> key;
    std::unique_ptr<DCSCertificate> certificate;
};

// The organizational unit is derived from the organization: "signer.example-cinema.example" gives
// "examples.signer.example-cinema.example".
DCSCertificateInfo subjectNamed(const std::string& commonName, const std::string& organization) {
    DCSCertificateInfo info;
    info.setCommonName(commonName);
    info.setOrganizationName(organization);
    info.setOrganizationalUnitName("examples." + organization);
    return info;
}

// Signs and reads the certificate back, so its fields are those of the written form.
Made make(const std::string& commonName, const std::string& organization, DCSCertType type,
          const Made* issuer, DCSPrivateKey* sharedKey = nullptr) {
    Made made;
    // A shared key, when given, signs in place of a fresh one and is not owned by the result.
    DCSPrivateKey* key = sharedKey;
    if (!key) {
        made.key = std::make_unique<DCSPrivateKey>();
        key = made.key.get();
    }
    auto certificate = std::make_unique<DCSCertificate>();
    certificate->setSubject(subjectNamed(commonName, organization));
    // With no issuer, the certificate signs itself with its own key, which makes it a root.
    if (issuer)
        certificate->sign(key, issuer->certificate.get(), issuer->key.get(), type);
    else
        certificate->sign(key, certificate.get(), key, type);
    // The certificate is written to PEM and parsed again, and the check runs on the parsed copy.
    std::vector<unsigned char> pem;
    certificate->save(pem, DCSCertFormat::PEM);
    made.certificate = std::make_unique<DCSCertificate>(pem.data(), pem.size());
    std::vector<Hux::ZORRetVal> findings;
    // Each finding is appended to the exception text on its own line, so one failure names every
    // problem found.
    const Hux::ZORRetVal verdict = made.certificate->verify(type, false, &findings);
    if (verdict.isError()) {
        std::string text =
            "Example certificate \"" + commonName + "\" fails the profile check: " + verdict.getMessage();
        for (const auto& finding : findings)
            text += "\n  " + finding.getMessage();
        // The exception ends the whole run: main catches it, prints it and returns 1 without the
        // success message.
        throw std::runtime_error(text);
    }
    return made;
}

void save(const DCSCertificate& certificate, const QString& file) {
    // A result of zero or less from save counts as a failed write.
    if (certificate.save(file.toStdString(), DCSCertFormat::PEM) <= 0)
        throw std::runtime_error("Cannot write " + file.toStdString());
}

// Unencrypted, owner-only: the recipients' keys are for test judges such as openssl pkeyutl.
void savePlainKey(const DCSPrivateKey& key, const QString& file) {
    FILE* out = std::fopen(file.toLocal8Bit().constData(), "w");
    if (!out)
        throw std::runtime_error("Cannot write " + file.toStdString());
    // Permissions are narrowed to owner read and write before any key bytes go into the file.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // Passing no cipher writes the key unencrypted; only a return of 1 counts as success.
    const bool ok = PEM_write_PrivateKey(out, key.getKey(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The file is closed whether or not the write succeeded, and the error is thrown only
    // afterwards.
    std::fclose(out);
    if (!ok)
        throw std::runtime_error("Cannot write " + file.toStdString());
}

const char* const s_usage =
    "usage: make_example_certificates <Example Certificates folder> [--recipients N] [--shared-key] "
    "[--recipient-keys <folder>] [--password <pass phrase>]\n"
    "Makes an example signer chain and N (default 3) example recipient certificates in the folder.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace TestSupport::ExampleMaker;
    // When the first-argument check yields an exit code (help, or a missing folder), main returns
    // it at once.
    if (const std::optional<int> end = checkFirst(argc, argv, s_usage, "folder"))
        return *end;
    const QString root = QString::fromLocal8Bit(argv[1]);
    int recipients = 3;
    bool sharedKey = false;
    QString recipientKeys;
    std::string password = s_strExampleSignerKeyPassword.toStdString();
    // Options start at argv[2]. An option that takes a value matches only when a value follows it;
    // otherwise it falls through to the final branch, so a trailing "--password" is refused as
    // "Unknown option or missing value: --password".
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--recipients" && i + 1 < argc) {
            const std::string count = argv[++i];
            // The minimum is 0, so "--recipients 0" makes only the signer chain.
            if (!readCount(count, 0, &recipients))
                return refuse(s_usage, "--recipients takes a number of 0 or more, not \"" + count + "\".");
        } else if (option == "--shared-key") {
            sharedKey = true;
        } else if (option == "--recipient-keys" && i + 1 < argc) {
            recipientKeys = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (asksForHelp(option)) {
            std::cout << s_usage;
            return 0;
        } else {
            return refuse(s_usage, "Unknown option or missing value: " + option);
        }
    }

    try {
        // The library scope has to outlive every key and certificate operation, so it wraps the
        // whole try block.
        DCSLibManager::Scope libraries;
        using namespace Hux::KDMVozururar;
        const QString signerDir = root + "/Example Signer Certificates";
        const QString serverDir = root + "/Example Server Certificates";
        // An empty recipient-keys folder means no key files are wanted, and it is skipped instead
        // of created.
        for (const QString& dir : {signerDir, serverDir, recipientKeys})
            if (!dir.isEmpty() && !QDir().mkpath(dir))
                throw std::runtime_error("Cannot create " + dir.toStdString());
        // The signer folder is owner-only (rwx) because it will hold the leaf's private key.
        QFile::setPermissions(signerDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const std::string signerOrganization = "signer.example-cinema.example";
        // Each link of the chain takes the one before it as its issuer, so root, ca1, ca2 and leaf
        // must be made in this order.
        const Made signerRoot =
            make(".root.signer.example-cinema.example", signerOrganization, DCSCertType::Root, nullptr);
        const Made intermediate1 = make(".ca1.signer.example-cinema.example", signerOrganization,
                                        DCSCertType::Intermediate, &signerRoot);
        const Made intermediate2 = make(".ca2.signer.example-cinema.example", signerOrganization,
                                        DCSCertType::Intermediate, &intermediate1);
        const Made leaf = make("CS.leaf.signer.example-cinema.example", signerOrganization, DCSCertType::Leaf,
                               &intermediate2);
        // Nothing of the chain is written until all four certificates have passed the check.
        save(*signerRoot.certificate, signerDir + "/" + s_strExampleSignerRootName);
        save(*intermediate1.certificate, signerDir + "/" + s_strExampleSignerIntermediate1Name);
        save(*intermediate2.certificate, signerDir + "/" + s_strExampleSignerIntermediate2Name);
        save(*leaf.certificate, signerDir + "/" + s_strExampleSignerCertificateName);
        // Only the signer leaf's key is saved, and it is protected with the pass phrase (the
        // built-in one unless --password is given).
        leaf.key->save((signerDir + "/" + s_strExampleSignerPrivateKeyName).toStdString(), password);

        const std::string deviceOrganization = "devices.example-cinema.example";
        const Made deviceRoot =
            make(".root.devices.example-cinema.example", deviceOrganization, DCSCertType::Root, nullptr);
        const Made deviceCa = make(".ca.devices.example-cinema.example", deviceOrganization,
                                   DCSCertType::Intermediate, &deviceRoot);
        // With --shared-key, one key serves every recipient; otherwise the pointer stays null and
        // make() creates a key for each device.
        std::unique_ptr<DCSPrivateKey> commonKey = sharedKey ? std::make_unique<DCSPrivateKey>() : nullptr;
        for (int i = 1; i <= recipients; ++i) {
            char name[32];
            // Numbers are zero-padded to three digits: i = 7 gives "Example Server 007", and 1000
            // gives "Example Server 1000".
            std::snprintf(name, sizeof name, "Example Server %03d", i);
            const Made device = make("SM.server" + std::to_string(i) + ".devices.example-cinema.example",
                                     deviceOrganization, DCSCertType::Leaf, &deviceCa, commonKey.get());
            save(*device.certificate, serverDir + "/" + name + ".pem");
            if (!recipientKeys.isEmpty())
                savePlainKey(device.key ? *device.key : *commonKey, recipientKeys + "/" + name + ".key.pem");
        }
        // The device root goes beside the recipient keys so that checks run there can verify the
        // recipient certificates.
        if (!recipientKeys.isEmpty())
            save(*deviceRoot.certificate, recipientKeys + "/device-root.pem");
        std::cout << "Example certificates written to \"" << root.toStdString()
                  << "\": a signer chain of 4 and " << recipients << " recipient certificate(s)."
                  << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
