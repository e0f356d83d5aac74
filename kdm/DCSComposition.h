#pragma once

#include "kdm/DCSItem.h"
#include "kdm/DCSReel.h"

#include <memory>
#include <string>
#include <vector>

namespace ZAzuvUdi {

// The reels of a composition in document order, owned by the list.
using DCSReelList = std::vector<std::unique_ptr<DCSReel>>;

// One composition playlist with its content title and its reels.
// A copy holds copies of the reels, so every reel has exactly one owner.
class DCSComposition : public DCSItem {
public:
    DCSComposition() = default;
    DCSComposition(const DCSComposition& other);
    DCSComposition& operator=(const DCSComposition& other);
    DCSComposition(DCSComposition&&) noexcept = default;
    DCSComposition& operator=(DCSComposition&&) noexcept = default;
    ~DCSComposition();

    void setContentTitle(const std::string& contentTitle) { m_contentTitle = contentTitle; }
    const std::string& getContentTitle() const { return m_contentTitle; }

    // Takes the reels over; the reels held before are released.
    void setReelList(DCSReelList&& reels) { m_reels = std::move(reels); }
    DCSReelList* getReelList() { return &m_reels; }
    const DCSReelList* getReelList() const { return &m_reels; }

private:
    std::string m_contentTitle;
    DCSReelList m_reels;
};

} // namespace ZAzuvUdi
