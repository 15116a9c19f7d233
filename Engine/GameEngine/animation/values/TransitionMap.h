#pragma once

// The transition map resource ("tmap"): per resource group of a skeleton's
// bones (a group name such as "AG_Face"), a curve that remaps a
// contribution's weight from 0..1 onto 0..1 for the bones of that group, and
// the group's priority. The skeleton mixer reads it through the handle a
// contribution carries. Only the map is stored; an entry stores its curve
// alone, and its priority is kept at run time (0 for a map read from a file).

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class TransitionRemapper {
public:
    // The identity on [0, 1]: knot keys (0, 0) and (1, 1), the value named
    // "transition map", of kind 2, ranging 0 to 1. (A smooth key at the end
    // would flatten the curve there: 0.5625 at 0.5.)
    TransitionRemapper();

    // The curve at `weight`: its value plus its additive value, computed
    // without a controller at full contribution into a fresh record.
    float Remap(float weight);

    KeyframedValue<float> mRemapKeys;

    // Member-wise; a read replaces the curve's keys rather than adding to them.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

class TransitionMap {
public:
    static constexpr const char* kExtension = "tmap";

    struct TransitionMapInfo {
        int32_t mPriority = 0;   // not stored
        TransitionRemapper mRemapper;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    Map<String, TransitionMapInfo> mTransitionRemappers;

    static void BuildMetaClassDescription(MetaClassDescription& description);
};

ENGINE_CLASS_TYPE_NAME(TransitionMap);
ENGINE_CLASS_TYPE_NAME(TransitionRemapper);
ENGINE_TYPE_NAME(TransitionMap::TransitionMapInfo, "struct TransitionMap::TransitionMapInfo");

ENGINE_MAP_CLASSES(extern, String, TransitionMap::TransitionMapInfo, std::less<String>)
extern template struct MapMeta<String, TransitionMap::TransitionMapInfo, std::less<String>>;
