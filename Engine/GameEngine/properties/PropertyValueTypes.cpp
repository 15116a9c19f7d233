/*
 * Brings the descriptions of the value types into being, so that a look-up by Symbol can find
 * them. RegisterPropertyValueTypes works in three steps: the intrinsic types, a table of
 * description getters, then the sets and maps taken from the containers' own instance lists. The
 * getters' results are dropped, because asking for a description is what creates it. The table is
 * kept by hand, so a value type that neither the intrinsics nor the instance lists cover needs a
 * row there.
 */
#include "GameEngine/properties/PropertyValueTypes.h"

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"

namespace PropertyValueTypesDetail {

using DescriptionGetter = MetaClassDescription* (*)();

using SymbolSet = Set<Symbol, std::less<Symbol>>;
using StringMap = Map<String, String, std::less<String>>;

// Math types, handles and property sets, then containers of values: the
// instances the containers compile once (their lists below) and those that
// hold math types, handles or sets.
constexpr DescriptionGetter kValueTypes[] = {
    &GetMetaClassDescription<Vector2>,
    &GetMetaClassDescription<Vector3>,
    &GetMetaClassDescription<Vector4>,
    &GetMetaClassDescription<Quaternion>,
    &GetMetaClassDescription<Transform>,
    &GetMetaClassDescription<Color>,
    &GetMetaClassDescription<Polar>,
    &GetMetaClassDescription<TRange<float>>,
    &GetMetaClassDescription<TRect<float>>,
    &GetMetaClassDescription<Rect>,
    &GetMetaClassDescription<HandleBase>,
    &GetMetaClassDescription<Handle<PropertySet>>,
    &GetMetaClassDescription<PropertySet>,

    &GetMetaClassDescription<DCArray<int32_t>>,
    &GetMetaClassDescription<DCArray<uint32_t>>,
    &GetMetaClassDescription<DCArray<uint8_t>>,
    &GetMetaClassDescription<DCArray<uint64_t>>,
    &GetMetaClassDescription<DCArray<bool>>,
    &GetMetaClassDescription<DCArray<float>>,
    &GetMetaClassDescription<DCArray<String>>,
    &GetMetaClassDescription<DCArray<Symbol>>,
    &GetMetaClassDescription<DCArray<Color>>,
    &GetMetaClassDescription<DCArray<Vector3>>,
    &GetMetaClassDescription<DCArray<Quaternion>>,
    &GetMetaClassDescription<DCArray<Transform>>,
    &GetMetaClassDescription<DCArray<Polar>>,
    &GetMetaClassDescription<DCArray<HandleBase>>,
    &GetMetaClassDescription<DCArray<Handle<PropertySet>>>,
    &GetMetaClassDescription<DCArray<PropertySet>>,
    &GetMetaClassDescription<DCArray<DCArray<String>>>,
    &GetMetaClassDescription<DCArray<DCArray<PropertySet>>>,
    &GetMetaClassDescription<DCArray<StringMap>>,
    &GetMetaClassDescription<DArray<int32_t>>,
    &GetMetaClassDescription<DArray<bool>>,

    &GetMetaClassDescription<List<int32_t>>,
    &GetMetaClassDescription<List<uint32_t>>,
    &GetMetaClassDescription<List<bool>>,
    &GetMetaClassDescription<List<float>>,
    &GetMetaClassDescription<List<Color>>,
    &GetMetaClassDescription<List<Vector3>>,
    &GetMetaClassDescription<List<Symbol>>,
    &GetMetaClassDescription<List<String>>,
    &GetMetaClassDescription<List<PropertySet>>,
    &GetMetaClassDescription<List<DCArray<String>>>,
    &GetMetaClassDescription<List<List<Symbol>>>,
    &GetMetaClassDescription<List<List<PropertySet>>>,
    &GetMetaClassDescription<List<StringMap>>,
    &GetMetaClassDescription<List<Handle<PropertySet>>>,

    &GetMetaClassDescription<Map<String, Vector3, std::less<String>>>,
    &GetMetaClassDescription<Map<String, PropertySet, std::less<String>>>,
    &GetMetaClassDescription<Map<String, Handle<PropertySet>, std::less<String>>>,
    &GetMetaClassDescription<Map<int32_t, PropertySet, std::less<int32_t>>>,
};

// Stands for one described entry of the set list. With T = Symbol and Less = std::less<Symbol> it
// becomes GetMetaClassDescription<Set<Symbol, std::less<Symbol>>>(); as a complete statement.
#define ENGINE_DESCRIBE_SET(T, Less) GetMetaClassDescription<Set<T, Less>>();
// Takes key, value and comparison in the order of Map's own template parameters.
#define ENGINE_DESCRIBE_MAP(K, V, Less) GetMetaClassDescription<Map<K, V, Less>>();
// Expands to nothing, so an entry the list hands to it adds neither a call nor a description.
#define ENGINE_SKIP_SET(T, Less)
#define ENGINE_SKIP_MAP(K, V, Less)

// The described sets and maps the container folder compiles; those whose
// elements are not values are described as no value.
void DescribeCompiledTreeContainers() {
    // The lists expand to whole statements, semicolons included, which is why these two lines end
    // without one. An entry that a container list gives to the describing macro is registered
    // without a change here.
    ENGINE_SET_INSTANCES(ENGINE_DESCRIBE_SET, ENGINE_SKIP_SET)
    ENGINE_MAP_INSTANCES(ENGINE_DESCRIBE_MAP, ENGINE_SKIP_MAP)
}

#undef ENGINE_DESCRIBE_SET
#undef ENGINE_DESCRIBE_MAP
#undef ENGINE_SKIP_SET
#undef ENGINE_SKIP_MAP

} // namespace PropertyValueTypesDetail

void RegisterPropertyValueTypes() {
    // Intrinsics come first, ahead of the containers that hold them, such as DCArray<int32_t>.
    RegisterIntrinsicMetaClassDescriptions();
    // Rows are plain function pointers, so the loop needs to know nothing of the types. Running it
    // again adds only descriptions that are missing.
    for (const PropertyValueTypesDetail::DescriptionGetter get : PropertyValueTypesDetail::kValueTypes)
        get();
    PropertyValueTypesDetail::DescribeCompiledTreeContainers();
}
