/*
 * Signs a KDM document with a private key through xmlsec and writes the result back to its file,
 * and checks that the files needed to build one exist. The file-name overload of sign parses the
 * file, and the document overload loads the key and calls signDocument. signDocument finds the
 * AuthenticatedPublic and AuthenticatedPrivate children of DCinemaSecurityMessage and the
 * Signature template, then hands them to signParts. signParts registers their Id attributes,
 * builds the xmlsec key and fills in the signature. Serialization and the atomic write come only
 * after signing succeeds.
 */
#include "kdm/DCSKDM.h"

#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlParser.h"
#include "foundation/ZORXmlSecContext.h"
#include "foundation/ZORXmlSecErrorHandling.h"
#include "security/DCSOpenSSLHandles.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSXmlSigner.h"

#include <cstdio>
#include <exception>

// xmlsec.h first: the other xmlsec headers rely on its types.
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace ZAzuvUdi {

namespace {

// Only element nodes can match, and the name is compared case-insensitively, so text and comment
// siblings are skipped.
bool isElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name &&
           Hux::ZORString::compareNoCase(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The message, then what xmlsec reported since the last failure; the collected text starts afresh.
[[noreturn]] void throwWithXmlSecErrors(const std::string& message) {
    std::string& errors = Hux::Tools::ZORXmlSecErrorHandling::getErrors();
    const std::string text = message + "\n" + errors + "\n";
    errors.clear();
    Hux::throwError(text);
}

} // namespace

// The same file is read, signed and overwritten in place; a parse failure throws before any key is
// loaded.
void DCSKDM::sign(const std::string& fileName, const std::string& keyFile, const std::string& password) {
    try {
        Hux::Tools::ZORXmlParser parser(fileName);
        if (!parser.getDocument() || !parser.isOk())
            Hux::throwError("Parsing unsigned KDM \"" + fileName + "\" failed. Error: " + parser.getError());
        sign(parser.getDocument(), fileName, keyFile, password);
    } catch (const std::exception& error) {
        // Each std::exception message is echoed to stderr, and the bare rethrow keeps the original
        // exception type for the caller.
        std::fputs(error.what(), stderr);
        std::fputs("\n", stderr);
        throw;
    }
}

void DCSKDM::sign(xmlDoc* document, const std::string& fileName, const std::string& keyFile,
                  const std::string& password) {
    if (!document || !xmlDocGetRootElement(document))
        Hux::throwError("Invalid in-memory XML document");
    DCSLibManager::Scope libraries;
    // The canonical path is used both to load the key and in later error messages, so both name
    // the same file.
    const std::string canonicalKeyFile = Hux::Tools::ZORFile::canonicalPath(keyFile);
    const DCSPrivateKey key(canonicalKeyFile, password);
    signDocument(document, key, canonicalKeyFile);
    const std::string text = Hux::Tools::ZORXmlDoc::serialize(document, "UTF-8", true);
    // An empty serialization counts as a write failure, so an empty KDM is never written.
    if (text.empty())
        Hux::throwError("Writing KDM to disk failed.");
    // Replaced whole or not at all: a failed write never leaves half a KDM.
    const Hux::ZORRetVal written = Hux::Tools::ZORFile::writeFileAtomic(fileName, text);
    if (written.isError())
        Hux::throwError("Writing KDM to disk failed.\n" + written.getMessage());
}

void DCSKDM::signDocument(xmlDoc* document, const DCSPrivateKey& key, const std::string& keyFileForMessages) {
    if (!document || !xmlDocGetRootElement(document))
        Hux::throwError("Invalid in-memory XML document");
    SignedParts parts;
    // All top-level nodes are visited, and within a DCinemaSecurityMessage a later child with a
    // repeated name replaces an earlier one, so the last one found is used.
    for (xmlNode* top = document->children; top; top = top->next) {
        if (!isElementNamed(top, "DCinemaSecurityMessage"))
            continue;
        for (xmlNode* child = top->children; child; child = child->next) {
            if (isElementNamed(child, "AuthenticatedPublic"))
                parts.authenticatedPublic = child;
            else if (isElementNamed(child, "AuthenticatedPrivate"))
                parts.authenticatedPrivate = child;
        }
    }
    // Both parts are required because the Signature template's references point at their ids.
    if (!parts.authenticatedPublic || !parts.authenticatedPrivate)
        Hux::throwError(
            "Did not find AuthenticatedPublic node or AuthenticatedPrivate node in KDM template document.");
    xmlNode* root = xmlDocGetRootElement(document);
    if (!root)
        Hux::throwError("Root node not found in KDM template.");
    // The Signature element must already exist as a template anywhere under the root; signing
    // fills in its values rather than creating it.
    parts.signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (!parts.signature)
        Hux::throwError("Start node not found in KDM template.");
    signParts(parts, key, keyFileForMessages);
}

void DCSKDM::signParts(const SignedParts& parts, const DCSPrivateKey& key,
                       const std::string& keyFileForMessages) {
    DCSLibManager::Scope libraries;
    // The document has no DTD, so the references "#ID_..." resolve only through ids registered here.
    DCSXmlSigner::registerIdAttribute(parts.authenticatedPublic, "Id", false);
    DCSXmlSigner::registerIdAttribute(parts.authenticatedPrivate, "Id", false);

    Hux::Tools::ZORXmlSecContext context;
    // Ownership moves step by step: the EVP key goes to keyData, keyData goes to signingKey, and
    // signingKey goes to the context, which then frees it.
    DCSXmlSecKeyPtr signingKey(xmlSecKeyCreate());
    if (!signingKey)
        throwWithXmlSecErrors("Failed to create signature key.");
    DCSEvpPkeyPtr evpKey = key.getEVPKey();
    if (!evpKey)
        throwWithXmlSecErrors("Failed to create evp private key.");
    xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(evpKey.get());
    if (!keyData)
        throwWithXmlSecErrors("Failed to adopt private signature key data value from \"" +
                              keyFileForMessages + "\".");
    // The EVP key is released only after the adopt succeeded, because keyData owns it from then
    // on; releasing earlier would leak it on failure.
    evpKey.release();
    if (xmlSecKeySetValue(signingKey.get(), keyData) < 0) {
        // keyData is destroyed here because signingKey did not take it when setting the value
        // failed.
        xmlSecKeyDataDestroy(keyData);
        throwWithXmlSecErrors("Failed to adopt private signature key data value from \"" +
                              keyFileForMessages + "\".");
    }
    context.getContext()->signKey = signingKey.release();
    // The references name ids that were registered above, so each is taken straight from the id
    // table instead of evaluating an XPointer for it; the node set, and so the digest, is the same.
    context.getContext()->flags |= XMLSEC_DSIG_FLAGS_USE_VISA3D_HACK;
    // On success the Signature node in the document holds the computed digests and signature
    // value, which the caller then serializes.
    if (xmlSecDSigCtxSign(context.getContext(), parts.signature) < 0)
        throwWithXmlSecErrors("Creating signature failed.");
}

void DCSKDM::checkDependentFiles(const std::string& serverCertificateFile, std::string signerCertificateFile,
                                 const std::string& signerPrivateKeyFile,
                                 const std::vector<std::string>& certificateChainFiles,
                                 bool allowEmptyNames) {
    // The entries bind references to the parameters, so no strings are copied.
    const struct {
        const std::string& file;
        const char* message;
    } files[] = {
        {serverCertificateFile, "Server Certificate file not found at \""},
        {signerCertificateFile, "Signer Certificate file not found at \""},
        {signerPrivateKeyFile, "Signer Private Key file not found at \""},
    };
    for (const auto& entry : files) {
        // With allowEmptyNames, only empty names are skipped; a non-empty name that does not exist
        // still throws.
        if (allowEmptyNames && entry.file.empty())
            continue;
        std::string absolutePath;
        if (!Hux::Tools::ZORFile::fileExists(entry.file, &absolutePath))
            Hux::throwError(entry.message + absolutePath + "\".");
    }
    // The chain is checked whether or not empty names are allowed, so an empty chain always fails.
    checkCertificateChain(certificateChainFiles);
}

void DCSKDM::checkCertificateChain(const std::vector<std::string>& certificateChainFiles) {
    if (certificateChainFiles.empty())
        Hux::throwError("Certificate Chain is empty. Please provide a certificate chain with a minimum of 3 "
                        "certificates (including the root certificate).");
    // Each chain file is checked only for existence, in the given order, and the first missing one
    // throws.
    for (const std::string& file : certificateChainFiles) {
        std::string absolutePath;
        if (!Hux::Tools::ZORFile::fileExists(file, &absolutePath))
            Hux::throwError("File from Certificate Chain not found at \"" + absolutePath + "\".");
    }
}

} // namespace ZAzuvUdi
