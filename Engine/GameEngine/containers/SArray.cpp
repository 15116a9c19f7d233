/*
 * Composes the type name of a fixed array and compiles the meta code for the element and length
 * pairs that the header declares extern.
 */
#include "GameEngine/containers/SArray.h"

#include <cstdio>

namespace SArrayDetail {

const char* ComposeTypeName(const char* element, int count) {
    // Room for any 32-bit count: "-2147483648" takes 11 characters plus the terminator.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", count);
    const char* const args[] = {element, TypeNameDetail::ComposeSuffix("", digits)};
    return TypeNameDetail::ComposeTemplate("class SArray", args, 2);
}

} // namespace SArrayDetail

template struct SArrayMeta<int32_t, 3>;
template struct SArrayMeta<int32_t, 4>;
template struct SArrayMeta<uint32_t, 3>;
template struct SArrayMeta<float, 3>;
template struct SArrayMeta<float, 9>;
