#pragma once

#include <mutex>
#include <utility>

namespace Hux::Tools {

// A value that one thread sets while others use it, such as a hook a test sets while a worker may be
// calling it: each use takes a copy, so the value may be replaced while a copy is in use.
template <typename T> class ZORShared {
public:
    void set(T value) {
        const std::lock_guard guard(m_mutex);
        m_value = std::move(value);
    }
    T get() const {
        const std::lock_guard guard(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace Hux::Tools
