// Whether a chain may be trusted for signing or for verifying a KDM.
#include "security/DCSCertificateChain.h"

#include "foundation/ZORException.h"
#include "foundation/ZORString.h"
#include "security/DCSLibManager.h"

#include <iostream>

namespace ZAzuvUdi {

namespace {

using X509StorePtr = std::unique_ptr<X509_STORE, DCSHandleDeleter<X509_STORE, X509_STORE_free>>;
using X509StoreCtxPtr =
    std::unique_ptr<X509_STORE_CTX, DCSHandleDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
// Frees only the stack, not the certificates, which stay owned by the chain's DCSCertificate
// objects.
inline void dcsFreeX509Stack(STACK_OF(X509) * stack) {
    sk_X509_free(stack);
}
using X509StackPtr = std::unique_ptr<STACK_OF(X509), DCSHandleDeleter<STACK_OF(X509), dcsFreeX509Stack>>;

const char* const s_true = "True.";

bool isSelfNamed(const DCSCertificate* cert) {
    return cert->getSubject().getDnQualifier() == cert->getIssuer().getDnQualifier();
}

// The second argument acts as the signer, so passing the certificate twice tests whether it is
// self-signed.
bool verifiesWithOwnKey(const DCSCertificate* cert) {
    return DCSCertificate::verifySignature(cert, cert) == 0;
}

// Codes of 1 or more collect as notes, errors collect as errors, and anything else is dropped.
void gather(const Hux::ZORRetVal& finding, std::string& notes, std::string& errors) {
    if (finding.getCode() >= 1)
        notes += finding.getMessage();
    else if (finding.isError())
        errors += finding.getMessage();
}

} // namespace

Hux::ZORRetVal DCSCertificateChain::isValid(bool lenient, bool required, bool ordered, bool strict,
                                            const bool& needLeaf) const {
    // An empty chain is an error only when a chain is required; otherwise it passes.
    if (m_certificates.empty())
        return required ? Hux::ZORRetVal(-1, "Certificate chain is empty.") : Hux::ZORRetVal(0, s_true);

    // Cleared so that errors queued by earlier calls do not mix into this check.
    ERR_clear_error();
    std::string notes;
    std::string errors;
    // A short chain earns only a note, never an error, and lenient mode drops even that.
    if (!lenient && m_certificates.size() < 3)
        notes +=
            "Informative Note: a minimum chain length of three certificates is recommended for equipment "
            "identity applications.\n";

    // Each certificate is checked against the profile with its type left undetermined. All the
    // checks run, so the messages accumulate instead of stopping at the first one.
    for (const DCSCertificate* cert : m_certificates)
        gather(cert->verify(DCSCertType::NotDetermined, lenient, nullptr), notes, errors);
    // findRoot and findLeaf inside the sequence check throw on two roots or two leaves, and that
    // exception leaves isValid uncaught.
    gather(checkCertificateSequence(m_certificates, ordered, strict), notes, errors);
    gather(checkSignatureChain(m_certificates, ordered, strict), notes, errors);
    gather(verifyValidityPeriods(), notes, errors);

    if (needLeaf) {
        const DCSCertificate* leaf = findLeaf(m_certificates);
        // The leaf found by names must also be typed Leaf, as set by setType or its loader.
        if (!leaf || !leaf->isLeaf())
            errors += "Could not find leaf certificate.";
    }

    // OpenSSL's verdict is the one that counts: its failure replaces what the checks above found.
    const Hux::ZORRetVal store = verifyWithStore();
    if (store.isError())
        errors = store.getMessage();
    ERR_clear_error();

    // Errors take priority and carry the notes in front of them: code -1 with notes and errors, 1
    // with notes alone, 0 otherwise.
    if (!errors.empty())
        return Hux::ZORRetVal(-1, notes + errors);
    if (!notes.empty())
        return Hux::ZORRetVal(1, notes);
    return Hux::ZORRetVal(0, s_true);
}

Hux::ZORRetVal DCSCertificateChain::verifyWithStore() const {
    // Every exception becomes a -1 result, so isValid receives it as the store's verdict.
    try {
        DCSLibManager::Scope libraries;
        X509StorePtr store(X509_STORE_new());
        X509StoreCtxPtr context(X509_STORE_CTX_new());
        X509StackPtr untrusted(sk_X509_new_null());
        if (!store || !context || !untrusted)
            dcsThrowOpenSSLError("Initializing certificate chain verification context failed.");

        // The chain's own root is the one trusted certificate; whatever lies between is only offered.
        const std::size_t n = m_certificates.size();
        // Pushes only the middle certificates, because index 0 is the one verified and the last is
        // trusted. With n = 3 only index 1 is pushed; with n of 2 or less nothing is. For n = 1
        // the front and back are the same certificate.
        for (std::size_t i = 1; i + 1 < n; ++i)
            if (!sk_X509_push(untrusted.get(), m_certificates[i]->getX509()))
                dcsThrowOpenSSLError("Initializing certificate chain verification context failed.");
        if (X509_STORE_add_cert(store.get(), m_certificates.back()->getX509()) != 1)
            dcsThrowOpenSSLError("Initializing certificate chain verification context failed.");
        if (X509_STORE_CTX_init(context.get(), store.get(), m_certificates.front()->getX509(),
                                untrusted.get()) != 1)
            dcsThrowOpenSSLError("Initializing certificate chain verification context failed.");

        // X509_verify_cert returns 1 on success; the error depth counts from the verified
        // certificate at depth 0.
        if (X509_verify_cert(context.get()) != 1) {
            const std::string where =
                m_fileName.empty() ? "" : " of file " + Hux::ZORString::quotedName(m_fileName);
            const std::string message =
                "Certificate chain verification" + where + " failed at depth " +
                std::to_string(X509_STORE_CTX_get_error_depth(context.get())) + ".\nError message: \"" +
                X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())) + "\".";
            // The message is also printed to standard error.
            std::cerr << message << std::endl;
            return Hux::ZORRetVal(-1, message);
        }
        return Hux::ZORRetVal(0, s_true);
    } catch (const std::exception& e) {
        return Hux::ZORRetVal(-1, e.what());
    }
}

Hux::ZORRetVal DCSCertificateChain::checkCertificateSequence(const std::vector<const DCSCertificate*>& certs,
                                                             bool ordered, bool strict) const {
    const std::size_t n = certs.size();
    std::string text;

    // Accepts either direction: a root first is walked as given, and a root last is walked in
    // reverse.
    if (ordered && n > 0) {
        std::vector<const DCSCertificate*> walk;
        if (isSelfNamed(certs.front()))
            walk.assign(certs.begin(), certs.end());
        else if (isSelfNamed(certs.back()))
            walk.assign(certs.rbegin(), certs.rend());
        else
            text += "No valid root certificate found at the last position in the chain.\n";
        for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
            const DCSCertificate* current = walk[i];
            const DCSCertificate* next = walk[i + 1];
            // Only the first problem found in the walk is reported; each branch breaks.
            if (isSelfNamed(next)) {
                text += "A possible root certificate was found at a position, which is not the last in the "
                        "chain.\nThe subject name of this certificate is: \"" +
                        next->getSubject().getOneLine() + "\"\n";
                break;
            }
            // In walk order, each next certificate must name the current one's subject as its
            // issuer.
            if (next->getIssuer().getDnQualifier() != current->getSubject().getDnQualifier()) {
                text += "The certificate chain is not in the right order.\nThe certificate with the subject "
                        "name: \"" +
                        current->getSubject().getOneLine() +
                        "\" should sign the certificate with the subject name: \n" +
                        next->getSubject().getOneLine() + "\n";
                break;
            }
        }
    }

    const DCSCertificate* root = findRoot(certs);
    // Without a root, or with fewer than two certificates, the result is success.
    if (!root || n < 2)
        return Hux::ZORRetVal(0, s_true);

    const DCSCertificate* leaf = findLeaf(certs);
    const DCSCertificate* current = root;
    std::size_t count = 1;
    bool complete = true;
    // Walks down from the root by names, taking the first non-root child each round, for at most n
    // - 1 steps, and counts the certificates it reaches.
    for (std::size_t round = 0; round + 1 < n; ++round) {
        const DCSCertificate* found = nullptr;
        for (const DCSCertificate* cert : certs) {
            if (!isSelfNamed(cert) &&
                cert->getIssuer().getDnQualifier() == current->getSubject().getDnQualifier()) {
                found = cert;
                break;
            }
        }
        if (!found) {
            text += "The certificate sequence is incomplete.\nThe certificate with the subject name  \"" +
                    current->getSubject().getOneLine() +
                    "\" is not the leaf certifcate and signing no other certificate.\n";
            complete = false;
            break;
        }
        ++count;
        // Stops once the leaf's subject is reached. For example, root, intermediate and leaf plus
        // one unrelated certificate give count 3 against n 4, which adds the strict note.
        if (leaf && found->getSubject().getDnQualifier() == leaf->getSubject().getDnQualifier())
            break;
        current = found;
    }
    if (count != n && strict)
        text += "There are certificates in the file, which are not used in the certificate chain.\n";

    if (text.empty())
        return Hux::ZORRetVal(0, s_true);
    // When ordered and complete, the problems become a warning with code 1; otherwise they are an
    // error.
    if (ordered && complete)
        return Hux::ZORRetVal(1, text + "Nevertheless, the file contains a valid certificate chain.\n\n");
    return Hux::ZORRetVal(-1, text);
}

Hux::ZORRetVal DCSCertificateChain::checkSignatureChain(const std::vector<const DCSCertificate*>& certs,
                                                        bool ordered, bool strict) {
    const std::size_t n = certs.size();
    // Unlike isValid, an empty list is an error here.
    if (n == 0)
        return Hux::ZORRetVal(-1, "Please transfer at least one certificate in the vector \"certs\".\n");

    if (ordered) {
        std::vector<std::size_t> walk;
        // Goes by real signatures, not names. If the front verifies with its own key the walk runs
        // forward; otherwise the back is tried and walked backward, so n = 3 with the root last
        // gives 2, 1, 0.
        if (verifiesWithOwnKey(certs.front())) {
            for (std::size_t p = 0; p < n; ++p)
                walk.push_back(p);
        } else if (verifiesWithOwnKey(certs.back())) {
            for (std::size_t p = n; p-- > 0;)
                walk.push_back(p);
        } else {
            return Hux::ZORRetVal(-1, "No valid root certificate found at the last position.\n");
        }
        for (std::size_t i = 1; i < walk.size(); ++i) {
            const std::size_t p = walk[i];
            const DCSCertificate* cert = certs[p];
            // Each certificate must verify with the key of the one before it in the walk.
            if (DCSCertificate::verifySignature(cert, certs[walk[i - 1]]) != 0)
                return Hux::ZORRetVal(-1,
                                      "The signature of the certificate at position " + std::to_string(p) +
                                          " could not be confirmed.\nThe subject name of this certificate "
                                          "is: \n" +
                                          cert->getSubject().getOneLine());
            // In non-strict mode, reaching a certificate whose cA flag is False ends the walk
            // successfully, and the rest goes unchecked.
            if (!strict && cert->getContentAuthorityValue() == -1)
                return Hux::ZORRetVal(0, s_true);
            // In strict mode, a later self-signed certificate is an error.
            if (strict && verifiesWithOwnKey(cert))
                return Hux::ZORRetVal(
                    -1, "A second root certificate was found at position: " + std::to_string(p) + ".\n");
        }
        return Hux::ZORRetVal(0, s_true);
    }

    std::string warnings;
    std::size_t rootAt = n;
    // Unordered lists take the first self-signed position as the root; later ones become warnings
    // only in strict mode.
    for (std::size_t p = 0; p < n; ++p) {
        if (!verifiesWithOwnKey(certs[p]))
            continue;
        if (rootAt == n)
            rootAt = p;
        else if (strict)
            warnings +=
                "Warning: A second root certificate was found at position: " + std::to_string(p) + ".\n";
    }
    if (rootAt == n)
        return Hux::ZORRetVal(-1, "No valid root certificate found.\n");

    // A single certificate needs only to be self-signed.
    if (n >= 2) {
        std::size_t currentAt = rootAt;
        std::size_t confirmed = 1;
        // Each round confirms one more certificate, so the walk ends after at most n rounds.
        while (true) {
            std::size_t foundAt = n;
            for (std::size_t q = 0; q < n; ++q) {
                // Picks the first other certificate that verifies with the current one's key; q !=
                // currentAt keeps the root from matching itself.
                if (q != currentAt && DCSCertificate::verifySignature(certs[q], certs[currentAt]) == 0) {
                    foundAt = q;
                    break;
                }
            }
            if (foundAt == n)
                return Hux::ZORRetVal(
                    -1, "The signature of " + std::to_string(confirmed) + " out of " + std::to_string(n) +
                            " certificates could not be confirmed.\nThe last valid certificate "
                            "has the subject name:\n" +
                            certs[currentAt]->getSubject().getOneLine() + warnings);
            currentAt = foundAt;
            // In non-strict mode the walk stops at the first certificate that is not a CA.
            if (!strict && certs[currentAt]->getContentAuthorityValue() == -1)
                break;
            if (++confirmed >= n)
                break;
        }
    }
    // Warnings alone give code 1.
    return warnings.empty() ? Hux::ZORRetVal(0, s_true) : Hux::ZORRetVal(1, warnings);
}

Hux::ZORRetVal DCSCertificateChain::verifyValidityPeriods() const {
    std::string text;
    // Reads the chain as leaf first, so each certificate's signer is the one after it.
    for (std::size_t i = 0; i < m_certificates.size(); ++i) {
        const DCSCertificate* cert = m_certificates[i];
        if (i > 0) {
            const DCSCertificate* issued = m_certificates[i - 1];
            // A certificate must lie within its signer's period on both ends; a leaf starting one
            // day before its intermediate fails this check.
            if (!(issued->getBegin() >= cert->getBegin() && issued->getEnd() <= cert->getEnd()))
                text += "Certificate \"" + issued->getSubject().getOneLine() +
                        "\" (S/N: " + issued->getSerialNumber() +
                        ") is longer valid than his signer certificate.\n\n";
        }
        // Any error from the certificate's own isValid adds its message as well.
        const Hux::ZORRetVal now = cert->isValid();
        if (now.isError())
            text += "Certificate \"" + cert->getSubject().getOneLine() +
                    "\" (S/N: " + cert->getSerialNumber() + ") is not valid: " + now.getMessage() + "\n";
    }
    // Every problem gathered here is reported as an error.
    return text.empty() ? Hux::ZORRetVal(0, s_true) : Hux::ZORRetVal(-1, text);
}

} // namespace ZAzuvUdi
