#pragma once

#include <string>

namespace ZAzuvUdi {

// The identity every document item carries: a UUID text and a free annotation.
class DCSItem {
public:
    DCSItem() = default;
    DCSItem(const std::string& uuid, const std::string& annotationText);
    DCSItem(const DCSItem&) = default;
    DCSItem& operator=(const DCSItem&) = default;
    DCSItem(DCSItem&&) noexcept = default;
    DCSItem& operator=(DCSItem&&) noexcept = default;
    ~DCSItem() = default;

    const std::string& getUuidString() const { return m_uuid; }
    void setUuidString(const std::string& uuid) { m_uuid = uuid; }

    const std::string& getAnnotationText() const { return m_annotationText; }
    void setAnnotationText(const std::string& annotationText) { m_annotationText = annotationText; }

    // A new random version-4 UUID in the dashed lower-case form, without prefix or braces.
    void assignNewRandomUUID();

private:
    std::string m_uuid;
    std::string m_annotationText;
};

} // namespace ZAzuvUdi
