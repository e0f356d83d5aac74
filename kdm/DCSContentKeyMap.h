#pragma once

#include "foundation/ZORContentKey.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ZAzuvUdi {

// The content keys of one composition, in insertion order (the order a KDM writes them).
// The map owns its keys: copying it copies the keys, so no two holders ever release one key.
// Iteration yields read-only key pointers, as a list of key pointers would.
class DCSContentKeyMap {
    using Storage = std::vector<std::unique_ptr<Hux::Tools::ZORContentKey>>;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = const Hux::Tools::ZORContentKey*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const Hux::Tools::ZORContentKey*;

        const_iterator() = default;
        reference operator*() const { return m_it->get(); }
        reference operator[](difference_type n) const { return m_it[n].get(); }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_it++); }
        const_iterator& operator--() {
            --m_it;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_it--); }
        const_iterator& operator+=(difference_type n) {
            m_it += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_it -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_it - b.m_it;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) = default;
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) = default;

    private:
        friend class DCSContentKeyMap;
        explicit const_iterator(Storage::const_iterator it) : m_it(it) {}
        Storage::const_iterator m_it;
    };
    using iterator = const_iterator;
    using value_type = const Hux::Tools::ZORContentKey*;
    using size_type = std::size_t;

    DCSContentKeyMap() = default;
    DCSContentKeyMap(const DCSContentKeyMap& other);
    DCSContentKeyMap& operator=(const DCSContentKeyMap& other);
    DCSContentKeyMap(DCSContentKeyMap&&) noexcept = default;
    DCSContentKeyMap& operator=(DCSContentKeyMap&&) noexcept = default;
    ~DCSContentKeyMap() = default;

    const_iterator begin() const { return const_iterator(m_keys.cbegin()); }
    const_iterator end() const { return const_iterator(m_keys.cend()); }
    size_type size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    const Hux::Tools::ZORContentKey* operator[](size_type index) const { return m_keys[index].get(); }
    const Hux::Tools::ZORContentKey* at(size_type index) const { return m_keys.at(index).get(); }

    // Appends a copy of the key.
    void push_back(const Hux::Tools::ZORContentKey& key);
    // Appends the key and takes it over; a null key adds nothing.
    void push_back(std::unique_ptr<Hux::Tools::ZORContentKey> key);
    const_iterator erase(const_iterator position);

    // The first key whose id equals keyId exactly (case and "urn:uuid:" prefixes matter), or null.
    // Adds key unless a key of the same id is held; the same key twice is kept once, but the same id
    // with another key or type is refused (naming where it was read), so no key is silently dropped.
    void addUnique(const Hux::Tools::ZORContentKey& key, const std::string& source);
    const Hux::Tools::ZORContentKey* findKey(const std::string& keyId) const;

    // Releases every key and leaves the map empty.
    void deleteAll();
    void deleteKeys() { deleteAll(); }

    // Appends a copy of every key of source, in order; existing entries stay, nothing is de-duplicated.
    void appendCopies(const DCSContentKeyMap& source);

private:
    Storage m_keys;
};

} // namespace ZAzuvUdi
