// Throughput of the real engine against the cryptography it cannot avoid, and its memory as runs grow.
// Not part of the test suite: `make bench`.
#include "app/KDMVozururarModel.h"
#include "tests/support/DigestBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/resource.h>

using Hux::KDMVozururar::KDMVozururarModel;

namespace {

// Passed both to the engine and to PEM_read_PrivateKey, so both sides open the same example signer
// key.
const char* const s_passPhrase = "dzobhnchieoqagmal";

// The peak resident size of this process so far, which Linux reports in kilobytes; it only grows,
// so a later reading always includes every earlier peak.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the example certificate maker with `recipients` server certificates and --shared-key; true
// only if it ends within ten minutes with exit code 0.
bool makeCertificates(const QString& folder, int recipients) {
    QProcess maker;
    maker.start(KDM_EXAMPLE_CERTIFICATES,
                {folder, "--recipients", QString::number(recipients), "--shared-key"});
    return maker.waitForFinished(600000) && maker.exitCode() == 0;
}

// One run of the engine; returns the KDMs written and the seconds taken.
int runEngine(KDMVozururarModel& engine, const QString& examples, const QString& output, double* seconds) {
    // All settings are applied on each call, so one engine can be pointed at another certificate
    // set per run while it keeps its input file.
    const std::string signer = (examples + "/Example Signer Certificates/").toStdString();
    engine.setServerCertificateInput((examples + "/Example Server Certificates").toStdString());
    engine.setSignerCertificateFile(signer + "Example Signer Leaf.crt");
    engine.setSignerPrivateKeyFile(signer + "Example Signer Leaf.privkey.pem");
    engine.setSignerPrivateKeyPassword(s_passPhrase);
    engine.setSignerCertificateChainFiles({signer + "Example Signer Intermediate 2.crt",
                                           signer + "Example Signer Intermediate 1.crt",
                                           signer + "Example Signer Root.crt"});
    engine.setOutputFolder(output.toStdString());
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    // Validity starts a minute from now and ends seven days (7 * 86400 seconds) from now.
    engine.setValidityStart(now + 60);
    engine.setValidityEnd(now + 7 * 86400);
    int written = 0;
    QString closing;
    // Only messages that report a written file are counted; any other kdmGenerated text leaves the
    // count as it is.
    const auto counter =
        QObject::connect(&engine, &KDMVozururarModel::kdmGenerated, [&](const QString& text) {
            if (text.contains("KDM successfully written to file"))
                ++written;
        });
    // The closing message is kept so that a failed run can be reported with its reason.
    const auto end =
        QObject::connect(&engine, &KDMVozururarModel::finished, [&](const QString& text) { closing = text; });
    QElapsedTimer timer;
    timer.start();
    engine.startGenerating();
    *seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // The engine is reused for later runs; left connected, these lambdas would write through
    // references to this call's locals after they are gone.
    QObject::disconnect(counter);
    QObject::disconnect(end);
    if (!engine.lastRunWroteAll())
        std::cerr << "run failed: " << closing.toStdString() << std::endl;
    return written;
}

// One RSA-2048 SHA-256 signature and six OAEP encryptions, with OpenSSL directly.
double cryptoSecondsPerKdm(const QString& examples, int rounds) {
    // The kinds of key a run uses: the example signer's leaf key for the signature, the first
    // example server's public key for encryption.
    const std::string keyFile =
        (examples + "/Example Signer Certificates/Example Signer Leaf.privkey.pem").toStdString();
    const std::string recipientFile =
        (examples + "/Example Server Certificates/Example Server 001.pem").toStdString();
    FILE* in = std::fopen(keyFile.c_str(), "r");
    EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, const_cast<char*>(s_passPhrase));
    std::fclose(in);
    in = std::fopen(recipientFile.c_str(), "r");
    X509* recipient = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    EVP_PKEY* recipientKey = X509_get_pubkey(recipient);
    // Only the first byte is set and the rest are zero; the contents do not affect the timing, and
    // 138 bytes fit the 214-byte OAEP (SHA-1) limit of a 2048-bit key.
    unsigned char block[138] = {1};
    unsigned char digestInput[4096] = {2};
    unsigned char out[512];
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        // The size is capacity on input and length on output, so it is reset before each call; 512
        // bytes hold a 256-byte RSA-2048 result.
        size_t size = sizeof out;
        EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(md, out, &size, digestInput, sizeof digestInput);
        EVP_MD_CTX_free(md);
        for (int k = 0; k < 6; ++k) {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(recipientKey, nullptr);
            EVP_PKEY_encrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
            size = sizeof out;
            EVP_PKEY_encrypt(ctx, out, &size, block, sizeof block);
            EVP_PKEY_CTX_free(ctx);
        }
    }
    // Averaged per round, one modelled KDM; the keys are freed after the timer is read, so loading
    // and freeing are not counted.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9 / rounds;
    EVP_PKEY_free(recipientKey);
    X509_free(recipient);
    EVP_PKEY_free(key);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    // The engine's data folder is placed in the temporary folder, away from the user's own.
    qputenv("XDG_DATA_HOME", (work.path() + "/data").toUtf8());
    const QString digest = work.path() + "/bench.dcpdig";
    // Two compositions of six keys each, so every recipient gets two KDMs.
    TestSupport::DigestBuilder(2, 6).write(digest.toStdString());
    const QString small = work.path() + "/small", large = work.path() + "/large",
                  bench = work.path() + "/bench";
    // With two compositions, 100, 200 and 1000 recipients give 200, 400 and 2000 KDMs.
    if (!makeCertificates(small, 100) || !makeCertificates(bench, 200) || !makeCertificates(large, 1000)) {
        std::cerr << "the example certificates could not be made" << std::endl;
        return 1;
    }

    // One engine serves all runs, so the growth in peak memory shows what it keeps from run to
    // run.
    KDMVozururarModel engine;
    engine.setInputFile(digest.toStdString());
    double seconds = 0;
    // Memory: the peak after 200 KDMs, then after 2,000 more in the same engine.
    runEngine(engine, small, work.path() + "/out-small", &seconds);
    const long peak200 = peakKilobytes();
    // Each output folder is removed after its run, so no later run writes next to earlier files.
    QDir(work.path() + "/out-small").removeRecursively();

    // This machine's speed drifts between runs of a second: each side is measured three times,
    // alternately, and each takes its best, the run least disturbed by the rest of the machine.
    int written = 0;
    double perKdm = 0;
    double crypto = 0;
    for (int round = 0; round < 3; ++round) {
        const int count = runEngine(engine, bench, work.path() + "/out-bench", &seconds);
        QDir(work.path() + "/out-bench").removeRecursively();
        // The smallest count of the three rounds is kept, so a single short round makes the final
        // check fail.
        if (round == 0 || count < written)
            written = count;
        // The best time per KDM; a round that wrote nothing is skipped, which also avoids dividing
        // by zero.
        if (count > 0 && (round == 0 || seconds / count < perKdm))
            perKdm = seconds / count;
        const double floor = cryptoSecondsPerKdm(bench, 400);
        if (round == 0 || floor < crypto)
            crypto = floor;
    }

    const int large2000 = runEngine(engine, large, work.path() + "/out-large", &seconds);
    const long peak2000 = peakKilobytes();

    std::printf("KDMs written: %d (200 recipients x 2 compositions x 6 keys) in %.2f s, the best of 3 runs\n",
                written, perKdm * written);
    std::printf("KDMs per second:            %.1f\n", 1.0 / perKdm);
    std::printf("cost per KDM:               %.3f ms\n", perKdm * 1000);
    std::printf("cryptography per KDM:       %.3f ms (1 RSA-2048 SHA-256 signature + 6 OAEP encryptions, the "
                "best of 3 runs)\n",
                crypto * 1000);
    // For example, 3 ms per KDM against 1.5 ms of cryptography gives 2.00.
    std::printf("ratio KDM / cryptography:   %.2f (goal <= 2.0)\n", perKdm / crypto);
    std::printf("peak memory after 200 KDMs: %.1f MB; after %d more: %.1f MB; growth %.1f MB (goal <= 10)\n",
                peak200 / 1024.0, large2000, peak2000 / 1024.0, (peak2000 - peak200) / 1024.0);
    // Only the counts decide the exit code; the goals for the ratio and for memory are printed but
    // not enforced.
    return written == 400 && large2000 == 2000 ? 0 : 1;
}
