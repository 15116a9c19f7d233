// What a light group collects for one object and how a light-group instance
// turns that into key slots with weights, further and directional lights.
// Point lights stand at the object, black with a colour correction of 1 so
// their luminance is 0: a light's importance is then 0.5 x (specular + 1)
// and is set exactly through its specular intensity.

#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "LightTestScene.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

class LightGatherTest : public LightTestFixture {
protected:
    // A point light at the origin of the given importance.
    LightInstance& MakePoint(const char* name, float importance, const char* group = "default") {
        LightInstance& light = MakeLight(name, {group});
        light.SetLightType(eLightType_Point);
        light.SetColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        light.SetColorCorrection(1.0f);
        light.SetSpecularIntensity(2.0f * importance - 1.0f);
        return light;
    }
    LightGroupInstance& Gather(LightGroupInstance& instance) {
        instance.Gather(Transform(), 1.0f);
        return instance;
    }
    static std::vector<std::string> SlotNames(const LightGroupInstance& instance) {
        std::vector<std::string> names;
        for (int32_t slot = 0; slot < instance.GetKeyLightCount(); ++slot)
            names.push_back(instance.GetKeyLight(slot).mpLight->GetNameText().c_str());
        return names;
    }
    static std::vector<std::string> Names(const std::vector<LightInstance*>& lights) {
        std::vector<std::string> names;
        for (const LightInstance* light : lights)
            names.push_back(light->GetNameText().c_str());
        return names;
    }
};

// Off or black lights are never collected, whatever their kind; a black
// light with a colour correction is.
TEST_F(LightGatherTest, OnlyLitLightsAreCollected) {
    struct LitCase {
        const char* mpName;
        std::function<void(LightInstance&)> mSetUp;
        bool mbCollected;
    };
    const LitCase cases[] = {
        {"white", [](LightInstance&) {}, true},
        {"turned off", [](LightInstance& l) { l.SetTurnedOn(false); }, false},
        {"black", [](LightInstance& l) { l.SetColor(Color(0.0f, 0.0f, 0.0f, 1.0f)); }, false},
        {"black with a colour correction",
         [](LightInstance& l) {
             l.SetColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
             l.SetColorCorrection(0.5f);
         },
         true},
        {"dimmed to a black dark colour", [](LightInstance& l) { l.SetDimmer(0.0f); }, false},
        {"no intensity", [](LightInstance& l) { l.SetIntensity(0.0f); }, false},
    };
    const LightType kinds[] = {eLightType_Directional, eLightType_Point, eLightType_LocalAmbient,
                               eLightType_PointShadows, eLightType_PointSimple, eLightType_LightmapSpecular};
    for (const LitCase& c : cases) {
        for (const LightType kind : kinds) {
            SCOPED_TRACE(std::string(c.mpName) + " kind " + std::to_string(kind));
            LightTestScene scene;
            ScopedService<RenderObjectSceneService> service(scene);
            LightInstance light;
            light.SetLightType(kind);
            c.mSetUp(light);
            light.SetGroupNames({Symbol("default")});
            light.AttachToScene(scene.GetScene());
            LightCollection out;
            scene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, false, out);
            const size_t found = out.mCandidates.size() + out.mDirectional.size() + out.mSimple.size() +
                                 (out.mpLocalAmbient ? 1 : 0) + (out.mpShadowLight ? 1 : 0) +
                                 (out.mpLightmapSpecular ? 1 : 0);
            EXPECT_EQ(c.mbCollected ? 1u : 0u, found);
        }
    }
}

// Each kind lands in its own place; the reach counts for the points only.
TEST_F(LightGatherTest, KindsAreCollectedWhereTheyBelong) {
    Node* const far = MakeNode(Vector3(0.0f, 0.0f, 50.0f));
    LightInstance& sun = MakeLight("sun");
    LightInstance& moon = MakeLight("moon");
    moon.SetIntensity(0.5f);
    LightInstance& point = MakeLight("point");
    point.SetLightType(eLightType_Point);
    LightInstance& distant = MakeLight("distant");
    distant.SetLightType(eLightType_Point);
    distant.SetNode(far);
    LightInstance& simple = MakeLight("simple");
    simple.SetLightType(eLightType_PointSimple);
    LightInstance& falloff = MakeLight("falloff");
    falloff.SetLightType(eLightType_LocalAmbientFalloff);
    falloff.SetNode(far);
    LightInstance& nearAmbient = MakeLight("near ambient");
    nearAmbient.SetLightType(eLightType_LocalAmbient);
    LightInstance& tiedAmbient = MakeLight("tied ambient");
    tiedAmbient.SetLightType(eLightType_LocalAmbient);
    LightInstance& farAmbient = MakeLight("far ambient");
    farAmbient.SetLightType(eLightType_LocalAmbient);
    farAmbient.SetNode(far);
    LightInstance& shadowA = MakeLight("shadow a");
    shadowA.SetLightType(eLightType_DirectionalShadows);
    LightInstance& shadowB = MakeLight("shadow b");
    shadowB.SetLightType(eLightType_PointShadows);
    LightInstance& gobo = MakeLight("gobo");
    gobo.SetLightType(eLightType_GoboShadows);
    LightInstance& specular = MakeLight("specular");
    specular.SetLightType(eLightType_LightmapSpecular);
    specular.SetNode(far);

    LightCollection out;
    mScene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, false, out);
    ASSERT_EQ(out.mCandidates.size(), 1u);
    EXPECT_EQ(out.mCandidates[0].mpLight, &point);
    ASSERT_EQ(out.mDirectional.size(), 2u);
    EXPECT_EQ(out.mDirectional[0].mpLight, &sun);
    EXPECT_EQ(out.mDirectional[1].mpLight, &moon);
    ASSERT_EQ(out.mSimple.size(), 1u);
    EXPECT_EQ(out.mSimple[0].mpLight, &simple);
    EXPECT_EQ(out.mpLocalAmbient, &nearAmbient);   // the first of two at the same distance
    EXPECT_EQ(out.mpShadowLight, &shadowB);        // the last in the group
    EXPECT_EQ(out.mpLightmapSpecular, &specular);  // the nearest, however far
    (void)tiedAmbient;
    (void)gobo;
    (void)distant;
}

TEST_F(LightGatherTest, KindSummaryFollowsTheLights) {
    const struct {
        int32_t mType;
        bool mbOn;
        bool mbLocal;
        bool mbShadow;
        bool mbActiveShadow;
    } cases[] = {
        {eLightType_Directional, true, false, false, false},
        {eLightType_Point, true, true, false, false},
        {eLightType_LocalAmbient, true, false, false, false},
        {eLightType_LocalAmbientFalloff, true, true, false, false},
        {eLightType_LightmapSpecular, true, true, false, false},
        {eLightType_GoboColor, true, false, true, true},
        {eLightType_DirectionalSceneShadows, false, false, true, false},
        {11, true, false, false, false},
    };
    LightGroup* const group = mScene.GetLightGroup(mScene.GetScene(), Symbol("default"), true);
    EXPECT_FALSE(group->HasLocalLights() || group->HasShadowLight() || group->HasActiveShadowLight());
    EXPECT_FALSE(group->NeedsShadowSlot());
    LightInstance& light = MakeLight("lamp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mType);
        light.SetLightType(LightType(c.mType));
        light.SetTurnedOn(c.mbOn);
        EXPECT_EQ(c.mbLocal, group->HasLocalLights());
        EXPECT_EQ(c.mbShadow, group->HasShadowLight());
        EXPECT_EQ(c.mbActiveShadow, group->HasActiveShadowLight());
    }
}

// Shadows are needed for an active shadow light and someone to receive
// them: a mesh named for it, or a lit mesh that receives shadows.
TEST_F(LightGatherTest, ShadowsAreNeededForAReceiver) {
    const struct {
        const char* mpName;
        bool mbActiveShadowLight;
        bool mbNamedReceiver;
        bool mbLitMeshReceives;
        bool mbNeeded;
    } cases[] = {
        {"no shadow light", false, true, true, false},
        {"nobody to receive", true, false, false, false},
        {"a named receiver", true, true, false, true},
        {"a lit mesh that receives", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        LightTestScene scene;
        ScopedService<RenderObjectSceneService> service(scene);
        LightGroup* const group = scene.GetLightGroup(scene.GetScene(), Symbol("default"), true);
        LightInstance light;
        light.SetLightType(eLightType_PointShadows);
        light.SetTurnedOn(c.mbActiveShadowLight);
        light.SetGroupNames({Symbol("default")});
        light.AttachToScene(scene.GetScene());
        RenderObject_Mesh receiver;
        RenderObject_Mesh lit;
        lit.SetReceiveShadows(c.mbLitMeshReceives);
        group->AddMesh(LightGroup::eMeshSet_Lit, &lit);
        if (c.mbNamedReceiver)
            group->AddMesh(LightGroup::eMeshSet_ShadowReceivers, &receiver);
        EXPECT_EQ(c.mbNeeded, group->NeedsShadowSlot());
        group->RemoveMesh(LightGroup::eMeshSet_Lit, &lit);
        group->RemoveMesh(LightGroup::eMeshSet_ShadowReceivers, &receiver);
        EXPECT_FALSE(group->NeedsShadowSlot());
    }
}

// Importances of the candidates in order -> the lights (by index) that
// take key slots with their weights, and how many go further.
TEST_F(LightGatherTest, KeySlotsFadeTheFourthLight) {
    struct Keyed {
        size_t mIndex;
        float mWeight;
    };
    struct SlotCase {
        const char* mpName;
        std::vector<float> mImportances;
        std::vector<Keyed> mKeyed;
        size_t mFurther;
    };
    const SlotCase cases[] = {
        {"exactly four at full weight", {10, 8, 6, 4}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0},
        {"a fifth fades the fourth", {10, 8, 6, 4, 2}, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5f}}, 1},
        {"a tie demotes the first of it", {10, 8, 6, 4, 4}, {{0, 1}, {1, 1}, {2, 1}, {4, 1}}, 1},
        {"close behind fades further", {10, 8, 6, 4, 3.5f}, {{0, 1}, {1, 1}, {2, 1}, {3, 0.2f}}, 1},
        {"six", {10, 8, 6, 4, 2, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 0.5f}}, 2},
        {"two", {3, 1}, {{0, 1}, {1, 1}}, 0},
        {"none", {}, {}, 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mInstances.clear();
        mLights.clear();
        std::vector<LightInstance*> lights;
        for (size_t i = 0; i < c.mImportances.size(); ++i)
            lights.push_back(&MakePoint(std::string(1, char('a' + i)).c_str(), c.mImportances[i]));
        LightGroupInstance& instance = Gather(MakeInstance());
        ASSERT_EQ(int32_t(c.mKeyed.size()), instance.GetKeyLightCount());
        if (!c.mKeyed.empty())
            EXPECT_EQ(instance.GetKeyLight(0).mpLight, lights[c.mKeyed[0].mIndex]);
        // Slots after the first go by name, so each light is looked up.
        for (const Keyed& keyed : c.mKeyed) {
            float weight = -1.0f;
            for (int32_t slot = 0; slot < instance.GetKeyLightCount(); ++slot)
                if (instance.GetKeyLight(slot).mpLight == lights[keyed.mIndex])
                    weight = instance.GetKeyLight(slot).mWeight;
            EXPECT_NEAR(keyed.mWeight, weight, 1e-6f) << keyed.mIndex;
        }
        EXPECT_EQ(c.mFurther, instance.GetFurtherLights().size());
        for (int32_t slot = instance.GetKeyLightCount(); slot < LightGroupInstance::kKeyLightCount; ++slot) {
            EXPECT_EQ(instance.GetKeyLight(slot).mpLight, nullptr);
            EXPECT_EQ(instance.GetKeyLight(slot).mWeight, 0.0f);
        }
    }
}

// Slot 0 holds the first candidate; the others come out in the order of
// their agents' names.
TEST_F(LightGatherTest, SlotsAfterTheFirstFollowNameOrder) {
    const char* const names[] = {"willow", "alder", "rowan", "hazel"};
    const float importances[] = {10, 8, 6, 4};
    for (size_t i = 0; i < 4; ++i)
        MakePoint(names[i], importances[i]);
    std::vector<std::string> rest(names + 1, names + 4);
    std::sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) {
        return Symbol(a.c_str()).GetCRC() < Symbol(b.c_str()).GetCRC();
    });
    rest.insert(rest.begin(), "willow");
    EXPECT_EQ(rest, SlotNames(Gather(MakeInstance())));
}

// With toon ordering every slot goes by toon priority, highest first.
TEST_F(LightGatherTest, ToonOrderingSortsAllSlotsByPriority) {
    MakePoint("a", 10).SetToonPriority(1.0f);
    MakePoint("b", 8).SetToonPriority(3.0f);
    MakePoint("c", 6).SetToonPriority(2.0f);
    LightGroupInstance& instance = MakeInstance();
    instance.SetToonOrdering(true);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), SlotNames(Gather(instance)));
}

// A key light comes before more important lights.
TEST_F(LightGatherTest, KeyLightsComeFirst) {
    MakePoint("bright", 10);
    MakePoint("key", 2).SetKeyLight(true);
    EXPECT_EQ((std::vector<std::string>{"key", "bright"}), SlotNames(Gather(MakeInstance())));
}

// The light in slot 0 counts ten times: another must be more than ten
// times as important to take the slot.
TEST_F(LightGatherTest, ThePrimaryLightCountsTenTimes) {
    LightInstance& primary = MakePoint("primary", 20);
    MakePoint("other", 15);
    LightGroupInstance& instance = Gather(MakeInstance());
    ASSERT_EQ(instance.GetKeyLight(0).mpLight, &primary);
    const struct {
        float mImportance;
        const char* mpSlot0;
    } cases[] = {{1.9f, "primary"}, {1.55f, "primary"}, {1.45f, "other"}, {1.9f, "other"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mImportance);
        primary.SetSpecularIntensity(2.0f * c.mImportance - 1.0f);
        EXPECT_EQ(std::string(c.mpSlot0), SlotNames(Gather(instance))[0]);
    }
}

// "Legacy Light Limits": at most three candidates (a tie at the cut goes
// whole), one directional light and no simple lights.
TEST_F(LightGatherTest, LegacyLimitsCutTheLists) {
    const struct {
        std::vector<float> mImportances;
        size_t mKept;
    } cases[] = {{{10, 8, 6, 4, 2}, 3}, {{10, 8, 6, 6, 6}, 2}, {{10, 8}, 2}};
    for (const auto& c : cases) {
        mInstances.clear();
        mLights.clear();
        for (size_t i = 0; i < c.mImportances.size(); ++i)
            MakePoint(std::string(1, char('a' + i)).c_str(), c.mImportances[i]);
        MakeLight("sun");
        MakeLight("moon");
        MakeLight("simple").SetLightType(eLightType_PointSimple);
        LightCollection out;
        mScene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, true, out);
        EXPECT_EQ(c.mKept, out.mCandidates.size());
        EXPECT_EQ(1u, out.mDirectional.size());
        EXPECT_TRUE(out.mSimple.empty());
        mScene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, false, out);
        EXPECT_EQ(c.mImportances.size(), out.mCandidates.size());
        EXPECT_EQ(2u, out.mDirectional.size());
        EXPECT_EQ(1u, out.mSimple.size());
    }
}

// A white point light 5 from an object of radius 2, reaching from 0 to 10:
// its near side fades to 0.6, its far side to 0.4, so the falloff is
// (0.36 + 0.16) / 2 = 0.26; with specular 1 and a negative wrap the score
// is 0.26 x (1 + 0.01 x luminance 1) = 0.2626, ten times that in slot 0.
TEST_F(LightGatherTest, PointLightScoresFollowDistanceRangeAndWrap) {
    const struct {
        const char* mpName;
        float mDistance;
        float mRadius;
        float mMin;
        float mMax;
        float mWrap;
        bool mbPrimary;
        float mScore;
    } cases[] = {
        {"near 0.6, far 0.4", 5.0f, 2.0f, 0.0f, 10.0f, -1.0f, false, 0.2626f},
        {"in the first slot", 5.0f, 2.0f, 0.0f, 10.0f, -1.0f, true, 2.626f},
        {"wrap 0 adds the luminance", 5.0f, 2.0f, 0.0f, 10.0f, 0.0f, false, 0.26f * 2.0f},
        {"wrap 0.5 adds itself too", 5.0f, 2.0f, 0.0f, 10.0f, 0.5f, false, 0.26f * 2.5f},
        {"reached on the far side only", 11.0f, 4.0f, 0.0f, 10.0f, -1.0f, false, 0.005f * 1.01f},
        // near half faded 0.005 past the minimum, far gone 0.025 past it
        {"no range: a span of 0.01", 3.015f, 0.02f, 3.0f, 3.0f, -1.0f, false, 0.125f * 1.01f},
    };
    Node* const node = MakeNode(Vector3(0.0f, 0.0f, 0.0f));
    LightInstance& light = MakeLight("lamp");
    light.SetLightType(eLightType_Point);
    light.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    light.SetIntensity(1.0f);
    light.SetDimmer(1.0f);
    light.SetSpecularIntensity(1.0f);
    light.SetNode(node);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        node->SetLocalPosition(Vector3(c.mDistance, 0.0f, 0.0f));
        light.SetMinDistance(c.mMin);
        light.SetMaxDistance(c.mMax);
        light.SetWrapAround(c.mWrap);
        LightCollection out;
        LightGroup* const group = mScene.Find("default");
        group->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), c.mRadius, c.mbPrimary ? &light : nullptr, false, out);
        ASSERT_EQ(out.mCandidates.size(), 1u);
        EXPECT_NEAR(out.mCandidates[0].mValue, c.mScore, 1e-4f);
    }
}

// With the legacy limits four candidates lose the last-ranked: the lowest
// ordinary light, or the lowest key light when all are key lights; a key
// light stays ahead of any number of brighter ordinary lights.
TEST_F(LightGatherTest, LegacyLimitsDropTheLastRankedOfFour) {
    const struct {
        std::vector<float> mImportances;
        std::vector<bool> mKeys;
        std::vector<std::string> mKept;
    } cases[] = {
        {{4, 3, 2, 1}, {true, true, true, true}, {"a", "b", "c"}},
        {{10, 9, 8, 1}, {false, false, false, true}, {"d", "a", "b"}},
        {{1, 4, 3, 2}, {false, false, false, false}, {"b", "c", "d"}},
    };
    for (const auto& c : cases) {
        mInstances.clear();
        mLights.clear();
        for (size_t i = 0; i < c.mImportances.size(); ++i)
            MakePoint(std::string(1, char('a' + i)).c_str(), c.mImportances[i]).SetKeyLight(c.mKeys[i]);
        LightCollection out;
        mScene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 1.0f, nullptr, true, out);
        std::vector<std::string> kept;
        for (const LightCandidate& candidate : out.mCandidates)
            kept.push_back(candidate.mpLight->GetNameText().c_str());
        EXPECT_EQ(kept, c.mKept);
    }
}

// A point light counts while its reach touches the object's sphere.
TEST_F(LightGatherTest, PointLightsOutOfReachAreLeftOut) {
    Node* const node = MakeNode(Vector3(0.0f, 0.0f, 0.0f));
    LightInstance& light = MakeLight("lamp");
    light.SetLightType(eLightType_Point);
    light.SetMaxDistance(5.0f);
    light.SetNode(node);
    LightGroupInstance& instance = MakeInstance();
    instance.SetSphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    const struct {
        float mDistance;
        float mRadiusScale;
        bool mbLit;
    } cases[] = {{5.5f, 1.0f, true}, {6.0f, 1.0f, true}, {6.5f, 1.0f, false}, {6.5f, 1.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDistance);
        node->SetLocalPosition(Vector3(c.mDistance, 0.0f, 0.0f));
        instance.Gather(Transform(), c.mRadiusScale);
        EXPECT_EQ(c.mbLit ? 1 : 0, instance.GetKeyLightCount());
    }
}

// Every change to the group's lights asks its instances to gather again;
// without a group nothing is gathered.
TEST_F(LightGatherTest, InstancesHearOfChangesAndLoseTheirGroup) {
    LightGroupInstance& instance = MakeInstance();
    instance.MarkGathered();
    EXPECT_EQ(LightGroupInstance::kGatheredDirtyFlag, instance.TakeDirtyFlags());
    LightInstance& lamp = MakePoint("lamp", 2);
    EXPECT_TRUE(instance.NeedsGather());
    Gather(instance);
    EXPECT_EQ(1, instance.GetKeyLightCount());
    instance.MarkGathered();
    lamp.SetIntensity(3.0f);
    EXPECT_TRUE(instance.NeedsGather());

    LightGroupInstance& stray = *mInstances.emplace_back(std::make_unique<LightGroupInstance>());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(0, Gather(stray).GetKeyLightCount());

    mScene.mGroups.clear();   // the group goes first
    EXPECT_EQ(instance.GetGroup(), nullptr);
    EXPECT_EQ(0, instance.GetKeyLightCount());
    EXPECT_EQ(0, Gather(instance).GetKeyLightCount());
}

} // namespace
