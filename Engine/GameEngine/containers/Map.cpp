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
#define ENGINE_MAP(K, V, Less) ENGINE_MAP_CLASSES(, K, V, Less)
#define ENGINE_DESCRIBED_MAP(K, V, Less) \
    ENGINE_MAP(K, V, Less)               \
    template struct MapMeta<K, V, Less>;

ENGINE_MAP_INSTANCES(ENGINE_DESCRIBED_MAP, ENGINE_MAP)
