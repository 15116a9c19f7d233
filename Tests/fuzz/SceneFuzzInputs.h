#pragma once

// What the scene fuzzer does with one input, shared with the regression test
// that replays its saved inputs: the bytes are read as a "scene" file into a
// fresh scene. Whatever the read gives, every record listed is found by its
// name and nothing else is; a clean read is written back and read again, and
// the second file must equal the first.

#include "PropertyFuzzInputs.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"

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

inline bool ListAndMapAgree(Scene& scene) {
    uint32_t listed = 0;
    for (Scene::AgentInfo* record : scene.GetAgentList()) {
        ++listed;
        if (record->mAgentNameSymbol != Symbol(record->mAgentName) ||
            scene.FindAgentInfo(record->mAgentNameSymbol) != record)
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

// Scenes written by the engine: empty, a few records with the scene keys
// and parents, and references to other scenes.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        Scene empty;
        empty.SetName("empty.scene");
        seeds.push_back(MetaStreamTest::WriteObject(empty));
    }
    {
        Scene scene;
        scene.SetName("harbour.scene");
        scene.SetHidden(true);
        scene.AddAgentInfo("harbour.scene");
        Scene::AgentInfo* const boat = scene.AddAgentInfo("Boat");
        PropertySet& props = boat->mAgentSceneProps;
        props.AddParent(Handle<PropertySet>(Symbol("boat.prop")));
        props.SetKeyBool(SceneKeys::StartVisibility(), false);
        props.SetKeyBool(SceneKeys::Transient(), false);
        props.SetKeyValue<Vector3>(SceneKeys::StartPosition(), Vector3(1.0f, 2.0f, 3.0f));
        props.SetKeyValue<Quaternion>(SceneKeys::StartRotation(), Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
        props.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(),
                                        LocationInfo(String("Dock"), Symbol("mast"), Transform()));
        Map<String, String> remap;
        remap[String("idle")] = String("idle_boat");
        props.SetKeyValue<Map<String, String>>(SceneKeys::IdleAgentRemap(), remap);
        Scene::AgentInfo* const keeper = scene.AddAgentInfo("Keeper");
        keeper->mAgentSceneProps.SetKeyValue<String>(SceneKeys::AttachAgent(), String("Boat"));
        keeper->mAgentSceneProps.SetKeyValue<Symbol>(SceneKeys::AttachNode(), Symbol("deck"));
        keeper->mAgentSceneProps.SetKeyBool(SceneKeys::Attached(), true);
        scene.AddReferencedSceneEntry(Handle<Scene>(Symbol("shared.scene")));
        scene.AddReferencedSceneEntry(Handle<Scene>(Symbol("sea.scene")));
        seeds.push_back(MetaStreamTest::WriteObject(scene));
    }
    {
        // Transient records are written; the reader drops them.
        Scene scene;
        scene.SetName("dock.scene");
        for (const char* name : {"Gull", "Crab", "Tide"}) {
            Scene::AgentInfo* const record = scene.AddAgentInfo(name);
            record->mAgentSceneProps.SetKeyBool(SceneKeys::Transient(), name[0] == 'C');
            record->mAgentSceneProps.SetKeyValue<int32_t>(Symbol("count"), int32_t(name[0]));
        }
        seeds.push_back(MetaStreamTest::WriteObject(scene));
    }
    return seeds;
}

} // namespace SceneFuzz
