#include "GameEngine/containers/Map.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/Symbol.h"

namespace MapDetail {

String KeyText(const void* key, MetaClassDescription* keyType) {
    String text;
    const MetaOperation toString =
        ContainerMeta::ElementOperation(keyType, eMetaOpToString, &MetaOperation_ReturnFailure);
    toString(const_cast<void*>(key), keyType, nullptr, &text);
    return text;
}

} // namespace MapDetail

// The maps the engine describes whose key and value types live at this level
// or below, and the plain ones it uses in memory.
using StringArraysByString = Map<String, DCArray<String>>;

#define ENGINE_DESCRIBED_MAP(K, V)            \
    template class Map<K, V>;                 \
    template struct MapMeta<K, V, std::less<K>>

ENGINE_DESCRIBED_MAP(String, int32_t);
ENGINE_DESCRIBED_MAP(String, float);
ENGINE_DESCRIBED_MAP(String, bool);
ENGINE_DESCRIBED_MAP(String, String);
ENGINE_DESCRIBED_MAP(String, DCArray<uint8_t>);
ENGINE_DESCRIBED_MAP(String, DCArray<String>);
ENGINE_DESCRIBED_MAP(String, StringArraysByString);
ENGINE_DESCRIBED_MAP(String, Set<Symbol>);
ENGINE_DESCRIBED_MAP(Symbol, int32_t);
ENGINE_DESCRIBED_MAP(Symbol, float);
ENGINE_DESCRIBED_MAP(Symbol, bool);
ENGINE_DESCRIBED_MAP(Symbol, Symbol);
ENGINE_DESCRIBED_MAP(Symbol, String);
ENGINE_DESCRIBED_MAP(int32_t, int32_t);
ENGINE_DESCRIBED_MAP(int32_t, float);
ENGINE_DESCRIBED_MAP(int32_t, String);
ENGINE_DESCRIBED_MAP(int32_t, Symbol);
ENGINE_DESCRIBED_MAP(uint32_t, Set<Symbol>);

#undef ENGINE_DESCRIBED_MAP

template class Map<String, Set<Symbol>, StringCompareCaseInsensitive>;
template struct MapMeta<String, Set<Symbol>, StringCompareCaseInsensitive>;

template class Map<String, double>;
template class Map<Symbol, uint64_t>;
template class Map<int32_t, bool>;
template class Map<int32_t, const char*>;
template class Map<int32_t, Map<int32_t, int32_t>>;
template class Map<int32_t, Map<int32_t, float>>;
template class Map<uint32_t, uint32_t>;
template class Map<void*, bool>;
