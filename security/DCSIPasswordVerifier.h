#pragma once

#include <string>

namespace ZAzuvUdi {

// Decides whether a typed password is the right one.
class DCSIPasswordVerifier {
public:
    virtual ~DCSIPasswordVerifier() = default;
    virtual bool verify(const std::string& password) const = 0;
};

} // namespace ZAzuvUdi
