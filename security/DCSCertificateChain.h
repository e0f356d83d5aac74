#pragma once

#include "foundation/ZORRetVal.h"
#include "security/DCSCertTypes.h"
#include "security/DCSCertificate.h"
#include "security/DCSOpenSSLHandles.h"

#include <libxml/tree.h>
#include <memory>
#include <string>
#include <vector>

namespace ZAzuvUdi {

// The certificates that link a leaf (signer or server) to its self-signed root. Loaded from a file
// of concatenated PEM certificates or from the certificates of an XML signature; sort() puts it
// leaf first, root last. Certificates it created or was handed with ownership are deleted with it;
// the others belong to the caller and must outlive the chain. Move-only, so no two chains ever
// delete the same certificate.
class DCSCertificateChain {
public:
    DCSCertificateChain();
    DCSCertificateChain(const DCSCertificate* leaf, const bool& takeOwnership);
    DCSCertificateChain(const std::string& file, DCSCertChainSourceFormat source, DCSCertFormat format);
    ~DCSCertificateChain();
    DCSCertificateChain(const DCSCertificateChain&) = delete;
    DCSCertificateChain& operator=(const DCSCertificateChain&) = delete;
    DCSCertificateChain(DCSCertificateChain&& other) noexcept;
    DCSCertificateChain& operator=(DCSCertificateChain&& other) noexcept;

    void load(const std::string& file, DCSCertChainSourceFormat source, DCSCertFormat format);
    void loadFromConcatenatedFile(const std::string& file, DCSCertFormat format);
    void loadFromXml(const std::string& file, DCSCertFormat format);
    // Keeps the file name set before; the document stays the caller's.
    void loadFromXml(xmlDoc* document, DCSCertFormat format);
    void clear();

    // Every X.509 certificate of a PEM file, in file order; other blocks are skipped.
    static std::vector<std::unique_ptr<DCSCertificate>> parseChainFile(const std::string& file,
                                                                       DCSCertFormat format);
    static std::vector<DCSX509Ptr> parseChainFilePEM(const std::string& file);

    // The certificate texts in the KeyInfo of the document's signature (the first signature found
    // depth-first from the root), in document order; empty when there is none.
    static std::vector<std::string> extractCertificates(xmlDoc* document);
    // The same certificates loaded, in document order.
    static std::vector<std::unique_ptr<DCSCertificate>> certificatesFromXml(xmlDoc* document);
    // The same certificates as xmlsec keys; texts that do not load are skipped.
    static std::vector<DCSXmlSecKeyPtr> extractCertificates(xmlDoc* document, bool);
    static std::vector<DCSXmlSecKeyPtr> extractCertificates(const std::string& file);
    // The signature whose KeyInfo holds the chain: the first one below the root, or null.
    static xmlNode* findSignatureNode(xmlDoc* document);

    // A negative position appends.
    void addCertificate(const DCSCertificate* cert, bool takeOwnership, int position);
    void addCertificate(std::unique_ptr<DCSCertificate> cert, int position = -1);

    static std::vector<const DCSCertificate*>
    removeDuplicates(const std::vector<const DCSCertificate*>& certs,
                     std::vector<const DCSCertificate*>* removed);
    // Leaf first, root last, by names; throws when the certificates do not form one chain.
    static void sort(std::vector<const DCSCertificate*>& certs);
    void sort();
    static const DCSCertificate* findLeaf(const std::vector<const DCSCertificate*>& certs);
    static const DCSCertificate* findRoot(const std::vector<const DCSCertificate*>& certs);
    const DCSCertificate* getRoot() const;

    // Writes the certificates in sequence order, whole or not at all; returns the byte count.
    long save(const std::string& file, DCSCertFormat format) const;

    // Validation; see DCSCertificateChainValidation.cpp.
    Hux::ZORRetVal isValid(bool lenient, bool required, bool ordered, bool strict,
                           const bool& needLeaf) const;
    Hux::ZORRetVal checkCertificateSequence(const std::vector<const DCSCertificate*>& certs, bool ordered,
                                            bool strict) const;
    static Hux::ZORRetVal checkSignatureChain(const std::vector<const DCSCertificate*>& certs, bool ordered,
                                              bool strict);
    Hux::ZORRetVal verifyValidityPeriods() const;

    const std::vector<const DCSCertificate*>& getCertificates() const { return m_certificates; }
    bool isEmpty() const { return m_certificates.empty(); }
    std::size_t size() const { return m_certificates.size(); }
    const std::string& fileName() const { return m_fileName; }
    DCSCertChainSourceFormat getSourceFormat() const { return m_sourceFormat; }

private:
    void takeCertificates(std::vector<std::unique_ptr<DCSCertificate>> certificates);
    Hux::ZORRetVal verifyWithStore() const;

    std::vector<const DCSCertificate*> m_certificates;
    std::vector<std::unique_ptr<const DCSCertificate>> m_owned;
    std::string m_fileName;
    DCSCertChainSourceFormat m_sourceFormat = DCSCertChainSourceFormat::PEMFile;
};

} // namespace ZAzuvUdi
