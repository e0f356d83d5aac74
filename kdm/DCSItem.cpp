/*
 * Stores an item's UUID text and annotation, and can replace the UUID with a freshly generated
 * one.
 */
#include "kdm/DCSItem.h"

#include "foundation/ZORUuid.h"

namespace ZAzuvUdi {

DCSItem::DCSItem(const std::string& uuid, const std::string& annotationText)
    : m_uuid(uuid), m_annotationText(annotationText) {}

void DCSItem::assignNewRandomUUID() {
    m_uuid = Hux::ZORUuid::newUuidString(true);
}

} // namespace ZAzuvUdi
