#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace TestSupport {

// Judges of a written KDM that do not rely on our own reader: xmllint with the SMPTE schemas, the
// xmlsec1 command-line tool and openssl pkeyutl, each run as a program without a shell.
class KdmChecks {
public:
    struct ExpectedKey {
        std::string keyId;   // dashed UUID, as in KeyIdList
        std::string keyType; // "MDIK" ...; ignored for Interop
        std::string keyHex;  // 32 hex digits
    };

    struct Expectation {
        bool interOp = false;
        // The recipient's private key as an unencrypted PEM file.
        std::string recipientKeyFile;
        // The signer's leaf certificate (PEM); its thumbprint must be in every block.
        std::string signerCertificateFile;
        std::string cplId;
        std::vector<ExpectedKey> keys;
    };

    // Empty when xmllint and the shared schemas are there, else why the check cannot run.
    static std::string schemaCheckUnavailable();
    // Validates a SMPTE KDM against the SMPTE 430-1/430-3 schemas, offline.
    static ::testing::AssertionResult validatesAgainstSchema(const std::string& kdmFile);

    // Verifies the signature with xmlsec1, trusting only rootCertificateFile, and proves that both
    // references are covered: changing either signed part breaks the signature.
    static ::testing::AssertionResult signatureVerifies(const std::string& kdmFile,
                                                        const std::string& rootCertificateFile);

    // Decrypts every CipherValue with openssl pkeyutl and checks each block field against the
    // expectation and against the document's own public part.
    static ::testing::AssertionResult cipherBlocksMatch(const std::string& kdmFile,
                                                        const Expectation& expected);

    // What a KDM named "<recipient>.pem.<id>.kdm.xml" is checked with when the example maker made its
    // recipient (key in keysFolder) and its signer (in signerFolder); the composition is the caller's.
    static Expectation exampleExpectation(const std::string& keysFolder, const std::string& signerFolder,
                                          const std::string& kdmFileName) {
        Expectation expected;
        expected.recipientKeyFile =
            keysFolder + "/" + kdmFileName.substr(0, kdmFileName.find(".pem.")) + ".key.pem";
        expected.signerCertificateFile = signerFolder + "/Example Signer Leaf.crt";
        return expected;
    }

    // Writes the key as an unencrypted PKCS #8 PEM file, for openssl pkeyutl.
    static void writePlainKey(EVP_PKEY* key, const std::string& path);
};

} // namespace TestSupport
