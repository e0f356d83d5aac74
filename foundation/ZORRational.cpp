/*
 * Gives each ratio its text as "numerator/denominator", such as 30000/1001, and defines the named
 * ratios the header declares; none is reduced, so 24000/1001 stays as written.
 */
#include "foundation/ZORRational.h"

namespace Hux {

ZORRational::operator std::string() const {
    return std::to_string(static_cast<std::int32_t>(numerator)) + "/" +
           std::to_string(static_cast<std::int32_t>(denominator));
}

const ZORRational Rate24000_1001(24000, 1001);
const ZORRational Rate24(24, 1);
const ZORRational Rate25(25, 1);
const ZORRational Rate30000_1001(30000, 1001);
const ZORRational Rate30(30, 1);
const ZORRational Rate48(48, 1);
const ZORRational Rate50(50, 1);
const ZORRational Rate60(60, 1);
const ZORRational Rate48000(48000, 1);
const ZORRational Rate96000(96000, 1);

} // namespace Hux
