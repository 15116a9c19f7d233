#pragma once

// The "prop" reader with every value type the engine describes: the property
// fuzzer's rules (PropertyFuzzInputs.h) over sets whose keys may hold any
// intrinsic or math type, handle, container or value record below. Shared
// by the fuzzer, its seed maker and the regression test that replays its
// saved inputs.

#include "PropertyFuzzInputs.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/app/StartupMetaDescriptions.h"
#include "GameEngine/audio/AudioData.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DFA.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/NoteCategory.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/FontConfig.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <string>
#include <vector>

namespace PropertyValueFuzz {

using MetaStreamTest::Bytes;
using DescriptionGetter = MetaClassDescription* (*)();

// The value types beyond the intrinsic ones, each found by its name once
// described. Records that hold pointers (InputMapper::RawEvent) are not
// values: they read, but cannot be written back.
constexpr DescriptionGetter kValueTypes[] = {
    // Math types.
    &GetMetaClassDescription<Vector2>,
    &GetMetaClassDescription<Vector3>,
    &GetMetaClassDescription<Quaternion>,
    &GetMetaClassDescription<Transform>,
    &GetMetaClassDescription<Color>,
    &GetMetaClassDescription<Polar>,
    &GetMetaClassDescription<TRange<float>>,
    &GetMetaClassDescription<TRect<float>>,
    // Handles to the resource types.
    &GetMetaClassDescription<Handle<PropertySet>>,
    &GetMetaClassDescription<Handle<Scene>>,
    &GetMetaClassDescription<Handle<Chore>>,
    &GetMetaClassDescription<Handle<Animation>>,
    &GetMetaClassDescription<Handle<K3Texture>>,
    &GetMetaClassDescription<Handle<Font>>,
    &GetMetaClassDescription<Handle<PhonemeTable>>,
    &GetMetaClassDescription<Handle<StyleGuide>>,
    &GetMetaClassDescription<Handle<Rules>>,
    &GetMetaClassDescription<Handle<AgentMap>>,
    // Property sets held as values, and the value records.
    &GetMetaClassDescription<PropertySet>,
    &GetMetaClassDescription<LocationInfo>,
    &GetMetaClassDescription<UID::Generator>,
    &GetMetaClassDescription<UID::Owner>,
    &GetMetaClassDescription<Scene::AddSceneInfo>,
    &GetMetaClassDescription<ResourceAddress>,
    &GetMetaClassDescription<DlgObjID>,
    &GetMetaClassDescription<NoteCategory>,
    &GetMetaClassDescription<DialogExchange::ExchangeElem>,
    &GetMetaClassDescription<LanguageResourceProxy::ModRes>,
    &GetMetaClassDescription<AnimOrChore>,
    &GetMetaClassDescription<PhonemeTable::PhonemeEntry>,
    &GetMetaClassDescription<Font::GlyphInfo>,
    &GetMetaClassDescription<WalkBoxes::Edge>,
    &GetMetaClassDescription<FontConfig>,
    &GetMetaClassDescription<StyleGuideRef>,
    &GetMetaClassDescription<AgentMap::AgentMapEntry>,
    &GetMetaClassDescription<DFA<String>::State<String>>,
    // Containers of them.
    &GetMetaClassDescription<DCArray<int32_t>>,
    &GetMetaClassDescription<DCArray<uint64_t>>,
    &GetMetaClassDescription<DCArray<String>>,
    &GetMetaClassDescription<DCArray<Symbol>>,
    &GetMetaClassDescription<DCArray<Vector3>>,
    &GetMetaClassDescription<DCArray<Handle<PropertySet>>>,
    &GetMetaClassDescription<DCArray<DlgObjID>>,
    &GetMetaClassDescription<DCArray<FontConfig>>,
    &GetMetaClassDescription<DArray<int32_t>>,
    &GetMetaClassDescription<DArray<bool>>,
    &GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>,
    &GetMetaClassDescription<List<String>>,
    &GetMetaClassDescription<Set<Symbol>>,
    &GetMetaClassDescription<Set<String>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<Map<Symbol, float>>,
    &GetMetaClassDescription<Map<String, NoteCategory>>,
    &GetMetaClassDescription<Map<int32_t, LanguageResourceProxy::ModRes>>,
    &GetMetaClassDescription<Map<int32_t, DCArray<FontConfig>>>,
    &GetMetaClassDescription<Map<String, DFA<String>::State<String>>>,
    &GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>,
    &GetMetaClassDescription<Rect>,
};

// Makes every value type known by name.
inline void DescribeEveryValueType() {
    // What a started engine knows, then the table's instances for the seeds.
    RegisterStartupValueTypes();
    for (const DescriptionGetter describe : kValueTypes)
        describe();
}

// Every value type: the intrinsic ones, then the table's.
inline std::vector<MetaClassDescription*> ValueTypes() {
    std::vector<MetaClassDescription*> types = {
        GetMetaClassDescription<bool>(),     GetMetaClassDescription<int8_t>(),   GetMetaClassDescription<uint8_t>(),
        GetMetaClassDescription<int16_t>(),  GetMetaClassDescription<uint16_t>(), GetMetaClassDescription<int32_t>(),
        GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int64_t>(),  GetMetaClassDescription<uint64_t>(),
        GetMetaClassDescription<float>(),    GetMetaClassDescription<double>(),   GetMetaClassDescription<String>(),
        GetMetaClassDescription<Symbol>(),   GetMetaClassDescription<Flags>(),
    };
    for (const DescriptionGetter describe : kValueTypes)
        types.push_back(describe());
    return types;
}

// One file per value type holding a key of that type at its default, one
// file holding them all, and the property fuzzer's seeds.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds = PropertyFuzz::MakeSeeds();
    PropertySet all;
    int32_t index = 0;
    for (MetaClassDescription* const type : ValueTypes()) {
        const Symbol key(("value " + std::to_string(index++)).c_str());
        PropertySet one;
        one.CreateKey(key, type);
        seeds.push_back(PropertyFuzz::WriteSet(one));
        all.CreateKey(key, type);
    }
    seeds.push_back(PropertyFuzz::WriteSet(all));
    return seeds;
}

} // namespace PropertyValueFuzz
