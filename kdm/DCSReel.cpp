#include "kdm/DCSReel.h"

namespace ZAzuvUdi {

DCSReel::DCSReel(const DCSReel& other) : DCSItem(other) {
    replace(m_mainPicture, other.m_mainPicture.get());
    replace(m_mainSound, other.m_mainSound.get());
    replace(m_mainSubtitle, other.m_mainSubtitle.get());
}

DCSReel& DCSReel::operator=(const DCSReel& other) {
    if (this != &other) {
        DCSReel copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void DCSReel::replace(std::unique_ptr<DCSMainEssence>& slot, const DCSMainEssence* essence) {
    // Copy before replacing, so a reel can be given its own essence again.
    std::unique_ptr<DCSMainEssence> copy = essence ? std::make_unique<DCSMainEssence>(*essence) : nullptr;
    slot = std::move(copy);
}

} // namespace ZAzuvUdi
