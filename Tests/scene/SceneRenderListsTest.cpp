// What a scene keeps for the renderer: render objects in visiting order with
// the insertion mark, dirty bits sent once per frame, lights in named groups,
// the shadow layers the groups share with their mask bits, and the mesh set
// whose bounding spheres the scene's depth range is fitted to.

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneServices.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A scene that is never opened, with the scene layer's services installed so
// that render objects and lights made for it join its lists.
class SceneRenderLists : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        InstallSceneServices();
        mpScene = new Scene();
        mpScene->SetName("stage.scene");
    }
    void TearDown() override {
        mLights.clear();
        mObjects.clear();
        delete mpScene;
        RemoveSceneServices();
    }

    std::string Order() const {
        std::string text;
        for (RenderObjectInterface* const object : mpScene->GetRenderObjects())
            text += NameOf(object);
        return text;
    }
    std::string NameOf(const RenderObjectInterface* object) const {
        for (const auto& [name, held] : mObjects)
            if (held.get() == object)
                return name;
        return "-";
    }

    LightInstance* MakeLight(const std::vector<const char*>& groups, bool bCastsShadows) {
        mLights.push_back(std::make_unique<LightInstance>());
        LightInstance* const light = mLights.back().get();
        std::vector<Symbol> names;
        for (const char* group : groups)
            names.emplace_back(group);
        light->SetGroupNames(names);
        light->SetCastsShadows(bCastsShadows);
        light->AttachToScene(mpScene);
        return light;
    }

    Scene* mpScene = nullptr;
    std::map<std::string, std::unique_ptr<RenderObjectInterface>> mObjects;
    std::vector<std::unique_ptr<LightInstance>> mLights;
};

TEST_F(SceneRenderLists, PlacementsAndTheMarkOrderTheObjects) {
    const struct {
        const char* name;
        int32_t placement;   // -1: remove the object of that name
        const char* order;
        const char* mark;
    } steps[] = {
        {"A", 0, "A", "A"},
        {"B", 0, "AB", "A"},
        {"C", 2, "CAB", "A"},
        {"D", 1, "CDAB", "A"},
        {"A", -1, "CDB", "B"},   // the mark moves to its successor
        {"B", -1, "CD", "-"},    // the last object: no mark
        {"E", 1, "CDE", "-"},    // before no mark: appended, not the mark
        {"F", 0, "CDEF", "F"},
        {"G", 1, "CDEGF", "F"},
        {"H", 2, "HCDEGF", "F"},
        {"C", -1, "HDEGF", "F"},
    };
    for (const auto& step : steps) {
        if (step.placement < 0)
            mObjects.erase(step.name);
        else
            mObjects[step.name] = std::make_unique<RenderObjectInterface>(mpScene, 0, step.placement);
        EXPECT_EQ(Order(), step.order) << step.name << " " << step.placement;
        EXPECT_EQ(NameOf(mpScene->GetRenderObjectMark()), step.mark) << step.name << " " << step.placement;
    }
}

TEST_F(SceneRenderLists, DirtyBitsReachTheObjectsOncePerFrame) {
    mObjects["A"] = std::make_unique<RenderObjectInterface>(mpScene, 0, 0);
    mObjects["B"] = std::make_unique<RenderObjectInterface>(mpScene, 0, 2);
    // New objects start with every bit.
    for (const auto& [name, object] : mObjects)
        EXPECT_EQ(object->TakeRenderDirty(), RenderObjectInterface::eDirty_All) << name;
    const struct {
        bool bEndFrameFirst;
        uint32_t bits;
        uint32_t reached;
    } sends[] = {
        {false, 8, 8},
        {false, 8, 0},           // sent already this frame
        {false, 0x28, 0x28},     // 0x20 is new: the whole broadcast goes out
        {false, 0x20, 0},
        {true, 8, 8},            // a new frame sends it again
        {false, 0x88, 0x88},
    };
    for (const auto& send : sends) {
        if (send.bEndFrameFirst)
            mpScene->EndRenderFrame();
        mpScene->SetRenderDirty(send.bits);
        for (const auto& [name, object] : mObjects)
            EXPECT_EQ(object->TakeRenderDirty(), send.reached) << name << " after " << send.bits;
    }
    EXPECT_EQ(mpScene->GetRenderDirtyMask(), 0x88u | 8u);
}

// An object holds each scene feature once: a second hold counts nothing, a
// release of what it does not hold changes nothing, and destruction gives
// back what it holds.
TEST_F(SceneRenderLists, SceneFeaturesAreCountedOncePerObject) {
    mObjects["A"] = std::make_unique<RenderObjectInterface>(mpScene, 0, 0);
    mObjects["B"] = std::make_unique<RenderObjectInterface>(mpScene, 4, 2);
    const struct {
        const char* object;
        int32_t index;
        bool bOn;       // false with no object: destroy it
        const char* features;   // HasFeature(0), HasFeature(1)
    } steps[] = {
        {"A", 0, true, "10"},
        {"A", 0, true, "10"},
        {"B", 0, false, "10"},    // B holds nothing: no release
        {"A", 0, false, "00"},    // counted once: one release clears it
        {"A", 1, true, "01"},
        {"B", 1, true, "01"},
        {"B", 1, false, "01"},    // A still holds it
        {"A", 0, true, "11"},
        {"A", -1, false, "00"},   // A goes with both
    };
    for (const auto& step : steps) {
        if (step.index < 0)
            mObjects.erase(step.object);
        else
            mObjects[step.object]->SetSceneFeature(step.index, step.bOn);
        const std::string features = std::string(mpScene->HasFeature(0) ? "1" : "0") + (mpScene->HasFeature(1) ? "1" : "0");
        EXPECT_EQ(features, step.features) << step.object << " " << step.index << " " << step.bOn;
    }
}

// Groups with the same shadow-casting lights share a layer; lights that cast
// no shadow do not count; a group with one more caster gets its own layer.
TEST_F(SceneRenderLists, LightGroupsShareShadowLayers) {
    LightInstance* const sun = MakeLight({"hall", "stair", "porch", "cellar"}, true);
    LightInstance* const moon = MakeLight({"hall", "stair", "porch", "cellar"}, true);
    MakeLight({"stair", "lamp"}, false);
    LightInstance* const torch = MakeLight({"cellar"}, true);
    MakeLight({"attic"}, false);

    const auto nameOf = [](Symbol name) -> std::string {
        for (const char* known : {"hall", "stair", "porch", "cellar", "lamp", "attic"})
            if (Symbol(known) == name)
                return known;
        return "?";
    };
    // By name: a light's groups are made in the order of its name set.
    const auto layout = [this] {
        std::ostringstream text;
        for (const char* name : {"hall", "stair", "porch", "cellar", "lamp", "attic"}) {
            const LightGroup* const group = mpScene->GetLightGroup(Symbol(name), false);
            text << name << "=" << (group ? group->GetShadowLayerIndex() : -2) << "/"
                 << (group ? group->GetShadowMask() : 0u) << " ";
        }
        return text.str();
    };
    EXPECT_TRUE(mpScene->UpdateShadowLayers());
    EXPECT_EQ(mpScene->GetShadowLayerCount(), 2);
    EXPECT_EQ(mpScene->GetShadowLayerBitCount(), 6);
    EXPECT_EQ(layout(), "hall=0/1 stair=0/1 porch=0/1 cellar=1/2 lamp=-1/0 attic=-1/0 ");

    // The torch leaves: the cellar casts what the hall casts.
    torch->AttachToScene(nullptr);
    EXPECT_TRUE(mpScene->UpdateShadowLayers());
    EXPECT_EQ(mpScene->GetShadowLayerCount(), 1);
    EXPECT_EQ(layout(), "hall=0/1 stair=0/1 porch=0/1 cellar=0/1 lamp=-1/0 attic=-1/0 ");

    // No caster left: no layer.
    sun->SetCastsShadows(false);
    moon->SetCastsShadows(false);
    EXPECT_FALSE(mpScene->UpdateShadowLayers());
    EXPECT_EQ(layout(), "hall=-1/0 stair=-1/0 porch=-1/0 cellar=-1/0 lamp=-1/0 attic=-1/0 ");

    // A light's dirty bits reach its groups, and only those.
    sun->SetRenderDirty(4);
    for (LightGroup* const group : mpScene->GetLightGroups()) {
        const bool bSunGroup = group->GetName() != Symbol("lamp") && group->GetName() != Symbol("attic");
        EXPECT_EQ(group->TakeRenderDirty(), bSunGroup ? 4u : 0u) << nameOf(group->GetName());
    }
}

// n shadow layers: k of them own one bit of the six; the others number
// themselves from 1 in the bits above those k.
TEST_F(SceneRenderLists, ShadowMasksAndBitCountsForOneTo33Layers) {
    // Every layer's mask, in layer order, for each bit count.
    const std::map<int32_t, std::string> masksByBitCount = {
        {6, "1 2 4 8 16 32"},
        {4, "1 2 4 8 16 32 48"},
        {3, "1 2 4 8 16 24 32 40 48 56"},
        {2, "1 2 4 8 12 16 20 24 28 32 36 40 44 48 52 56 60"},
        {1, "1 2 4 6 8 10 12 14 16 18 20 22 24 26 28 30 32 34 36 38 40 42 44 46 48 50 52 54 56 58 60 62"},
        {0, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33"},
    };
    const struct {
        int32_t layers;
        int32_t bitCount;
    } rows[] = {
        {1, 6},  {2, 6},  {3, 6},  {4, 6},  {5, 6},  {6, 6},  {7, 4},  {8, 3},  {9, 3},  {10, 3}, {11, 2},
        {12, 2}, {13, 2}, {14, 2}, {15, 2}, {16, 2}, {17, 2}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1},
        {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {29, 1}, {30, 1}, {31, 1}, {32, 1}, {33, 0},
    };
    for (const auto& row : rows) {
        TearDown();
        SetUp();
        // One group per layer, each with a caster of its own.
        for (int32_t i = 0; i < row.layers; ++i)
            MakeLight({TestText::Joined("g", std::to_string(i)).c_str()}, true);
        ASSERT_TRUE(mpScene->UpdateShadowLayers());
        EXPECT_EQ(mpScene->GetShadowLayerCount(), row.layers);
        EXPECT_EQ(mpScene->GetShadowLayerBitCount(), row.bitCount) << row.layers << " layers";
        std::istringstream expected(masksByBitCount.at(row.bitCount));
        int32_t index = 0;
        for (LightGroup* const group : mpScene->GetLightGroups()) {
            uint32_t mask = 0;
            expected >> mask;
            EXPECT_EQ(group->GetShadowLayerIndex(), index) << row.layers << " layers";
            EXPECT_EQ(group->GetShadowMask(), mask) << row.layers << " layers, layer " << index;
            ++index;
        }
    }
}

// Removing a light takes it out of every group it names; a group that is
// gone is made again, empty. A light not in the list leaves it unchanged.
TEST_F(SceneRenderLists, RemovedLightsLeaveTheirGroups) {
    LightInstance* const sun = MakeLight({"hall", "porch"}, true);
    LightInstance stray;
    mpScene->RemoveLight(&stray);
    EXPECT_EQ(mpScene->GetLights().GetCount(), 1u);
    ASSERT_NE(mpScene->GetLightGroup(Symbol("hall"), false), nullptr);
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("hall"), false)->GetLights().size(), 1u);

    sun->SetGroupNames({Symbol("porch"), Symbol("cellar"), Symbol("porch")});
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("hall"), false)->GetLights().size(), 0u);
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("cellar"), false)->GetLights().size(), 1u);
    EXPECT_EQ(sun->GetGroupNames().size(), 2u) << "a repeated name counts once";

    mLights.clear();
    EXPECT_EQ(mpScene->GetLights().GetCount(), 0u);
    for (LightGroup* const group : mpScene->GetLightGroups())
        EXPECT_TRUE(group->GetLights().empty()) << group->GetName().AsCrcText();
}

// The scene numbers its groups for the stencil as they are made: the first
// ones a bit each, later ones their number above those bits; a new bit count
// numbers them again.
TEST_F(SceneRenderLists, LightGroupsTakeTheirStencilValues) {
    mpScene->SetStencilGroupBits(2);
    for (const char* name : {"a", "b", "c", "d"})
        mpScene->GetLightGroup(Symbol(name), true);
    const auto values = [this] {
        std::vector<int32_t> out;
        for (const LightGroup* const group : mpScene->GetLightGroups())
            out.push_back(group->GetStencilValue());
        return out;
    };
    EXPECT_EQ(values(), (std::vector<int32_t>{1, 2, 4, 8}));
    mpScene->SetStencilGroupBits(3);
    EXPECT_EQ(values(), (std::vector<int32_t>{1, 2, 4, 8}));
    mpScene->SetStencilGroupBits(1);
    EXPECT_EQ(values(), (std::vector<int32_t>{1, 2, 4, 6}));
}

// The scene may go before what it lists: they stay, on no list.
TEST_F(SceneRenderLists, ObjectsAndLightsOutliveTheirScene) {
    mObjects["A"] = std::make_unique<RenderObjectInterface>(mpScene, 0, 0);
    MakeLight({"hall"}, true);
    delete mpScene;
    mpScene = nullptr;
    EXPECT_EQ(mObjects["A"]->GetScene(), nullptr);
    EXPECT_EQ(mLights.front()->GetScene(), nullptr);
    mObjects.clear();
    mLights.clear();
}

struct MeshSphere {
    Vector3 mCentre;
    float mRadius;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
};

// A camera at the origin looking down +z (depth is z) with clip planes 1 and
// 100; the depth range over the meshes inside its frustum.
TEST_F(SceneRenderLists, TheDepthRangeFitsTheVisibleMeshesBoundingSpheres) {
    const struct {
        const char* mWhat;
        std::vector<MeshSphere> mMeshes;
        float mNear, mFar;
    } cases[] = {
        {"no meshes: far clip and -1", {}, 100.0f, -1.0f},
        {"one mesh ahead", {{{0, 0, 10}, 2}}, 8.0f, 12.0f},
        {"two meshes span both", {{{0, 0, 30}, 5}, {{0, 0, 10}, 2}}, 8.0f, 35.0f},
        {"behind the camera", {{{0, 0, -10}, 2}}, 100.0f, -1.0f},
        {"beyond the far plane", {{{0, 0, 150}, 10}}, 100.0f, -1.0f},
        {"wholly outside a side plane", {{{500, 0, 10}, 1}}, 100.0f, -1.0f},
        {"hidden ones do not count", {{{0, 0, -10}, 2}, {{0, 0, 20}, 1}}, 19.0f, 21.0f},
        {"straddling the near plane", {{{0, 0, 0.5f}, 1}}, -0.5f, 1.5f},
        {"the largest axis scale grows the radius", {{{0, 0, 20}, 1, {1, -3, 2}}}, 17.0f, 23.0f},
    };
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
        for (const MeshSphere& sphere : c.mMeshes) {
            meshes.push_back(std::make_unique<RenderObject_Mesh>(mpScene));
            meshes.back()->SetBoundingSphere(Sphere{sphere.mCentre, sphere.mRadius});
            meshes.back()->SetAxisScale(sphere.mAxisScale);
        }
        ASSERT_EQ(mpScene->GetRenderMeshes().size(), c.mMeshes.size());
        float nearDepth = 0.0f;
        float farDepth = 0.0f;
        mpScene->GetDepthRange(&camera, &nearDepth, &farDepth);
        EXPECT_NEAR(nearDepth, c.mNear, 1e-4f);
        EXPECT_NEAR(farDepth, c.mFar, 1e-4f);
    }
    // Destroyed meshes left the set.
    EXPECT_TRUE(mpScene->GetRenderMeshes().empty());
}

TEST_F(SceneRenderLists, MeshesJoinAndLeaveTheSetAndTheRangeWritesOnlyWhatIsAsked) {
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(50.0f);
    RenderObject_Mesh near(mpScene);
    near.SetBoundingSphere(Sphere{Vector3(0, 0, 5), 1});
    RenderObject_Mesh far(mpScene);
    far.SetBoundingSphere(Sphere{Vector3(0, 0, 40), 1});
    mpScene->RegisterRenderMesh(&near, true);   // already in: still once
    EXPECT_EQ(mpScene->GetRenderMeshes().size(), 2u);

    float farDepth = 0.0f;
    mpScene->GetDepthRange(&camera, nullptr, &farDepth);
    EXPECT_NEAR(farDepth, 41.0f, 1e-4f);
    float nearDepth = 0.0f;
    mpScene->GetDepthRange(&camera, &nearDepth, nullptr);
    EXPECT_NEAR(nearDepth, 4.0f, 1e-4f);

    mpScene->RegisterRenderMesh(&far, false);
    mpScene->RegisterRenderMesh(&far, false);   // absent: nothing
    mpScene->GetDepthRange(&camera, &nearDepth, &farDepth);
    EXPECT_NEAR(nearDepth, 4.0f, 1e-4f);
    EXPECT_NEAR(farDepth, 6.0f, 1e-4f);
    // A mesh made for no scene joins none.
    RenderObject_Mesh loose(nullptr);
    EXPECT_EQ(mpScene->GetRenderMeshes().size(), 1u);
}

} // namespace
