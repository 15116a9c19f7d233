/*
 * Gives light tests a small scene service and a fixture that builds lights, nodes and group
 * instances around it. The scene keeps its groups and lights in plain vectors that tests can look
 * into, and ignores calls that do not concern lighting. The fixture installs it as the service;
 * MakeLight and MakeInstance then attach objects to it. Those objects are cleared in TearDown
 * while the service is still in place.
 */
#pragma once

// A scene as lights see it: named groups made on demand, the light list,
// and a count of lighting invalidations. Installed for the fixture's life.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

class LightTestScene : public RenderObjectSceneService {
public:
    void AddRenderObject(Scene*, RenderObjectInterface*, int32_t) override {}
    void RemoveRenderObject(Scene*, RenderObjectInterface*) override {}
    void RegisterRenderMesh(Scene*, RenderObject_Mesh*, bool) override {}
    void AdjustFeatureCount(Scene*, int32_t, bool) override {}
    void SetAutoFocusObject(Scene*, RenderObjectInterface*, bool) override {}
    void AddLight(Scene*, LightInstance* light) override { mLights.push_back(light); }
    // The light leaves the list first and then its groups. Groups are looked up without being
    // made, so a name that has no group is skipped and removal does not add an empty one.
    void RemoveLight(Scene* scene, LightInstance* light) override {
        mLights.erase(std::remove(mLights.begin(), mLights.end(), light), mLights.end());
        for (const Symbol name : light->GetGroupNames())
            if (LightGroup* const group = GetLightGroup(scene, name, false))
                group->RemoveLight(light);
    }
    // A name is searched before a group is made, so asking twice gives the same group. Holding
    // groups by unique_ptr keeps returned pointers valid when the vector grows.
    LightGroup* GetLightGroup(Scene* scene, Symbol name, bool bCreate) override {
        for (const std::unique_ptr<LightGroup>& group : mGroups)
            if (group->GetName() == name)
                return group.get();
        if (!bCreate)
            return nullptr;
        mGroups.push_back(std::make_unique<LightGroup>(scene));
        mGroups.back()->SetName(name);
        return mGroups.back().get();
    }
    void InvalidateLighting(Scene*) override { ++mInvalidations; }
    void GetLightEnvironment(Scene*, SceneLightEnvironment& out) override { out = mEnvironment; }
    bool GetSelectableBox(const Agent&, BoundingBox&) override { return false; }
    void GetDrawSettings(const Scene*, RenderSceneDrawSettings& out) override { out = RenderSceneDrawSettings(); }
    void GetCameraState(const Camera&, RenderSceneCamera& out) override { out = RenderSceneCamera(); }

    // An address only: nothing here reads through it.
    Scene* GetScene() { return reinterpret_cast<Scene*>(&mSceneTag); }
    // Returns null for a name without a group, so a test can check that none was made.
    LightGroup* Find(const char* name) { return GetLightGroup(GetScene(), Symbol(name), false); }

    std::vector<std::unique_ptr<LightGroup>> mGroups;
    std::vector<LightInstance*> mLights;
    SceneLightEnvironment mEnvironment;
    int32_t mInvalidations = 0;

private:
    // Aligned as a scene would be, so that a reference to it may be formed.
    alignas(16) int64_t mSceneTag = 0;
};

class LightTestFixture : public ::testing::Test {
protected:
    // Turns the older light limits off whatever the preferences say, and remembers the setting,
    // which is shared by the whole process, for TearDown to restore.
    void SetUp() override {
        mbLegacyLimits = RenderDevice::GetRenderPrefs().mbLegacyLightLimits;
        RenderDevice::GetRenderPrefs().mbLegacyLightLimits = false;
    }
    void TearDown() override {
        // Instances go before lights, and both before the scene, so whatever they call while being
        // destroyed still finds the service installed.
        mInstances.clear();
        mLights.clear();
        RenderDevice::GetRenderPrefs().mbLegacyLightLimits = mbLegacyLimits;
    }

    // A light in the scene, in the named groups.
    LightInstance& MakeLight(const char* name, std::initializer_list<const char*> groups = {"default"}) {
        mLights.push_back(std::make_unique<LightInstance>());
        LightInstance& light = *mLights.back();
        light.SetName(name);
        std::vector<Symbol> names;
        for (const char* group : groups)
            names.push_back(Symbol(group));
        // Name and groups are set before the light is attached, so the scene receives it complete.
        // The returned reference stays valid as more lights are made, since the vector holds
        // pointers.
        light.SetGroupNames(names);
        light.AttachToScene(mScene.GetScene());
        return light;
    }
    Node* MakeNode(const Vector3& position) {
        mNodes.push_back(Node::Create());
        mNodes.back()->SetLocalPosition(position);
        return mNodes.back().Get();
    }
    LightGroupInstance& MakeInstance(const char* group = "default") {
        mInstances.push_back(std::make_unique<LightGroupInstance>());
        LightGroupInstance& instance = *mInstances.back();
        // Makes the group when it does not exist, so an instance can be set up before the first
        // light of its group.
        instance.AttachToGroup(mScene.GetLightGroup(mScene.GetScene(), Symbol(group), true));
        return instance;
    }

    LightTestScene mScene;
    // Declared after the scene it refers to and therefore destroyed before it.
    ScopedService<RenderObjectSceneService> mService{mScene};
    std::vector<Ptr<Node>> mNodes;   // outlive the lights that follow them
    std::vector<std::unique_ptr<LightInstance>> mLights;
    std::vector<std::unique_ptr<LightGroupInstance>> mInstances;
    bool mbLegacyLimits = true;
};
