#pragma once

// Scenes for tests: a scene described in a few lines (its agents, their
// parent property sets and start keys, the scenes it references) built in
// memory or written as a "scene" file into a folder, and a fixture that
// mounts a temporary folder under the master location with a fresh handle
// registry and object cache, so that a written scene loads through its
// handle. Tests that drive a whole engine write into the engine's game
// folder with WriteSceneFile instead of using the fixture.

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SceneTest {

using MetaStreamTest::Bytes;

using SceneKeys::StartVisibility;
using SceneKeys::Transient;
inline Symbol TransientKey() { return SceneKeys::Transient(); }
inline Symbol StartVisibilityKey() { return SceneKeys::StartVisibility(); }
inline Symbol LocationInfoKey() { return SceneKeys::LocationInfo(); }

struct AgentLayout {
    std::string mName;
    // Parent property sets by resource name ("actor.prop").
    std::vector<std::string> mParents{};
    // Written only when set.
    std::optional<bool> mTransient;
    std::optional<bool> mStartVisible;
    // Any further keys.
    std::function<void(PropertySet&)> mFill{};
};

struct SceneLayout {
    // The resource name, with its extension ("harbour.scene").
    std::string mName;
    // A record named like the scene, ahead of mAgents.
    bool mbSceneAgent = true;
    std::vector<AgentLayout> mAgents{};
    // Resource names of referenced scenes.
    std::vector<std::string> mReferencedScenes{};
    bool mbHidden = false;
};

// Fills an empty scene from the layout. A repeated agent name is refused by
// the scene (and so not built twice).
inline void BuildScene(Scene& scene, const SceneLayout& layout) {
    scene.SetName(String(layout.mName.c_str()));
    scene.SetHidden(layout.mbHidden);
    if (layout.mbSceneAgent)
        scene.AddAgentInfo(String(layout.mName.c_str()));
    for (const AgentLayout& agent : layout.mAgents) {
        Scene::AgentInfo* const record = scene.AddAgentInfo(String(agent.mName.c_str()));
        if (!record)
            continue;
        PropertySet& props = record->mAgentSceneProps;
        for (const std::string& parent : agent.mParents)
            props.AddParent(Handle<PropertySet>(Symbol(parent.c_str())));
        if (agent.mTransient)
            props.SetKeyBool(Transient(), *agent.mTransient);
        if (agent.mStartVisible)
            props.SetKeyBool(StartVisibility(), *agent.mStartVisible);
        if (agent.mFill)
            agent.mFill(props);
    }
    for (const std::string& referenced : layout.mReferencedScenes)
        scene.AddReferencedSceneEntry(Handle<Scene>(Symbol(referenced.c_str())));
}

// The record names in scene order.
inline std::vector<std::string> RecordNames(const Scene& scene) {
    std::vector<std::string> names;
    for (Scene::AgentInfo* record : scene.GetAgentList())
        names.push_back(record->mAgentName.c_str());
    return names;
}

// Writes one described object with a binary (or JSON) meta stream; empty when
// the write failed.
template <class T>
Bytes WriteObjectBytes(T& object, bool bJson = false) {
    MetaStream_Binary binary;
    MetaStream_JSON json;
    MetaStream& stream = bJson ? static_cast<MetaStream&>(json) : binary;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol(bJson ? "scene.json" : "scene.bin"));
    const bool opened = bJson ? json.Open(target, MetaStream::eMetaStream_Write)
                              : binary.Open(target, MetaStream::eMetaStream_Write);
    if (!opened)
        return {};
    if (MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>()) != eMetaOp_Succeed)
        return {};
    const uint64_t length = bJson ? json.Close() : binary.Close();
    if (length == 0 || length != target->GetSize())
        return {};
    return MetaStreamTest::BytesOf(target);
}

// Reads one described object from bytes: the serializer's result (with the
// finishing pass), 0 when the bytes do not open or the stream ends in error.
template <class T>
int32_t ReadObjectBytes(const Bytes& bytes, T& object, bool bJson = false) {
    MetaStream_Binary binary;
    MetaStream_JSON json;
    MetaStream& stream = bJson ? static_cast<MetaStream&>(json) : binary;
    const Ptr<DataStream> source = MetaStreamTest::StreamOf(bytes);
    const bool opened = bJson ? json.Open(source, MetaStream::eMetaStream_Read)
                              : binary.Open(source, MetaStream::eMetaStream_Read);
    if (!opened)
        return 0;
    const int32_t result = MetaSerializeFull(&stream, &object, GetMetaClassDescription<T>());
    const bool error = stream.HasError();
    if (bJson)
        json.Close();
    else
        binary.Close();
    return error ? 0 : result;
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    ResourceDirectory::RefreshAll();
    return !bytes.empty() && out.good();
}

// The scene of the layout as a "scene" file in the folder (a path ending in
// "/"), under the layout's name. Needs a handle registry.
inline bool WriteSceneFile(const std::string& folder, const SceneLayout& layout) {
    Scene* const scene = new Scene();
    BuildScene(*scene, layout);
    const Bytes bytes = WriteObjectBytes(*scene);
    delete scene;
    return WriteFileBytes(folder + layout.mName, bytes);
}

// A "prop" file in the folder, filled by the caller.
inline bool WritePropFile(const std::string& folder, const std::string& name,
                          const std::function<void(PropertySet&)>& fill = {}) {
    PropertySet* const set = new PropertySet();
    if (fill)
        fill(*set);
    const Bytes bytes = WriteObjectBytes(*set);
    delete set;
    return WriteFileBytes(folder + name, bytes);
}

// The module sets of the picking tests: selection boxes spanning -1..1,
// game-selectable; every camera pushes itself on its scene's layer and
// sees 90 degrees vertically (120 units of field of view), from 0.1 to 1000.
inline bool WritePickingModuleSets(const std::string& folder) {
    const bool bSelectable = WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Extents Min"), Vector3(-1, -1, -1));
        set.SetKeyValue(Symbol("Extents Max"), Vector3(1, 1, 1));
        set.SetKeyBool(Symbol("Game Selectable"), true);
    });
    const bool bCamera = WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
        Camera::BuildModuleProperties(set);
        set.SetKeyValue(Symbol("Camera Push"), true);
        set.SetKeyValue(Symbol("Field of View"), 120.0f);
        set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
        set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
        set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
        set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    });
    return bSelectable && bCamera;
}

// A temporary folder mounted as "<SceneTest>/" under the master location, a
// fresh handle registry and the object cache.
class SceneFixture : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(Thread::IsMainThread());
        GetMetaClassDescription<Scene>();
        GetMetaClassDescription<PropertySet>();
        ResetLocations();
        mFolder = mTemp.Create("scenes");
        ASSERT_FALSE(mFolder.empty());
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<SceneTest>/"), String(mFolder.c_str()), false);
        ASSERT_TRUE(mLocation);
        GetMasterLocation()->AddChild(Symbol("scenetest"), 10, mLocation.Get());
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        mpCache = new ObjectCacheManager();
    }

    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        if (mpCache) {
            mpCache->Shutdown();
            delete mpCache;
            mpCache = nullptr;
        }
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
        mLocation = nullptr;
        ResetLocations();
        mTemp.Remove();
    }

    static void ResetLocations() {
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
    }

    const std::string& Folder() const { return mFolder; }

    // Writes the scene file and answers its handle (not yet loaded).
    Handle<Scene> MakeScene(const SceneLayout& layout) {
        EXPECT_TRUE(WriteSceneFile(mFolder, layout)) << layout.mName;
        return Handle<Scene>(Symbol(layout.mName.c_str()));
    }

    Handle<PropertySet> MakePropFile(const std::string& name, const std::function<void(PropertySet&)>& fill = {}) {
        EXPECT_TRUE(WritePropFile(mFolder, name, fill)) << name;
        return Handle<PropertySet>(Symbol(name.c_str()));
    }

    TempFolder mTemp;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    ObjectCacheManager* mpCache = nullptr;
};

} // namespace SceneTest
