#pragma once

#include "foundation/ZORContentKey.h"
#include "foundation/ZORRetVal.h"
#include "foundation/ZORValidityPeriod.h"
#include "foundation/ZORXmlHandles.h"
#include "kdm/DCSContentKeyMap.h"
#include "kdm/DCSETM.h"
#include "kdm/DCSIKeySource.h"
#include "kdm/DCSKDMSigner.h"
#include "security/DCSLibManager.h"
#include "security/DCSRSA.h"

#include <cstdint>
#include <libxml/tree.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Hux::Tools {
class ZORXmlParser;
}

namespace ZAzuvUdi {

class DCSCertificate;
class DCSComposition;
class DCSPrivateKey;

// One Key Delivery Message: the content keys of one composition for one recipient certificate and
// one period. Written by save() (DCSKDMWriter.cpp, DCSKDMCipherBlock.cpp, DCSKDMSign.cpp); a
// distribution KDM addressed to this tool is read into the same class (DCSKDMReader.cpp) and then
// serves as a key source. Never copied.
class DCSKDM : public DCSIKeySource, public DCSETM, public Hux::Tools::ZORValidityPeriod {
public:
    // Forensic-mark flag bits.
    static constexpr int s_forensicPictureDisabled = 1;
    static constexpr int s_forensicAudioDisabled = 2;
    static constexpr int s_forensicAudioDisabledAboveChannel = 4;

    DCSKDM();
    // Loads and decrypts a KDM addressed to certificate with privateKey (see load).
    DCSKDM(const std::string& fileName, const DCSPrivateKey* privateKey, const DCSCertificate* certificate);
    ~DCSKDM() override;
    DCSKDM(const DCSKDM&) = delete;
    DCSKDM& operator=(const DCSKDM&) = delete;

    // Drops the composition ids and the keys; nothing else is reset.
    void clear();

    // Filling for generation: the keys are copied, the source keeps its own.
    void fromKeySource(const DCSContentKeyMap& keys, const std::string& cplId,
                       const std::string& contentTitle);
    void fromComposition(const DCSComposition* composition);

    // Options.
    void setAutoDetectInterOpMode(bool autoDetect) { m_autoDetectInterOpMode = autoDetect; }
    bool isAutoDetectInterOpMode() const { return m_autoDetectInterOpMode; }
    void setInterOpMode(bool interOp) { m_interOpMode = interOp; }
    void setAssumeTrustTDL(bool assumeTrust) { m_assumeTrustTDL = assumeTrust; }
    bool isAssumeTrustTDL() const { return m_assumeTrustTDL; }
    // A writer of many KDMs turns this off and flushes the folder once at its end.
    void setFlushEachFile(bool flush) { m_flushEachFile = flush; }
    void setAuthor(const std::string& author) { m_author = author; }
    const std::string& getAuthor() const { return m_author; }
    void setForensicMarkFlags(int flags, int audioChannel);
    int getForensicMarkFlags(int* audioChannel) const;
    // Another file: the signature and chain checks read that file from now on.
    void setFileName(const std::string& fileName) {
        m_fileName = fileName;
        m_loadedDocument.clear();
    }
    const std::string& getContentTitle() const { return m_contentTitle; }

    DCSETM::Recipient getRecipient() const { return m_recipient; }
    const std::vector<std::string>& getKeyTypes() const { return m_keyTypes; }
    const std::vector<std::string>& getKeyInfos() const { return m_keyInfos; }
    const std::vector<std::string>& getKeyIDs() const { return m_keyIDs; }
    const std::vector<std::string>& getEncKeyIDs() const { return m_encKeyIDs; }
    const std::vector<std::string>& getEncryptionMethodAlgorithms() const {
        return m_encryptionMethodAlgorithms;
    }
    const std::string& getContentTitleTextKDM() const { return m_contentTitleTextKDM; }
    const std::string& getScope() const { return m_scope; }
    const std::string& getCompositionPlaylistId() const { return m_compositionPlaylistId; }
    const std::string& getValNotValidBefore() const { return m_valNotValidBefore; }
    const std::string& getValNotValidAfter() const { return m_valNotValidAfter; }
    const std::string& getEncNotValidBefore() const { return m_encNotValidBefore; }
    const std::string& getEncNotValidAfter() const { return m_encNotValidAfter; }
    const std::string& getCanonicalizationMethodAlgorithm() const {
        return m_canonicalizationMethodAlgorithm;
    }
    const std::string& getSignatureMethodURI() const { return m_signatureMethodURI; }

    // The key-source interface.
    const std::string& getTitle() const override { return getFileName(); }
    const std::string& getFileName() const override { return m_fileName; }
    std::string getFileSuffix() const override { return fileSuffix(); }
    bool tryFindKey(const std::string& keyId, const Hux::Tools::ZORContentKey** key) const override;
    const DCSContentKeyMap& getKeyMap(const std::string& cplId) const override;
    const std::vector<std::string>& getCompositionUUIDList() const override { return m_compositionUUIDList; }
    bool isInterOpMode() const override { return m_interOpMode; }
    Hux::ZORRetVal isValid() const override;
    std::string getContentTitle(const std::string& cplId) const override;

    static bool isKDM(const std::string& fileName);
    static std::string fileSuffix() { return "kdm.xml"; }

    bool isIssuedTo(const DCSCertificate* certificate) const;
    bool existEncryptedData(xmlNode* node);

    // The signature and the embedded chain of the KDM, checked with the certificates it carries: of
    // the very bytes that load() read, else of the file. It must have the signed shape below, so
    // the signature verified is the one of what was read.
    Hux::ZORRetVal verifySignature(bool signatureRequired) const;

    // The only shape a KDM is read in: one AuthenticatedPublic, one AuthenticatedPrivate and one
    // Signature in the whole document, each a direct child of the root, and the signature's references
    // naming the Ids of the two parts, which no other element carries. Any other shape could show
    // unsigned content beside a valid signature. Code 0, or -1 with the reason.
    static Hux::ZORRetVal checkSignedShape(xmlNode* root);
    Hux::ZORRetVal verifyCertificateChain(bool flag) const;

    // Writes the signed KDM for recipient. The signer's key and validated chain are kept between
    // calls for as long as the key file, pass phrase and chain stay the same. See DCSKDMWriter.cpp.
    void save(const std::string& fileName, const DCSCertificate& recipient, const DCSCertificate& signer,
              const std::string& signerKeyFile, const std::string& signerKeyPassword,
              const std::vector<const DCSCertificate*>& signerChain);
    // The same with the signer's material loaded once by the caller.
    void save(const std::string& fileName, const DCSCertificate& recipient, DCSKDMSigner& signer);
    // The same from file names: checks that every file exists, loads the certificates, then saves.
    void save(const std::string& fileName, const std::string& recipientCertificateFile,
              const std::string& signerCertificateFile, const std::string& signerPrivateKeyFile,
              const std::string& signerPrivateKeyPassword,
              const std::vector<std::string>& certificateChainFiles);

    static void checkDependentFiles(const std::string& serverCertificateFile,
                                    std::string signerCertificateFile,
                                    const std::string& signerPrivateKeyFile,
                                    const std::vector<std::string>& certificateChainFiles,
                                    bool allowEmptyNames);
    static void checkCertificateChain(const std::vector<std::string>& certificateChainFiles);

    // The longest line of text that ends in a line break, or -1 without one.
    static int getMaximumLineSize(const char* text, Hux::ZORRetVal* report);

    // Reading (DCSKDMReader.cpp) and the conformity check of a loaded KDM; declared for them, defined there.
    void load(const std::string& fileName, const DCSPrivateKey* privateKey,
              const DCSCertificate* certificate);
    Hux::ZORRetVal checkKDM(std::vector<Hux::ZORRetVal>* findings, bool lenient) const;
    // Whether the signed CompositionPlaylistId (the text after its last ':', without regard to case)
    // names the composition of the cipher blocks; a KDM without the element passes. Code 0, or -1
    // with the reason. A KDM used as a key source must pass it: its title belongs to that id.
    Hux::ZORRetVal checkCompositionPlaylistId() const;

protected:
    void init();
    void addKey(const Hux::Tools::ZORContentKey* key);
    void setRecipient(const DCSETM::Recipient& recipient) { m_recipient = recipient; }

    // The plain cipher block of one key in the current form (DCSKDMCipherBlock.cpp). periodTexts, when
    // given, are the start and end as their time texts, made once for all blocks of a KDM.
    std::vector<unsigned char>
    buildCipherBlock(const Hux::Tools::ZORContentKey& key, const std::vector<unsigned char>& signerThumbprint,
                     const std::pair<std::string, std::string>* periodTexts = nullptr) const;
    // The Base64 text of the cipher block encrypted for recipient, in lines of 76.
    std::string encryptCipherBlock(const std::vector<unsigned char>& block, const DCSCertificate& recipient);

    void sign(const std::string& fileName, const std::string& keyFile, const std::string& password);
    void sign(xmlDoc* document, const std::string& fileName, const std::string& keyFile,
              const std::string& password);
    // Signs a parsed document in memory with a loaded key.
    static void signDocument(xmlDoc* document, const DCSPrivateKey& key,
                             const std::string& keyFileForMessages);
    // The elements of a KDM document that signing needs.
    struct SignedParts {
        xmlNode* authenticatedPublic = nullptr;
        xmlNode* authenticatedPrivate = nullptr;
        xmlNode* signature = nullptr;
    };
    // Signs a document whose parts are known.
    static void signParts(const SignedParts& parts, const DCSPrivateKey& key,
                          const std::string& keyFileForMessages);

    void parseNodeAuthenticatedPublic(xmlNode* authenticatedPublic);
    void parseNodeAuthenticatedPrivate(xmlNode* authenticatedPrivate, const DCSPrivateKey* privateKey);
    void parseNodeEncryptedKey(xmlNode* encryptedKey, const DCSPrivateKey* privateKey);
    void parseNodeSignature(xmlNode* signature);

    // Fields read from a loaded KDM; the reader and the conformity check use them directly.
    std::string m_contentTitle;
    std::string m_fileName;
    bool m_interOpMode = false;
    bool m_assumeTrustTDL = false;
    bool m_flushEachFile = true;
    bool m_autoDetectInterOpMode = true;
    std::vector<std::string> m_compositionUUIDList;
    DCSContentKeyMap m_keyMap;
    DCSETM::Recipient m_recipient;
    std::string m_contentTitleTextKDM;
    std::string m_scope;
    std::vector<std::string> m_encryptionMethodAlgorithms;
    std::string m_compositionPlaylistId;
    std::string m_encNotValidBefore;
    std::string m_encNotValidAfter;
    std::string m_valNotValidBefore;
    std::string m_valNotValidAfter;
    std::string m_author;
    std::int32_t m_forensicMarkAudioChannel = -1;
    std::int32_t m_forensicMarkFlags = 0;
    std::vector<std::string> m_keyInfos;
    std::vector<std::string> m_keyIDs;
    std::vector<std::string> m_keyTypes;
    std::vector<std::string> m_encKeyIDs;
    std::vector<std::string> m_encKeyTypes;
    std::vector<std::string> m_signerThumbprints;
    std::string m_contentAuthenticator;
    bool m_hasReferenceList = false;
    std::string m_canonicalizationMethodAlgorithm;
    bool m_hasPublicReference = false;
    bool m_hasPrivateReference = false;
    std::int32_t m_referenceCount = 0;
    std::string m_signatureMethodURI;
    bool m_hasTransforms = false;
    std::vector<std::string> m_digestMethodAlgorithms;
    std::int32_t m_kdmRequiredExtensionsCount = 0;
    // The document as load() read it.
    std::string m_loadedDocument;
    // That document parsed again, or the file when nothing was loaded from it.
    std::unique_ptr<Hux::Tools::ZORXmlParser> readDocument() const;

private:
    // The document of the last KDM built, kept for the next one (DCSKDMWriter.cpp).
    struct KeptDocument;
    struct KeptDocumentDeleter {
        void operator()(KeptDocument* kept) const;
    };
    class DocumentWriter;
    // The whole unsigned document for recipient, built or brought up to date from the one kept; it
    // stays this object's (DCSKDMWriter.cpp). parts receives the elements that signing needs.
    xmlDoc* buildDocument(const DCSCertificate& recipient, const DCSCertificate& signerCertificate,
                          DCSKDMSigner& signer, SignedParts* parts);
    void fillDocument(DocumentWriter& writer, const DCSCertificate& recipient,
                      const DCSCertificate& signerCertificate, DCSKDMSigner& signer, SignedParts* parts);

    // What KDMs for one recipient need of its certificate, prepared once while saves go to that
    // same certificate (DCSKDMCipherBlock.cpp).
    struct RecipientMaterial {
        // A reference of its own: the certificate it was made for stays what this address names.
        DCSX509Ptr x509;
        std::unique_ptr<DCSOaepEncryptor> encryptor;
        std::string thumbprint;
    };
    RecipientMaterial& recipientMaterial(const DCSCertificate& recipient);
    const std::string& recipientThumbprint(const DCSCertificate& recipient);

    DCSLibManager::Scope m_libraries;
    // The signer material of the last save through the certificate overload, reused while it matches.
    std::unique_ptr<DCSKDMSigner> m_signerCache;
    std::unique_ptr<RecipientMaterial> m_recipientCache;
    std::unique_ptr<KeptDocument, KeptDocumentDeleter> m_keptDocument;
};

} // namespace ZAzuvUdi
