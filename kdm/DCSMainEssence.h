#pragma once

#include "foundation/ZORContentKey.h"
#include "kdm/DCSItem.h"

#include <memory>

namespace ZAzuvUdi {

// One track file of a reel with its own copy of its content key (or none).
class DCSMainEssence : public DCSItem {
public:
    DCSMainEssence() = default;
    explicit DCSMainEssence(const Hux::Tools::ZORContentKey* key);
    DCSMainEssence(const DCSMainEssence& other);
    DCSMainEssence& operator=(const DCSMainEssence& other);
    DCSMainEssence(DCSMainEssence&&) noexcept = default;
    DCSMainEssence& operator=(DCSMainEssence&&) noexcept = default;
    ~DCSMainEssence() = default;

    // Holds a copy of key; null leaves the essence without a key.
    void setKey(const Hux::Tools::ZORContentKey* key);
    const Hux::Tools::ZORContentKey* getKey() const { return m_key.get(); }

private:
    std::unique_ptr<Hux::Tools::ZORContentKey> m_key;
};

} // namespace ZAzuvUdi
