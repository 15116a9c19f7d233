#pragma once

// What the saved-game fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a "default.save"
// record. A save comes from the user's folder, so any bytes may arrive; a
// clean read is written back and read again, and the second file must equal
// the first.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/SaveGame.h"

#include <algorithm>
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

// A "default.save" record written from the stored layout, without the
// engine: the script name in a block; the agents in a block (their count,
// then each agent's name, position, rotation, attached flag as '0' or '1',
// and the agent and node it hangs from); then each name set in a block,
// its count and the names in ascending order. Every name is a Symbol:
// eight bytes here, and its text length (0) in the debug section.
struct StoredAgent {
    const char* mpName = "";
    float mPosition[3] = {};
    float mRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool mbAttached = false;
    const char* mpToAgent = "";
    const char* mpToNode = "";
};

struct StoredRecord {
    const char* mpLuaDoFile = "";
    std::vector<StoredAgent> mAgents;
    std::vector<const char*> mRuntimePropNames;
    std::vector<const char*> mEnabledDynamicSets;
};

inline Bytes WriteStoredRecord(const StoredRecord& r) {
    using MetaStreamTest::ByteWriter;
    ByteWriter debug;
    const auto symbol = [&debug](ByteWriter& w, const char* text) {
        debug.U32(0);
        w.U64(StoredSymbol(text));
    };
    ByteWriter agents;
    agents.I32(int32_t(r.mAgents.size()));
    for (const StoredAgent& a : r.mAgents) {
        symbol(agents, a.mpName);
        for (const float v : a.mPosition)
            agents.F32(v);
        for (const float v : a.mRotation)
            agents.F32(v);
        agents.U8(a.mbAttached ? '1' : '0');
        symbol(agents, a.mpToAgent);
        symbol(agents, a.mpToNode);
    }
    ByteWriter body;
    body.Block(ByteWriter().Str(r.mpLuaDoFile).bytes).Block(agents.bytes);
    for (const std::vector<const char*>* names : {&r.mRuntimePropNames, &r.mEnabledDynamicSets}) {
        std::vector<const char*> sorted = *names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const char* a, const char* b) { return StoredSymbol(a) < StoredSymbol(b); });
        ByteWriter set;
        set.I32(int32_t(sorted.size()));
        for (const char* name : sorted)
            symbol(set, name);
        body.Block(set.bytes);
    }
    return MetaStreamTest::MakeVersion5(body.bytes, debug.bytes);
}

// Records as the stored layout has them: empty, and agents placed and
// attached (one to another's root node) with runtime set and patch set
// names.
inline std::vector<StoredRecord> StoredRecords() {
    StoredRecord chapter;
    chapter.mpLuaDoFile = "chapter_two.lua";
    chapter.mAgents = {{"boat", {4.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.0f, 0.8f}, false, "", ""},
                       {"flag", {0.0f, 2.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, true, "boat", "mast"},
                       {"gull", {-1.0f, 3.0f, 2.0f}, {0.6f, 0.0f, 0.0f, 0.8f}, true, "flag", ""}};
    chapter.mRuntimePropNames = {"chapter.prop", "runtime_game_logic.prop"};
    chapter.mEnabledDynamicSets = {"Chapter Two"};
    return {StoredRecord(), chapter};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredRecords(), WriteStoredRecord);
}

} // namespace SaveGameFuzz
