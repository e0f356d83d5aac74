#pragma once

// What an attacker does to a signed KDM's text, for the tests of the reader and of the program: cut
// out parts, add another KDM's cipher block, or sign the parts again under another signature.
#include "foundation/ZORXmlDoc.h"
#include "foundation/ZORXmlParser.h"
#include "security/DCSPrivateKey.h"
#include "security/DCSXmlSigner.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <string>

namespace TestSupport::KdmForgery {

// The first element from open to close, both included.
inline std::string elementText(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t begin = text.find(open);
    const std::size_t end = begin == std::string::npos ? begin : text.find(close, begin);
    EXPECT_NE(end, std::string::npos) << "fixture element not found: " << open;
    if (end == std::string::npos)
        return {};
    return text.substr(begin, end + close.size() - begin);
}

// The KDM text with the first cipher block of another KDM for the same recipient added to its own.
inline std::string withBlockOf(const std::string& text, const std::string& other) {
    std::string result = text;
    const std::size_t at = result.find("</AuthenticatedPrivate>");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        result.insert(at, elementText(other, "<enc:EncryptedKey", "</enc:EncryptedKey>"));
    return result;
}

// The parts of kdmText under the signature of otherText, signed anew with otherKey: a document that
// verifies, although its cipher blocks were made by another signer.
inline std::string resigned(const std::string& kdmText, const std::string& otherText,
                            const ZAzuvUdi::DCSPrivateKey* otherKey) {
    using Hux::Tools::ZORXmlParser;
    ZORXmlParser parts(kdmText.data(), static_cast<int>(kdmText.size()));
    ZORXmlParser signedOther(otherText.data(), static_cast<int>(otherText.size()));
    xmlNode* root = parts.getRootNode();
    xmlNode* old = ZORXmlParser::findChild(root, "Signature");
    xmlNode* source = ZORXmlParser::findChild(signedOther.getRootNode(), "Signature");
    EXPECT_TRUE(old && source);
    if (!old || !source)
        return {};
    xmlUnlinkNode(old);
    xmlFreeNode(old);
    xmlNode* signature = xmlDocCopyNode(source, parts.getDocument(), 1);
    xmlAddChild(root, signature);
    ZAzuvUdi::DCSXmlSigner::registerIdAttribute(root, "Id", true);
    ZAzuvUdi::DCSXmlSigner::signTemplate(signature, otherKey);
    return Hux::Tools::ZORXmlDoc::serialize(parts.getDocument(), "UTF-8", false);
}

} // namespace TestSupport::KdmForgery
