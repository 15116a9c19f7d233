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
template class Set<Symbol>;
template class Set<String>;
template class Set<String, StringCompareCaseInsensitive>;
template class Set<int32_t>;
template class Set<uint32_t>;
template class Set<void*>;
template class Set<const void*>;

template struct SetMeta<Symbol, std::less<Symbol>>;
template struct SetMeta<String, std::less<String>>;
template struct SetMeta<String, StringCompareCaseInsensitive>;
template struct SetMeta<int32_t, std::less<int32_t>>;
template struct SetMeta<uint32_t, std::less<uint32_t>>;
