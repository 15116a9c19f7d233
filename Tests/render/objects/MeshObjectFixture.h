/*
 * Builds the property sets a mesh render object reads, then creates and binds the object on
 * request. SetUp makes the sets, parents before the sets that name them; a test writes agent keys
 * through SetKey and calls Attach, in either order, since the keys live in the set and not in the
 * object.
 */
#pragma once

// A mesh render object attached to an agent's property set ("skiff.prop",
// which inherits the renderable module through a class set of its own) with
// a scene-properties set of its own ("skiff_scene.prop") and a runtime set
// ("skiff_runtime.prop").

#include "../../scene/SceneTestSupport.h"

#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <gtest/gtest.h>

#include <memory>

class MeshObjectFixture : public SceneTest::SceneFixture {
protected:
    using Mesh = RenderObject_Mesh;

    void SetUp() override {
        SceneFixture::SetUp();
        MakePropFile(Mesh::kModuleParentName);
        MakePropFile(Mesh::kModuleSetName, &Mesh::BuildModuleProperties);
        MakePropFile("vessel.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol(Mesh::kModuleSetName)));
        });
        mhAgentProps = MakePropFile("skiff.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol("vessel.prop")));
        });
        mhSceneProps = MakePropFile("skiff_scene.prop");
        mhRuntimeProps = MakePropFile("skiff_runtime.prop");
        // A failure returns from this SetUp only: a derived SetUp that called it carries on,
        // though gtest then skips the test body.
        ASSERT_NE(Props(), nullptr);
        ASSERT_NE(SceneProps(), nullptr);
    }
    void TearDown() override {
        // The object goes before the handles because it was bound through a raw pointer to the
        // agent's set.
        mpMesh.reset();
        mhAgentProps.Clear();
        mhSceneProps.Clear();
        mhRuntimeProps.Clear();
        SceneFixture::TearDown();
    }

    PropertySet* Props() const { return mhAgentProps.Get(); }
    PropertySet* SceneProps() const { return mhSceneProps.Get(); }
    PropertySet* RuntimeProps() const { return mhRuntimeProps.Get(); }

    // The new object is constructed before reset deletes the previous one; reset mpMesh first if
    // the two must not overlap.
    Mesh& Attach(const Transform& world = Transform()) {
        mpMesh.reset(new Mesh());
        Mesh::AgentBinding binding;
        binding.mName = Symbol("skiff");
        binding.mpProperties = Props();
        binding.mWorld = world;
        binding.mhSceneProperties = mhSceneProps;
        binding.mhRuntimeProperties = mhRuntimeProps;
        mpMesh->AttachToAgent(binding);
        return *mpMesh;
    }

    template <class T>
    void SetKey(const char* key, const T& value) {
        Props()->SetKeyValue<T>(Symbol(key), value);
        // Runs the queued callbacks now, so a test can submit right after setting a key.
        PropertySet::ProcessPendingCallbacks();
    }

    Handle<PropertySet> mhAgentProps;
    Handle<PropertySet> mhSceneProps;
    Handle<PropertySet> mhRuntimeProps;
    std::unique_ptr<Mesh> mpMesh;
};
