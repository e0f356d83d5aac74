/*
 * Gives throwError its definition, which throws a plain ZORException.
 */
#include "foundation/ZORException.h"

namespace Hux {

void throwError(const std::string& message) {
    throwErrorAs<ZORException>(message);
}

} // namespace Hux
