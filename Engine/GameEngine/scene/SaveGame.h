#pragma once

// The saved-game record ("default.save" inside a save bundle): the script to
// run again after the load, the agents that stand elsewhere than their
// scene put them, and the names of the runtime sets and dynamic patch sets
// the save keeps. Plain data, written member by member.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class SaveGame {
public:
    static constexpr const char* kExtension = "save";
    // The record's resource name inside every save bundle.
    static constexpr const char* kRecordName = "default.save";

    struct AgentInfo {
        Symbol mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        Symbol mAttachedToNode;   // empty: the agent's root node

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    static void BuildMetaClassDescription(MetaClassDescription& description);

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<Symbol> mRuntimePropNames;
    Set<Symbol> mEnabledDynamicSets;
};

ENGINE_CLASS_TYPE_NAME(SaveGame);
ENGINE_TYPE_NAME(SaveGame::AgentInfo, "struct SaveGame::AgentInfo");

extern template class DCArray<SaveGame::AgentInfo>;
