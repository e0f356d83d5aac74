#pragma once

#include "kdm/DCSItem.h"
#include "kdm/DCSMainEssence.h"

#include <memory>

namespace ZAzuvUdi {

// One reel with up to three track files; the reel owns copies of them.
class DCSReel : public DCSItem {
public:
    DCSReel() = default;
    DCSReel(const DCSReel& other);
    DCSReel& operator=(const DCSReel& other);
    DCSReel(DCSReel&&) noexcept = default;
    DCSReel& operator=(DCSReel&&) noexcept = default;
    ~DCSReel() = default;

    // Each setter holds a copy of the essence (null empties the slot); the caller keeps its own.
    void setMainPicture(const DCSMainEssence* essence) { replace(m_mainPicture, essence); }
    void setMainSound(const DCSMainEssence* essence) { replace(m_mainSound, essence); }
    void setMainSubtitle(const DCSMainEssence* essence) { replace(m_mainSubtitle, essence); }

    const DCSMainEssence* getMainPicture() const { return m_mainPicture.get(); }
    const DCSMainEssence* getMainSound() const { return m_mainSound.get(); }
    const DCSMainEssence* getMainSubtitle() const { return m_mainSubtitle.get(); }

private:
    static void replace(std::unique_ptr<DCSMainEssence>& slot, const DCSMainEssence* essence);

    std::unique_ptr<DCSMainEssence> m_mainPicture;
    std::unique_ptr<DCSMainEssence> m_mainSound;
    std::unique_ptr<DCSMainEssence> m_mainSubtitle;
};

} // namespace ZAzuvUdi
