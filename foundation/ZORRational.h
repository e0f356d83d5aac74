/*
 * Holds a ratio as two unsigned 32-bit parts, declares the named ratios defined beside it, and
 * pairs a width with a height that can be compared and multiplied into an area.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Hux {

class ZORRational {
public:
    ZORRational(std::uint32_t numerator, std::uint32_t denominator)
        : numerator(numerator), denominator(denominator) {}
    operator std::string() const;

    std::uint32_t numerator;
    std::uint32_t denominator;
};

extern const ZORRational Rate24000_1001;
extern const ZORRational Rate24;
extern const ZORRational Rate25;
extern const ZORRational Rate30000_1001;
extern const ZORRational Rate30;
extern const ZORRational Rate48;
extern const ZORRational Rate50;
extern const ZORRational Rate60;
extern const ZORRational Rate48000;
extern const ZORRational Rate96000;

class ZORImageComponentDims {
public:
    // A default pair is 0 by 0, so its area is 0.
    ZORImageComponentDims() = default;
    ZORImageComponentDims(std::uint32_t width, std::uint32_t height) : width(width), height(height) {}

    bool operator==(const ZORImageComponentDims& other) const {
        return width == other.width && height == other.height;
    }
    bool operator!=(const ZORImageComponentDims& other) const { return !(*this == other); }
    // Taken in 32 bits: 1920 by 1080 gives 2073600.
    std::uint32_t area() const { return width * height; }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace Hux
