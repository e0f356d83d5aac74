/*
 * Deep-copies compositions: each reel is copied into a newly owned reel, and assignment builds the
 * whole copy before moving it in.
 */
#include "kdm/DCSComposition.h"

namespace ZAzuvUdi {

DCSComposition::DCSComposition(const DCSComposition& other)
    : DCSItem(other), m_contentTitle(other.m_contentTitle) {
    m_reels.reserve(other.m_reels.size());
    for (const auto& reel : other.m_reels) {
        // Null reels are dropped, so a copy may hold fewer entries.
        if (reel)
            m_reels.push_back(std::make_unique<DCSReel>(*reel));
    }
}

DCSComposition& DCSComposition::operator=(const DCSComposition& other) {
    if (this != &other) {
        DCSComposition copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DCSComposition::~DCSComposition() {
    // Reels go from the last to the first.
    while (!m_reels.empty())
        m_reels.pop_back();
}

} // namespace ZAzuvUdi
