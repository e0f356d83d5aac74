#include "kdm/DCSMainEssence.h"

namespace ZAzuvUdi {

using Hux::Tools::ZORContentKey;

DCSMainEssence::DCSMainEssence(const ZORContentKey* key) {
    setKey(key);
}

DCSMainEssence::DCSMainEssence(const DCSMainEssence& other) : DCSItem(other) {
    setKey(other.m_key.get());
}

DCSMainEssence& DCSMainEssence::operator=(const DCSMainEssence& other) {
    if (this != &other) {
        setKey(other.m_key.get());
        DCSItem::operator=(other);
    }
    return *this;
}

void DCSMainEssence::setKey(const ZORContentKey* key) {
    // Copy before replacing, so an essence can be given its own key again.
    std::unique_ptr<ZORContentKey> copy = key ? std::make_unique<ZORContentKey>(*key) : nullptr;
    m_key = std::move(copy);
}

} // namespace ZAzuvUdi
