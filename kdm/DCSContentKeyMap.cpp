/*
 * Holds owned content keys in a vector of unique pointers. Copying goes through appendCopies, and
 * addUnique uses findKey to decide whether to append a key, keep a single copy of it or refuse it.
 */
#include "kdm/DCSContentKeyMap.h"

#include "foundation/ZORException.h"

#include <algorithm>

namespace ZAzuvUdi {

using Hux::Tools::ZORContentKey;

DCSContentKeyMap::DCSContentKeyMap(const DCSContentKeyMap& other) {
    appendCopies(other);
}

DCSContentKeyMap& DCSContentKeyMap::operator=(const DCSContentKeyMap& other) {
    if (this != &other) {
        // Copy-and-swap: if copying a key throws, this map keeps its old keys.
        DCSContentKeyMap copy(other);
        m_keys.swap(copy.m_keys);
    }
    return *this;
}

void DCSContentKeyMap::push_back(const ZORContentKey& key) {
    m_keys.push_back(std::make_unique<ZORContentKey>(key));
}

void DCSContentKeyMap::addUnique(const ZORContentKey& key, const std::string& source) {
    const ZORContentKey* held = findKey(key.getKeyId());
    if (!held) {
        push_back(key);
        return;
    }
    // Keys count as equal only when type, length and every byte match; lengths are compared first,
    // so std::equal reads only as many bytes of key as it holds.
    const bool sameKey = held->getKeyType() == key.getKeyType() &&
                         held->getKeyLength() == key.getKeyLength() &&
                         std::equal(held->getKey(), held->getKey() + held->getKeyLength(), key.getKey());
    // The keys themselves never appear in a message.
    if (!sameKey)
        Hux::throwError(source + " holds the key id \"" + key.getKeyId() +
                        "\" more than once with different keys or key types; no KDM can carry both.");
}

void DCSContentKeyMap::push_back(std::unique_ptr<ZORContentKey> key) {
    if (key)
        m_keys.push_back(std::move(key));
}

DCSContentKeyMap::const_iterator DCSContentKeyMap::erase(const_iterator position) {
    // Returns the position after the erased key, which is released here.
    return const_iterator(m_keys.erase(position.m_it));
}

const ZORContentKey* DCSContentKeyMap::findKey(const std::string& keyId) const {
    // A linear scan, so when push_back has let an id in twice, the earliest entry wins.
    for (const auto& key : m_keys) {
        if (key->getKeyId() == keyId)
            return key.get();
    }
    return nullptr;
}

void DCSContentKeyMap::deleteAll() {
    m_keys.clear();
}

void DCSContentKeyMap::appendCopies(const DCSContentKeyMap& source) {
    // Copy first: source may be this map, whose storage grows while we append.
    Storage copies;
    // Appending a map of two keys to itself gives four entries: the two originals, then their two
    // copies.
    copies.reserve(source.m_keys.size());
    for (const auto& key : source.m_keys)
        copies.push_back(std::make_unique<ZORContentKey>(*key));
    m_keys.reserve(m_keys.size() + copies.size());
    for (auto& key : copies)
        m_keys.push_back(std::move(key));
}

} // namespace ZAzuvUdi
