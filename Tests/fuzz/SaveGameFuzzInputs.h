#pragma once

// What the saved-game fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a "default.save"
// record. A save comes from the user's folder, so any bytes may arrive; a
// clean read is written back and read again, and the second file must equal
// the first.

#include "PropertyFuzzInputs.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/SaveGame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SaveGameFuzz {

using MetaStreamTest::Bytes;

inline void DescribeTypes() { GetMetaClassDescription<SaveGame>(); }

// The record a file gives, and whether the read was clean.
inline bool ReadRecord(const Bytes& bytes, SaveGame& record) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return false;
    const int32_t result = MetaSerializeFull(&stream, &record, GetMetaClassDescription<SaveGame>());
    const bool clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return clean;
}

// False when a clean read does not survive a round trip.
inline bool ReadSaveGameInput(const uint8_t* data, size_t size) {
    SaveGame first;
    if (!ReadRecord(Bytes(data, data + size), first))
        return true;
    const Bytes written = MetaStreamTest::WriteObject(first);
    SaveGame second;
    return !written.empty() && ReadRecord(written, second) && MetaStreamTest::WriteObject(second) == written;
}

// Records as a save writes them: empty, agents placed and attached, runtime
// set and patch set names.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        SaveGame empty;
        seeds.push_back(MetaStreamTest::WriteObject(empty));
    }
    {
        SaveGame record;
        record.mLuaDoFile = "chapter_two.lua";
        SaveGame::AgentInfo boat;
        boat.mAgentName = Symbol("boat");
        boat.mPosition = Vector3(4.0f, 0.0f, 1.0f);
        boat.mQuaternion = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        record.mAgentInfo.PushBack(boat);
        SaveGame::AgentInfo flag;
        flag.mAgentName = Symbol("flag");
        flag.mbAttached = true;
        flag.mAttachedToAgent = Symbol("boat");
        flag.mAttachedToNode = Symbol("mast");
        record.mAgentInfo.PushBack(flag);
        record.mRuntimePropNames.insert(Symbol("chapter.prop"));
        record.mRuntimePropNames.insert(Symbol("runtime_game_logic.prop"));
        record.mEnabledDynamicSets.insert(Symbol("Chapter Two"));
        seeds.push_back(MetaStreamTest::WriteObject(record));
    }
    return seeds;
}

} // namespace SaveGameFuzz
