#include "GameEngine/containers/Set.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/Symbol.h"

#include <algorithm>

namespace {

unsigned char LowerAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

} // namespace

// The order of lower-cased copies, without making the copies.
bool StringCompareCaseInsensitive::operator()(const String& a, const String& b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = LowerAscii(a[i]);
        const unsigned char y = LowerAscii(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// The sets the engine describes whose element types live at this level or
// below, and the plain ones it uses in memory.
#define ENGINE_SET(T, Less) ENGINE_SET_CLASSES(, T, Less)
#define ENGINE_DESCRIBED_SET(T, Less) \
    ENGINE_SET(T, Less)               \
    template struct SetMeta<T, Less>;

ENGINE_SET_INSTANCES(ENGINE_DESCRIBED_SET, ENGINE_SET)
