#pragma once

#include <string>

namespace Hux::Tools {

// Finds a file's root element name by a plain text scan, without parsing the document.
class ZORXmlIdentifier {
public:
    explicit ZORXmlIdentifier(const std::string& fileName);

    const std::string& getRootName() const { return m_rootName; }
    const std::string& getRootNameLower() const { return m_rootNameLower; }

private:
    std::string m_rootName;
    std::string m_rootNameLower;
};

} // namespace Hux::Tools
