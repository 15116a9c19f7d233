// A light's keys (stored values, the colour it shines with, what its groups
// are told), its group membership, and the settings the shadow maps read:
// cascade counts stored clamped, placement following the light's node, the
// spot texture's 2-D transform.

#include "GameEngine/render/objects/LightInstance.h"

#include "LightTestScene.h"
#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {

// Sets up lights through their setters or through a property set and compares what they then
// report: stored values, placement, colour, shadow casting and group membership. The plain tests
// use a lone light, while the key tests bind lights in a scene to one property set, write a key,
// run the pending callbacks and look at the light and at an instance of its group. A bound light
// has to let go of the set before the set's keys are cleared, which the key fixture's tear-down
// takes care of. The last tests cover the light kind's description and its conversion from text.
TEST(LightInstanceTest, CascadeCountsAreStoredClamped) {
    // Counts are kept in 1 to 10: -4 and 0 become 1, 12 becomes 10, and 2 or 9 pass unchanged.
    // Both bounds are listed themselves, so a limit that is off by one fails.
    const int32_t cases[][2] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {9, 9}, {10, 10}, {12, 10}};
    LightInstance light;
    for (const auto& c : cases) {
        light.SetShadowCascades(c[0]);
        EXPECT_EQ(c[1], light.GetShadowCascades()) << c[0];
    }
}

// The shadow layers count a turned-on light of a shadow type, and any light
// code marks as casting.
TEST(LightInstanceTest, ShadowTypesCastWhileTurnedOn) {
    // The kind decides only while the light is on: point shadows cast when on and not when off.
    // The last row is a plain directional light, a kind that does not cast by itself, and it casts
    // because it is marked.
    const struct {
        int32_t mType;
        bool mbOn;
        bool mbMarked;
        bool mbCasts;
    } cases[] = {
        {eLightType_Point, true, false, false},
        {eLightType_PointShadows, true, false, true},
        {eLightType_PointShadows, false, false, false},
        {eLightType_DirectionalShadows, true, false, true},
        {eLightType_DirectionalSceneShadows, true, false, true},
        {eLightType_GoboShadows, true, false, true},
        {eLightType_GoboColor, true, false, true},
        {eLightType_LocalAmbient, true, false, false},
        {eLightType_Directional, true, true, true},
    };
    for (const auto& c : cases) {
        // A new light for each row, so that nothing set for one kind carries over to the next.
        LightInstance light;
        light.SetLightType(LightType(c.mType));
        light.SetTurnedOn(c.mbOn);
        light.SetCastsShadows(c.mbMarked);
        EXPECT_EQ(c.mbCasts, light.CastsShadows()) << c.mType << " on " << c.mbOn << " marked " << c.mbMarked;
    }
}

// After SetNode only the node is touched, so each new placement has to reach the light through its
// tie to the node. The kind is a point light because that stands exactly at its node, while
// directional kinds are moved back along their direction.
TEST(LightInstanceTest, PlacementFollowsTheNodeWhenItMoves) {
    Ptr<Node> node = Node::Create();
    node->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    LightInstance light;
    light.SetLightType(eLightType_Point);
    light.SetNode(node.Get());
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), light.GetWorldPosition());
    // A quarter turn about y turns forward (+z) to +x.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    node->SetLocalTransform(Transform(turn, Vector3(4.0f, 0.0f, 0.0f)));
    EXPECT_EQ(Vector3(4.0f, 0.0f, 0.0f), light.GetWorldPosition());
    const Vector3 direction = light.GetDirection();
    // Forward (0, 0, 1) turned by an angle a about y is (sin a, 0, cos a), here (1, 0, 0). The
    // angle is pi / 2 rounded to a float, so the cosine is only nearly 0 and the checks need a
    // tolerance.
    EXPECT_NEAR(1.0f, direction.x, 1e-5f);
    EXPECT_NEAR(0.0f, direction.z, 1e-5f);
    // Off the node the last placement stays.
    light.SetNode(nullptr);
    // The node lives on and moves after the light has left it; a light still tied to it would
    // report (9, 9, 9).
    node->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(Vector3(4.0f, 0.0f, 0.0f), light.GetWorldPosition());
}

// Row vectors: p' = p x M + offset.
TEST(LightInstanceTest, SpotTextureTransformComposesInOrder) {
    struct TransformCase {
        const char* mpName;
        LightSpotTextureTransform mTransform;
        // The four numbers are the matrix row by row, so x' = x * m[0] + y * m[2] + offset[0] and
        // y' = x * m[1] + y * m[3] + offset[1]. Reading them by columns would swap the shear terms
        // and reverse the rotation.
        float mMatrix[4];
        float mOffset[2];
    };
    // The translation is added after the scale: (1, 1) goes to (2 + 0.5, 3 - 0.5) = (2.5, 2.5).
    // Were it applied first, the offset would come out as (1, -1.5) instead of (0.5, -0.5).
    LightSpotTextureTransform scaled;
    scaled.mScale = Vector2(2.0f, 3.0f);
    scaled.mTranslate = Vector2(0.5f, -0.5f);
    LightSpotTextureTransform sheared;
    sheared.mShear = Vector2(1.0f, 0.0f);       // x gains y
    sheared.mShearOrigin = Vector2(0.0f, 0.5f);  // about y = 0.5
    LightSpotTextureTransform turned;
    // The angle is in degrees. Turning about (0.5, 0.5) leaves that point in place: (1 - y, x)
    // gives (0.5, 0.5) again.
    turned.mRotate = 90.0f;
    turned.mRotateOrigin = Vector2(0.5f, 0.5f);
    const TransformCase cases[] = {
        {"identity", LightSpotTextureTransform(), {1, 0, 0, 1}, {0, 0}},
        {"scale and translate", scaled, {2, 0, 0, 3}, {0.5f, -0.5f}},
        // (x, y) -> (x + (y - 0.5), y): offset (-0.5, 0).
        {"shear about an origin", sheared, {1, 0, 1, 1}, {-0.5f, 0.0f}},
        // (x, y) -> (0.5 - (y - 0.5), 0.5 + (x - 0.5)) = (1 - y, x).
        {"quarter turn about the centre", turned, {0, 1, -1, 0}, {1.0f, 0.0f}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        float matrix[4];
        float offset[2];
        c.mTransform.Compose(matrix, offset);
        // Compared with a tolerance, since the cosine of a quarter turn does not come out as
        // exactly 0 in floating point.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.mMatrix[i], matrix[i], 1e-6f) << i;
        EXPECT_NEAR(c.mOffset[0], offset[0], 1e-6f);
        EXPECT_NEAR(c.mOffset[1], offset[1], 1e-6f);
    }
}

// Directional kinds stand far back against their direction; a kind out of
// range stands at the origin.
TEST(LightInstanceTest, WorldPositionDependsOnTheKind) {
    // The node is not rotated, so its forward is +z and a directional light stands 1000 units
    // behind it: 3 - 1000 = -997 in z, with x and y unchanged. The valid kinds run from 0 to 10,
    // so 11 and -1 lie just outside on either side.
    Ptr<Node> node = Node::Create();
    node->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    const struct {
        int32_t mType;
        Vector3 mPosition;
    } cases[] = {
        {eLightType_Directional, Vector3(1.0f, 2.0f, -997.0f)},
        {eLightType_DirectionalShadows, Vector3(1.0f, 2.0f, -997.0f)},
        {eLightType_DirectionalSceneShadows, Vector3(1.0f, 2.0f, -997.0f)},
        {eLightType_Point, Vector3(1.0f, 2.0f, 3.0f)},
        {eLightType_GoboColor, Vector3(1.0f, 2.0f, 3.0f)},
        {eLightType_LightmapSpecular, Vector3(1.0f, 2.0f, 3.0f)},
        {11, Vector3(0.0f, 0.0f, 0.0f)},
        {-1, Vector3(0.0f, 0.0f, 0.0f)},
    };
    // One light stays on the node and only its kind changes, so the position has to follow the
    // kind without the node moving or being set again.
    LightInstance light;
    light.SetNode(node.Get());
    for (const auto& c : cases) {
        light.SetLightType(LightType(c.mType));
        EXPECT_EQ(c.mPosition, light.GetWorldPosition()) << c.mType;
    }
}

class LightKeysTest : public LightTestFixture {
public:
    // Public because the case tables call it from lambdas through a LightKeysTest reference, and a
    // test class derived from the fixture may not reach a protected member that way. The value is
    // stored under the type the caller passes, which is why callers spell out int32_t(4) or
    // LightType(11).
    void SetKey(const char* key, auto value) {
        mProperties.SetKeyValue(Symbol(key), value);
        // Run at once so that the checks after a SetKey call already see the light's reaction to
        // the new value.
        PropertySet::ProcessPendingCallbacks();
    }

protected:
    // Handles need their registry.
    void SetUp() override {
        // The scene fixture comes first, then the registry, then the null record that needs it.
        LightTestFixture::SetUp();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
    }
    void TearDown() override {
        // Lights are unbound while both they and the property set are still whole, before the base
        // fixture tears down and the keys go. The loop covers lights that were never bound as
        // well, such as the candle in the groups test.
        for (const std::unique_ptr<LightInstance>& light : mLights)
            light->UnbindKeys();
        LightTestFixture::TearDown();
        // The set is a member and outlives this method, so its keys are cleared by hand while the
        // registry is still up; one of them may hold a texture handle.
        mProperties.ClearKeys(true);
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    PropertySet mProperties;
};

// Each key stores its value; what the groups hear: nothing, a change that
// does not touch what they collect (instances gather again), or one that
// does (the scene's lighting is invalidated too).
TEST_F(LightKeysTest, EachKeyStoresAndNotifiesAtItsLevel) {
    // The levels build on each other: eChange means that the instance wants to gather again,
    // eCollectChange means that and an invalidated scene, and eNothing means neither.
    enum Heard { eNothing, eChange, eCollectChange };
    struct KeyCase {
        const char* mpName;
        std::function<void(LightKeysTest&)> mSet;
        std::function<bool(const LightInstance&)> mStored;
        Heard mHeard;
    };
    // Equals the dark colour that a new light already has, which is why writing it must pass
    // unheard.
    const Color dark(0.0f, 0.0f, 0.0f, 1.0f);
    // The cases run in order on one light and their effects stay. The equal dark colour must
    // therefore come before the new one, and the cases after "turned off" show that an unlit light
    // still reports its changes. Stored values may differ from the written ones: cascades 0 is
    // kept as 1, 12 as 10, and a wrap of -2 as -0.999999.
    const KeyCase cases[] = {
        {"an equal dark colour", [&](LightKeysTest& t) { t.SetKey("Light Color Dark", dark); },
         [&](const LightInstance& l) { return l.GetDarkColor() == dark; }, eNothing},
        {"a new dark colour", [](LightKeysTest& t) { t.SetKey("Light Color Dark", Color(0.5f, 0.0f, 0.0f, 1.0f)); },
         [](const LightInstance& l) { return l.GetDarkColor().r == 0.5f; }, eChange},
        {"colour", [](LightKeysTest& t) { t.SetKey("Light Color", Color(0.25f, 0.5f, 1.0f, 1.0f)); },
         [](const LightInstance& l) { return l.GetColor().g == 0.5f; }, eChange},
        {"max distance", [](LightKeysTest& t) { t.SetKey("Light Max Distance", 7.0f); },
         [](const LightInstance& l) { return l.GetMaxDistance() == 7.0f; }, eChange},
        {"key light", [](LightKeysTest& t) { t.SetKey("Light Key Light", true); },
         [](const LightInstance& l) { return l.IsKeyLight(); }, eChange},
        {"toon priority", [](LightKeysTest& t) { t.SetKey("Light Toon Priority", 3.0f); },
         [](const LightInstance& l) { return l.GetToonPriority() == 3.0f; }, eChange},
        {"wrap -2 stops at -0.999999", [](LightKeysTest& t) { t.SetKey("Light Wrap Around", -2.0f); },
         [](const LightInstance& l) { return l.GetWrapAround() == -0.999999f; }, eChange},
        {"wrap 0.5", [](LightKeysTest& t) { t.SetKey("Light Wrap Around", 0.5f); },
         [](const LightInstance& l) { return l.GetWrapAround() == 0.5f; }, eChange},
        {"turned off", [](LightKeysTest& t) { t.SetKey("Light Turned On", false); },
         [](const LightInstance& l) { return !l.IsTurnedOn(); }, eCollectChange},
        {"type", [](LightKeysTest& t) { t.SetKey("Light Type", LightType(eLightType_PointSimple)); },
         [](const LightInstance& l) { return l.GetLightType() == eLightType_PointSimple; }, eCollectChange},
        {"cascades 0", [](LightKeysTest& t) { t.SetKey("Light Shadow Cascades", int32_t(0)); },
         [](const LightInstance& l) { return l.GetShadowCascades() == 1; }, eNothing},
        {"cascades 12", [](LightKeysTest& t) { t.SetKey("Light Shadow Cascades", int32_t(12)); },
         [](const LightInstance& l) { return l.GetShadowCascades() == 10; }, eNothing},
        {"shadow bias", [](LightKeysTest& t) { t.SetKey("Light Shadow Bias", 0.75f); },
         [](const LightInstance& l) { return l.GetShadowBias() == 0.75f; }, eNothing},
        {"shadow max distance", [](LightKeysTest& t) { t.SetKey("Light Shadow Max Distance", 40.0f); },
         [](const LightInstance& l) { return l.GetShadowMaxDistance() == 40.0f; }, eNothing},
        {"spot alpha", [](LightKeysTest& t) { t.SetKey("Light Spot Alpha", 0.5f); },
         [](const LightInstance& l) { return l.GetSpotAlpha() == 0.5f; }, eNothing},
        {"spot alpha mode", [](LightKeysTest& t) { t.SetKey("Light Spot Alpha Mode", BlendMode(eBlendMode_Add)); },
         [](const LightInstance& l) { return l.GetSpotAlphaMode() == 5; }, eNothing},
        {"spot texture rotate", [](LightKeysTest& t) { t.SetKey("Light Spot Texture Rotate", 30.0f); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mRotate == 30.0f; }, eNothing},
        {"spot texture shear origin",
         [](LightKeysTest& t) { t.SetKey("Light Spot Texture Shear Origin", Vector2(1.0f, 1.0f)); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mShearOrigin == Vector2(1.0f, 1.0f); },
         eNothing},
        {"render layer", [](LightKeysTest& t) { t.SetKey("Light Render Layer", int32_t(4)); },
         [](const LightInstance& l) { return l.GetRenderLayer() == 4; }, eNothing},
        {"dynamic on lightmap", [](LightKeysTest& t) { t.SetKey("Dynamic on LightMap", true); },
         [](const LightInstance& l) { return l.IsDynamicOnLightMap(); }, eChange},
        {"static", [](LightKeysTest& t) { t.SetKey("Light Static", true); },
         [](const LightInstance& l) { return l.IsStatic(); }, eChange},
        {"spot texture", [](LightKeysTest& t) { t.SetKey("Light Spot Texture", Handle<K3Texture>(Symbol("gobo.d3dtx"))); },
         [](const LightInstance& l) { return l.GetSpotTexture().GetObjectName() == Symbol("gobo.d3dtx"); }, eNothing},
        {"spot texture translate", [](LightKeysTest& t) { t.SetKey("Light Spot Texture Translate", Vector2(2.0f, 3.0f)); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mTranslate == Vector2(2.0f, 3.0f); }, eNothing},
        {"spot texture scale", [](LightKeysTest& t) { t.SetKey("Light Spot Texture Scale", Vector2(4.0f, 5.0f)); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mScale == Vector2(4.0f, 5.0f); }, eNothing},
        {"spot texture shear", [](LightKeysTest& t) { t.SetKey("Light Spot Texture Shear", Vector2(0.5f, 0.25f)); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mShear == Vector2(0.5f, 0.25f); }, eNothing},
        {"spot texture rotate origin",
         [](LightKeysTest& t) { t.SetKey("Light Spot Texture Rotate Origin", Vector2(0.5f, 0.5f)); },
         [](const LightInstance& l) { return l.GetSpotTextureTransform().mRotateOrigin == Vector2(0.5f, 0.5f); },
         eNothing},
    };
    // Float keys: the key, the stored value's reader, what the groups hear.
    const struct {
        const char* mpKey;
        // A pointer to the getter lets one loop read every float key's value, both before and
        // after the write.
        float (LightInstance::*mGet)() const;
        Heard mHeard;
    } floatKeys[] = {
        {"Light Intensity", &LightInstance::GetIntensity, eChange},
        {"Light Intensity Diffuse", &LightInstance::GetDiffuseIntensity, eChange},
        {"Light Intensity Specular", &LightInstance::GetSpecularIntensity, eChange},
        {"Light Min Distance", &LightInstance::GetMinDistance, eChange},
        {"Light Dimmer", &LightInstance::GetDimmer, eChange},
        {"Light Color Correction", &LightInstance::GetColorCorrection, eChange},
        {"Light Toon Opacity", &LightInstance::GetToonOpacity, eChange},
        {"Light Spot Inner Radius", &LightInstance::GetSpotInnerRadius, eChange},
        {"Light Spot Outer Radius", &LightInstance::GetSpotOuterRadius, eChange},
        {"Light Ambient Occlusion", &LightInstance::GetAmbientOcclusion, eChange},
        {"Light Rim Intensity", &LightInstance::GetRimIntensity, eChange},
        {"Light Rim Wrap Around", &LightInstance::GetRimWrapAround, eChange},
        {"Light Rim Occlusion", &LightInstance::GetRimOcclusion, eChange},
        {"Light Shadow Distance Falloff", &LightInstance::GetShadowDistanceFalloff, eNothing},
    };
    LightInstance& light = MakeLight("lamp");
    light.BindKeys(mProperties);
    LightGroupInstance& instance = MakeInstance();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Clears what earlier cases, or the binding, left behind, so that NeedsGather and the
        // invalidation count answer for this key alone.
        instance.MarkGathered();
        mScene.mInvalidations = 0;
        c.mSet(*this);
        EXPECT_TRUE(c.mStored(light));
        // Each level is checked in both directions: a key that should be silent fails if it causes
        // a gather, and an eChange key fails if it also invalidates the scene.
        EXPECT_EQ(c.mHeard != eNothing, instance.NeedsGather());
        EXPECT_EQ(c.mHeard == eCollectChange, mScene.mInvalidations > 0);
    }
    for (const auto& c : floatKeys) {
        SCOPED_TRACE(c.mpKey);
        for (const float value : {0.375f, 0.375f}) {   // the second time is equal
            // Taken before the write, so the expectation follows the light's actual state: the
            // first pass normally brings a new value and the second an equal one, which must stay
            // silent. Exact comparison works because 0.375 is 3/8 and has an exact float.
            const bool bNew = (light.*c.mGet)() != value;
            instance.MarkGathered();
            mScene.mInvalidations = 0;
            SetKey(c.mpKey, value);
            EXPECT_EQ(value, (light.*c.mGet)());
            EXPECT_EQ(bNew && c.mHeard != eNothing, instance.NeedsGather());
            // No float key in this table touches what the groups collect, so the scene stays valid
            // even when the value is new.
            EXPECT_EQ(0, mScene.mInvalidations);
        }
    }
}

// intensity x (dark + dimmer x (colour - dark)), the colour correction as alpha.
TEST_F(LightKeysTest, EffectiveColourBlendsDarkToFullByTheDimmer) {
    // For the third row red is 2 x (0.1 + 0.5 x 0.9) = 1.1, green 2 x (0.2 + 0.5 x 0.3) = 0.7 and
    // blue 2 x (0 + 0.5 x 0.5) = 0.5. The dimmer is not clamped on either side: at -1 red is 2 x
    // (0.1 - 0.9) = -1.6, so users of this colour can meet negative parts.
    const struct {
        float mDimmer;
        float mCorrection;
        Color mEffective;
    } cases[] = {
        {0.0f, 0.0f, Color(0.2f, 0.4f, 0.0f, 0.0f)},
        {1.0f, 0.0f, Color(2.0f, 1.0f, 1.0f, 0.0f)},
        {0.5f, 0.25f, Color(1.1f, 0.7f, 0.5f, 0.25f)},
        {2.0f, 0.0f, Color(3.8f, 1.6f, 2.0f, 0.0f)},     // beyond 1 extrapolates
        {-1.0f, 0.0f, Color(-1.6f, -0.2f, -1.0f, 0.0f)},
    };
    LightInstance& light = MakeLight("lamp");
    light.BindKeys(mProperties);
    SetKey("Light Color", Color(1.0f, 0.5f, 0.5f, 1.0f));
    SetKey("Light Color Dark", Color(0.1f, 0.2f, 0.0f, 1.0f));
    SetKey("Light Intensity", 2.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDimmer);
        SetKey("Light Dimmer", c.mDimmer);
        SetKey("Light Color Correction", c.mCorrection);
        const Color& effective = light.GetEffectiveColor();
        EXPECT_NEAR(c.mEffective.r, effective.r, 1e-5f);
        EXPECT_NEAR(c.mEffective.g, effective.g, 1e-5f);
        EXPECT_NEAR(c.mEffective.b, effective.b, 1e-5f);
        // The correction is passed on as it is, not multiplied by the intensity of 2 and not mixed
        // with the colours' own alpha of 1, so it can be compared exactly.
        EXPECT_EQ(c.mEffective.a, effective.a);
    }
}

// A new set leaves every old group and is appended to every new one.
TEST_F(LightKeysTest, NewGroupsReAddTheLightAtTheEnd) {
    // The lamp joins first, so group A starts as lamp, candle. The order matters beyond this test:
    // a group takes its last shadow light and, between equally near local ambients, the first.
    LightInstance& lamp = MakeLight("lamp", {"A"});
    LightInstance& candle = MakeLight("candle", {"A"});
    lamp.BindKeys(mProperties);
    Set<Symbol> groups;
    groups.insert(Symbol("A"));
    // The same single group again, yet the lamp leaves it and is appended once more, which moves
    // it behind the candle.
    SetKey("Light Groups", groups);
    ASSERT_NE(mScene.Find("A"), nullptr);
    EXPECT_EQ(mScene.Find("A")->GetLights(), (std::vector<LightInstance*>{&candle, &lamp}));
    // A group does not exist until a light names it, so the lookup gives null here and finds B
    // only after the next write.
    EXPECT_EQ(mScene.Find("B"), nullptr);
    groups.insert(Symbol("B"));
    mScene.mInvalidations = 0;
    SetKey("Light Groups", groups);
    EXPECT_EQ(mScene.Find("A")->GetLights(), (std::vector<LightInstance*>{&candle, &lamp}));
    ASSERT_NE(mScene.Find("B"), nullptr);
    EXPECT_EQ(mScene.Find("B")->GetLights(), std::vector<LightInstance*>{&lamp});
    EXPECT_GT(mScene.mInvalidations, 0);
    // Leaving the scene takes it out of both.
    lamp.AttachToScene(nullptr);
    EXPECT_EQ(mScene.Find("A")->GetLights(), std::vector<LightInstance*>{&candle});
    // The group itself stays in the scene when its last light leaves; only its list is empty.
    EXPECT_TRUE(mScene.Find("B")->GetLights().empty());
}

// The module set holds the kind and the spot alpha mode as their described
// values, and a bound light takes them from there.
TEST_F(LightKeysTest, ModuleSetHoldsTypedKindAndSpotAlphaMode) {
    // Shared by the built set and the one read back. A failed ASSERT inside leaves only this
    // lambda, so the test goes on after it.
    const auto expectTypedKeys = [](PropertySet& set) {
        const LightType* const type = set.FindKeyValueAs<LightType>(Symbol("Light Type"), 0);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(eLightType_Point, *type);
        const BlendMode* const alphaMode = set.FindKeyValueAs<BlendMode>(Symbol("Light Spot Alpha Mode"), 0);
        ASSERT_NE(alphaMode, nullptr);
        EXPECT_EQ(eBlendMode_Alpha, alphaMode->mVal);
        // A lookup has to name the stored type: the kind is found as a LightType and not as a
        // plain integer, so code asking for an int32_t gets null.
        EXPECT_EQ(set.FindKeyValueAs<int32_t>(Symbol("Light Type"), 0), nullptr);
    };
    LightInstance::BuildModuleProperties(mProperties);
    expectTypedKeys(mProperties);

    // Stored and read back under their own types.
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(mProperties);
    ASSERT_FALSE(file.empty());
    PropertySet read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, read));
    expectTypedKeys(read);
    read.ClearKeys(true);

    LightInstance& light = MakeLight("lamp");
    // Starts as a different kind, so finding a point light after the binding shows that the value
    // came from the set.
    light.SetLightType(eLightType_Directional);
    light.BindKeys(mProperties);
    EXPECT_EQ(eLightType_Point, light.GetLightType());
    EXPECT_EQ(eBlendMode_Alpha, light.GetSpotAlphaMode());
}

// A kind outside the enumeration stays in its groups but is never collected.
TEST_F(LightKeysTest, TypeElevenIsIgnored) {
    LightInstance& light = MakeLight("odd");
    light.BindKeys(mProperties);
    // The last valid kind is 10, so this is the first value past the enumeration.
    SetKey("Light Type", LightType(11));
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), light.GetWorldPosition());
    LightCollection collection;
    // The light stands at the centre of a sphere of radius 100, so distance cannot be why it is
    // missing from the collection.
    mScene.Find("default")->CollectLightCandidates(Vector3(0.0f, 0.0f, 0.0f), 100.0f, nullptr, false, collection);
    EXPECT_TRUE(collection.mCandidates.empty() && collection.mDirectional.empty() && collection.mSimple.empty());
    EXPECT_EQ(collection.mpLocalAmbient, nullptr);
    EXPECT_EQ(collection.mpShadowLight, nullptr);
    EXPECT_FALSE(mScene.Find("default")->HasLocalLights());
}

// With "Gamma Correct" both colours go to linear (power 2.2) before they
// blend; a setting change reaches the light as a level-3 notification.
TEST_F(LightKeysTest, GammaCorrectionLinearisesTheColours) {
    LightInstance& light = MakeLight("lamp");
    light.BindKeys(mProperties);
    SetKey("Light Color", Color(0.5f, 0.25f, 0.2f, 1.0f));
    // The preference is shared by the whole process, so the old value is kept and put back before
    // any check runs.
    const bool bGamma = RenderDevice::GetRenderPrefs().mbGammaCorrect;
    RenderDevice::GetRenderPrefs().mbGammaCorrect = true;
    light.NotifyChanged(3);
    // Putting the preference back does not change the light by itself: it keeps the colour worked
    // out at the last notification, so the linear values can still be checked below.
    RenderDevice::GetRenderPrefs().mbGammaCorrect = bGamma;
    // 0.5 ** 2.2, 0.25 ** 2.2, 0.2 ** 2.2 (Python).
    EXPECT_NEAR(0.2176376f, light.GetEffectiveColor().r, 1e-6f);
    EXPECT_NEAR(0.0473661f, light.GetEffectiveColor().g, 1e-6f);
    EXPECT_NEAR(0.0289912f, light.GetEffectiveColor().b, 1e-6f);
    light.NotifyChanged(3);
    // The second notification works the colour out again under the restored setting. Getting 0.5
    // back also shows that the stored colour was never overwritten with its linear form.
    EXPECT_EQ(0.5f, light.GetEffectiveColor().r);
}

// A value type of one enumeration member named for tools; its text
// operation reads the names LightTypeFromString takes, not the shown ones.
TEST(LightTypeTest, DescriptionNamesEveryKindAndReadsText) {
    MetaClassDescription* const description = GetMetaClassDescription<LightType>();
    ASSERT_NE(nullptr, description);
    EXPECT_STREQ("class LightType", description->mpTypeInfoName);
    EXPECT_TRUE(IsValueType(description));
    const MetaMemberDescription* const member = description->mpFirstMember;
    ASSERT_NE(nullptr, member);
    EXPECT_STREQ("mLightType", member->mpName);
    EXPECT_EQ(nullptr, member->mpNextMember);
    std::map<int32_t, std::string> names;
    // The names form a linked list; gathering them in a map keyed by value makes the check
    // independent of their order.
    for (const MetaEnumDescription* name = member->GetEnumDescriptions(); name; name = name->mpNext)
        names[name->mEnumIntValue] = name->mpEnumName;
    const std::map<int32_t, std::string> expected = {
        {0, "Directional"},           {1, "Point Light"},         {2, "Local Ambient Light"},
        {3, "Directional shadows"},   {4, "Point shadows"},       {5, "Gobo Shadows"},
        {6, "Gobo Color"},            {7, "Point Light Simple"},  {8, "Local Ambient Falloff"},
        {9, "Directional scene shadows"}, {10, "Lightmap Specular"},
    };
    // Comparing whole maps catches an extra kind as well as a missing or renamed one.
    EXPECT_EQ(expected, names);

    // Kind 4 is displayed as "Point shadows" but read as "point casting shadows", so the displayed
    // name fails and leaves the type at 99.
    const struct {
        const char* mpText;
        int32_t mResult;
        int32_t mType;
    } cases[] = {{"point casting shadows", eMetaOp_Succeed, 4}, {"Point shadows", eMetaOp_Fail, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        LightType type(99);
        String text(c.mpText);
        EXPECT_EQ(c.mResult, PerformMetaOperation(&type, description, nullptr, eMetaOpFromString, nullptr, &text));
        EXPECT_EQ(c.mType, type.mLightType);
    }
}

TEST(LightTypeTest, NamesConvertIgnoringCase) {
    // Only kinds 3 and 4 have a spelling that differs from their displayed name. The whole text
    // must match apart from case: the shortened "Point", a trailing space and empty text are all
    // refused.
    const struct {
        const char* mpText;
        int32_t mType;   // -1: refused
    } cases[] = {
        {"Directional", 0},
        {"point light", 1},
        {"LOCAL AMBIENT LIGHT", 2},
        {"Directional casting shadows", 3},
        {"Point casting shadows", 4},
        {"gobo Shadows", 5},
        {"Gobo Color", 6},
        {"Point Light Simple", 7},
        {"Local Ambient Falloff", 8},
        {"Directional scene shadows", 9},
        {"Lightmap Specular", 10},
        {"Directional shadows", -1},   // the display name is not a spelling it reads
        {"Point", -1},
        {"Point Light ", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        // 99 is no kind, so after a refusal it shows that the output was left untouched.
        LightType type = LightType(99);
        EXPECT_EQ(c.mType >= 0, LightTypeFromString(String(c.mpText), type));
        EXPECT_EQ(c.mType >= 0 ? c.mType : 99, int32_t(type));
    }
}

} // namespace
