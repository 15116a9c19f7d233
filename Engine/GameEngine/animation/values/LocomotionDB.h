#pragma once

// The locomotion database ("ldb"): animation names mapped to their
// locomotion records. Only the map is described and stored; the nine arrays
// after it point at entries of the map and are filled by the locomotion
// code. A copy points its arrays at its own entries, never at the source's.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class LocomotionDB {
public:
    static constexpr const char* kExtension = "ldb";
    static constexpr int32_t kArrayCount = 9;

    struct AnimationInfo {
        enum Category : int32_t {
            Category_None = -1,
            Category_Idle = 0,
            Category_Start = 1,
            Category_Move = 2,
            Category_Stop = 3,
            Category_Turn = 4,
            Category_TurnAndStart = 5,
            Category_MoveAndTurn = 6,
            Category_StopAndTurn = 7,
            Category_Unknown = 8,
            Category_Number = 9,
        };

        uint64_t mu64TimeStamp = 0;
        String mzName;
        int32_t meCategory = Category_Idle;
        float mfDuration = 0.0f;
        float mfStartSpeed = 0.0f;
        float mfEndSpeed = 0.0f;
        float mfTurnAngle = 0.0f;
        float mfMoveDistance = 0.0f;
        bool mbMoveStart = false;
        bool mbMoveStop = false;
        bool mbMove = false;
        bool mbTurnLeft = false;
        bool mbTurnRight = false;
        bool mbTurn = false;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    using AnimInfoMap = Map<String, AnimationInfo>;
    using AnimInfoArray = DCArray<AnimationInfo*>;

    LocomotionDB() = default;
    LocomotionDB(const LocomotionDB& other);
    LocomotionDB& operator=(const LocomotionDB& other);
    ~LocomotionDB() = default;

    // Element `index` of `source`'s arrays, as the same-named entry of this
    // database's map. Pointers that are not into `source`'s map are dropped.
    void CopyArraysFrom(const LocomotionDB& source);

    static void BuildMetaClassDescription(MetaClassDescription& description);

    AnimInfoMap maAnimInfoList;
    AnimInfoArray maArrays[kArrayCount];   // not described, never stored
};

ENGINE_CLASS_TYPE_NAME(LocomotionDB);
ENGINE_TYPE_NAME(LocomotionDB::AnimationInfo, "struct LocomotionDB::AnimationInfo");

ENGINE_MAP_CLASSES(extern, String, LocomotionDB::AnimationInfo, std::less<String>)
extern template struct MapMeta<String, LocomotionDB::AnimationInfo, std::less<String>>;
extern template class DCArray<LocomotionDB::AnimationInfo*>;
