#pragma once

#include <cstdint>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string>
#include <vector>

namespace Hux::Tools {

// Owns one parsed libxml2 document. Outside files are read as raw bytes (libxml2 decodes them),
// only from regular files, at most s_maxFileSize bytes, without network access and without any
// document type declaration: a DTD is refused before any text of the document is read.
class ZORXmlParser {
public:
    static constexpr std::int64_t s_maxFileSize = 0xA00000;

    ZORXmlParser();
    explicit ZORXmlParser(const std::string& fileName);
    ZORXmlParser(const char* data, int length);
    ~ZORXmlParser();
    ZORXmlParser(const ZORXmlParser&) = delete;
    ZORXmlParser& operator=(const ZORXmlParser&) = delete;

    void parse(const std::string& document);

    bool isOk() const { return m_error.empty(); }
    const std::string& getError() const { return m_error; }
    xmlDoc* getDocument() const { return m_document; }
    xmlNode* getRootNode() const { return m_root; }
    const std::string& getRootName() const { return m_rootName; }
    const std::string& getRootNameLower() const { return m_rootNameLower; }
    const std::string& getFileName() const { return m_fileName; }
    std::vector<std::string> getNamespaces(xmlNode* node) const;

    // Hands the document to the caller, who then frees it.
    xmlDoc* releaseDocument();

    static std::int64_t getNodeContentInt64(xmlNode* node, std::int64_t defaultValue);
    static std::string getNodeContent(xmlNode* node, const std::string& defaultValue = {});
    static std::string getNodeContentAfterColon(xmlNode* node, const std::string& defaultValue = {});
    static xmlNode* findChild(xmlNode* node, const char* name);
    static std::vector<xmlNode*> findChildren(xmlNode* node, const char* name, bool recursive);

    // The options every outside document is read with.
    static int parserOptions();

    // The file reader (ZORFile::readRegularFile) with the limit of XML files: at most maxBytes from
    // the start of a regular file of at most s_maxFileSize bytes. On failure false, and error says why.
    static bool readRegularFile(const std::string& fileName, std::int64_t maxBytes, std::string* bytes,
                                std::string* error);

    static const char* const s_dtdRefused;

private:
    void parseBytes(const char* data, int length, const char* baseUrl);

    xmlDoc* m_document = nullptr;
    xmlParserCtxt* m_context = nullptr;
    xmlNode* m_root = nullptr;
    std::string m_fileName;
    std::string m_error;
    std::string m_rootName;
    std::string m_rootNameLower;
    bool m_dtdFound = false;
};

} // namespace Hux::Tools
