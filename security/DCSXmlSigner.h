#pragma once

#include "foundation/ZORRetVal.h"
#include "security/DCSOpenSSLHandles.h"

#include <libxml/tree.h>
#include <memory>
#include <string>
#include <vector>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>

namespace ZAzuvUdi {

class DCSCertificate;
class DCSCertificateChain;
class DCSPrivateKey;
class DCSPublicKey;

inline void dcsFreeKeysMngr(xmlSecKeysMngr* manager) {
    xmlSecKeysMngrDestroy(manager);
}
using DCSXmlSecKeysMngrPtr =
    std::unique_ptr<xmlSecKeysMngr, DCSHandleDeleter<xmlSecKeysMngr, dcsFreeKeysMngr>>;

// Enveloped XML-DSig signatures made and checked with xmlsec's OpenSSL back end. Verification
// follows only references inside the document and only the canonicalisation, digest and RSA
// algorithms that KDMs use; the verifying key is the one given or the leaf of the chain that the
// signature itself carries, never a key the document describes in some other way.
class DCSXmlSigner {
public:
    DCSXmlSigner() = delete;

    // Verification. The unnamed flag is accepted for the caller's Interop mode and not consulted.
    static Hux::ZORRetVal verifySignature(xmlDoc* document, bool, bool signatureRequired,
                                          const DCSPublicKey* key);
    static Hux::ZORRetVal verifySignature(const std::string& file, bool, bool signatureRequired,
                                          const DCSPublicKey* key);
    static Hux::ZORRetVal verifySignature(const char* buffer, int length, bool, bool signatureRequired,
                                          const DCSPublicKey* key);
    // XML text, not a file name; a signature is required.
    static Hux::ZORRetVal verifySignature(const std::string& xmlText, const DCSPublicKey* key);
    // Checks the chain in the file's signature.
    static Hux::ZORRetVal verifyCertificateChain(const std::string& file, bool lenient, bool chainRequired);

    // Registers the values of the attribute as XML IDs of the node's document, so that references
    // by "#id" resolve in documents read without a DTD. Returns how many were registered; a value
    // that already names another element throws.
    static int registerIdAttribute(xmlNode* node, const char* attributeName, bool recursive);

    // Signing: an enveloped signature over the whole document, appended to the root element.
    static Hux::ZORRetVal sign(xmlDoc* document, const DCSPrivateKey* key, bool sha256);
    // Replaces the buffer by the whole signed document.
    static Hux::ZORRetVal sign(std::vector<unsigned char>& buffer, const DCSPrivateKey* key, bool sha256);
    static Hux::ZORRetVal sign(std::string& xmlText, const DCSPrivateKey* key, bool sha256);
    // Signs the file in place.
    static Hux::ZORRetVal sign(const std::string& file, const DCSPrivateKey* key, bool sha256);
    // Signs the file in place with a Signer element and the signer's chain in the KeyInfo.
    static Hux::ZORRetVal sign(const std::string& file, const std::string& privateKeyFile,
                               const std::string& privateKeyPassword,
                               const std::string& signerCertificateFile,
                               const std::vector<std::string>& chainFiles, bool sha256);
    // The same on a parsed document with a key and a chain loaded once for many documents. The chain
    // must be sorted and valid (its front is the signer certificate); throws when signing fails.
    static void signWithChain(xmlDoc* document, const DCSPrivateKey* key, const DCSCertificateChain& chain,
                              bool sha256);

    // Signs a signature template that the document already holds (its references and KeyInfo as
    // the caller built them) with a key loaded once. Throws on failure.
    static void signTemplate(xmlNode* signatureNode, const DCSPrivateKey* key);

    // An xmlsec key holding the private key, for a signature context; throws on failure.
    static DCSXmlSecKeyPtr createSigningKey(const DCSPrivateKey* key);

protected:
    static DCSXmlSecKeysMngrPtr createKeysManager(std::vector<DCSXmlSecKeyPtr> keys);

private:
    static Hux::ZORRetVal verifyDocument(xmlDoc* document, bool signatureRequired, const DCSPublicKey* key);
    static DCSXmlSecKeyPtr verificationKey(xmlDoc* document, const DCSPublicKey* key);
    static void restrictToSameDocument(xmlSecDSigCtx* context);
    static xmlNode* createTemplate(xmlDoc* document, xmlNode* root, bool sha256);
    static void appendX509Data(xmlNode* keyInfo, const DCSCertificate* cert, bool withCertificate);
};

} // namespace ZAzuvUdi
