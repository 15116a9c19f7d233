#pragma once

// What the scene fuzzer does with one input, shared with the regression test
// that replays its saved inputs: the bytes are read as a "scene" file into a
// fresh scene. Whatever the read gives, every record listed is found by its
// name, or by the first record listed under that name; a clean read is
// written back and read again, and the second file must equal the first.

#include "../support/StoredSymbol.h"
#include "PropertyFuzzInputs.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace SceneFuzz {

using MetaStreamTest::Bytes;

// The scene's description names the value types of its keys; the agent
// records' sets may hold any of the property fuzzer's types too.
inline void DescribeTypes() {
    GetMetaClassDescription<Scene>();
    PropertyFuzz::DescribeValueTypes();
}

struct SceneDeleter {
    void operator()(Scene* scene) const { delete scene; }
};
using ScenePtr = std::unique_ptr<Scene, SceneDeleter>;

// The scene a file gives, and whether the read was clean.
inline ScenePtr ReadScene(const Bytes& bytes, bool& clean) {
    ScenePtr scene(new Scene());
    clean = false;
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return scene;
    const int32_t result = MetaSerializeFull(&stream, scene.get(), GetMetaClassDescription<Scene>());
    clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return scene;
}

// Every listed record's name finds the first record listed under that name.
inline bool ListAndMapAgree(Scene& scene) {
    uint32_t listed = 0;
    std::vector<Symbol> seen;
    for (Scene::AgentInfo* record : scene.GetAgentList()) {
        ++listed;
        if (record->mAgentNameSymbol != Symbol(record->mAgentName))
            return false;
        const bool bFirst = std::find(seen.begin(), seen.end(), record->mAgentNameSymbol) == seen.end();
        seen.push_back(record->mAgentNameSymbol);
        Scene::AgentInfo* const found = scene.FindAgentInfo(record->mAgentNameSymbol);
        if (bFirst ? found != record : (!found || found == record))
            return false;
    }
    return listed == scene.GetAgentList().GetCount();
}

// False when a read breaks the rules above.
inline bool ReadSceneInput(const uint8_t* data, size_t size) {
    bool consistent = true;
    {
        bool clean = false;
        const ScenePtr first = ReadScene(Bytes(data, data + size), clean);
        consistent = ListAndMapAgree(*first);
        if (consistent && clean) {
            const Bytes written = MetaStreamTest::WriteObject(*first);
            bool cleanAgain = false;
            const ScenePtr second = written.empty() ? nullptr : ReadScene(written, cleanAgain);
            consistent = second && cleanAgain && ListAndMapAgree(*second) &&
                         MetaStreamTest::WriteObject(*second) == written;
        }
    }
    PropertySet::ProcessPendingCallbacks();
    PropertyFuzz::DropUnheldRecords();
    return consistent;
}

// A "scene" file written from the stored layout, without the engine: the
// hidden flag, the name in a block, the referenced scenes in a block (each
// a name Symbol and the Symbol of the type name), then the agent records in
// a block, each its name in a block and its property set in a block.
struct StoredKey {
    const char* mpName = "";
    int32_t mValue = 0;                 // an int32 key
};

struct StoredAgent {
    const char* mpName = "";
    const char* mpParent = nullptr;     // a parent set, by name
    std::vector<StoredKey> mKeys;
    bool mbTransient = false;           // "Scene: Transient" stored as true
};

struct StoredScene {
    const char* mpName = "seed.scene";
    bool mbHidden = false;
    std::vector<const char*> mReferences;
    std::vector<StoredAgent> mAgents;
};

// A property set as stored: version 2, no flags, then in a block the
// parents and the keys grouped by type.
inline Bytes WriteStoredPropertySet(const StoredAgent& a) {
    using MetaStreamTest::ByteWriter;
    ByteWriter contents;
    contents.U32(a.mpParent ? 1 : 0);
    if (a.mpParent)
        contents.U64(StoredSymbol(a.mpParent));
    contents.U32((a.mKeys.empty() ? 0 : 1) + (a.mbTransient ? 1 : 0));
    if (!a.mKeys.empty()) {
        contents.U64(StoredSymbol("int32")).U32(uint32_t(a.mKeys.size()));
        for (const StoredKey& key : a.mKeys)
            contents.U64(StoredSymbol(key.mpName)).I32(key.mValue);
    }
    if (a.mbTransient)
        contents.U64(StoredSymbol("bool")).U32(1).U64(StoredSymbol("Scene: Transient")).Text("1");
    return ByteWriter().U32(2).U32(0).Block(contents.bytes).bytes;
}

inline Bytes WriteStoredScene(const StoredScene& scene) {
    using MetaStreamTest::ByteWriter;
    ByteWriter references;
    references.I32(int32_t(scene.mReferences.size()));
    for (const char* name : scene.mReferences)
        references.U64(StoredSymbol(name)).U64(StoredSymbol("Scene"));
    ByteWriter agents;
    agents.I32(int32_t(scene.mAgents.size()));
    for (const StoredAgent& agent : scene.mAgents)
        agents.Block(ByteWriter().Str(agent.mpName).bytes).Block(WriteStoredPropertySet(agent));
    ByteWriter body;
    body.Text(scene.mbHidden ? "1" : "0");
    body.Block(ByteWriter().Str(scene.mpName).bytes);
    body.Block(references.bytes);
    body.Block(agents.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Scenes as the stored layout has them: empty; a hidden one with records,
// keys, a parent and references to other scenes; one with a transient
// record, which the reader drops.
inline std::vector<StoredScene> StoredScenes() {
    StoredScene empty;
    empty.mpName = "empty.scene";
    StoredScene harbour;
    harbour.mpName = "harbour.scene";
    harbour.mbHidden = true;
    harbour.mReferences = {"shared.scene", "sea.scene"};
    harbour.mAgents = {{"harbour.scene", nullptr, {}, false},
                       {"Boat", "boat.prop", {{"count", 3}, {"mast height", -12}}, false},
                       {"Keeper", nullptr, {{"count", 1}}, false}};
    StoredScene dock;
    dock.mpName = "dock.scene";
    dock.mAgents = {{"Gull", nullptr, {{"count", 'G'}}, false},
                    {"Crab", nullptr, {{"count", 'C'}}, true},
                    {"Tide", nullptr, {{"count", 'T'}}, false}};
    return {empty, harbour, dock};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredScenes(), WriteStoredScene);
}

} // namespace SceneFuzz
