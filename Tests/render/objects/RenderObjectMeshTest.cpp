// The mesh render object on an agent's property set: the module's keys and
// defaults, every setter delivered once at attach, the clamps and dirty bits
// of a key change, the two binding forms, and no callback left behind.

#include "MeshObjectFixture.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

using Mesh = RenderObject_Mesh;

// Gives these tests a suite name of their own while the attach, key and property set helpers all
// come from the shared fixture. A new fixture object is built for each test.
class MeshObject : public MeshObjectFixture {};

TEST_F(MeshObject, ModuleSetInheritsTheChoreRecorderSet) {
    PropertySet* const module = Handle<PropertySet>(Symbol(Mesh::kModuleSetName)).Get();
    ASSERT_NE(module, nullptr);
    // The first link is checked on the module's set itself; the next line checks that the agent's
    // set has the module's set among its parents. Together they form the chain through which the
    // agent sees the module's default values.
    EXPECT_TRUE(module->IsMyParent(Handle<PropertySet>(Symbol(Mesh::kModuleParentName)), false));
    EXPECT_TRUE(Props()->IsMyParent(Handle<PropertySet>(Symbol(Mesh::kModuleSetName)), true));
}

// Right after attach every bound field holds its key's value, not the
// constructor's (where the two differ).
TEST_F(MeshObject, AttachDeliversEveryKeyValueOnce) {
    // Written before the attach so that visibility and layer differ from what the constructor
    // leaves. Nothing changes these keys afterwards, so the values can reach the mesh only through
    // the delivery at attach.
    Props()->SetKeyBool(Symbol("Runtime: Visible"), false);
    Props()->SetKeyValue(Symbol("Render Layer"), int32_t(3));
    // Never attached, so it keeps the constructor's values and serves as the other side of the
    // comparison below.
    const Mesh fresh;
    Mesh& mesh = Attach();
    EXPECT_EQ(mesh.GetName(), Symbol("skiff"));
    const struct {
        const char* mName;
        std::function<std::string(const Mesh&)> mRead;
        std::string mKeyValue;
        // True where the constructor's value differs from the key's. Only those rows prove that a
        // delivery took place; for the constant alpha and shadow rows both values are the same, so
        // they show just the final state.
        bool mbConstructorDiffers;
    } rows[] = {
        {"constant alpha", [](const Mesh& m) { return std::to_string(m.GetConstantAlpha()); }, "-1.000000", false},
        {"fog far", [](const Mesh& m) { return std::to_string(m.GetFogFarPlane()); }, "20.000000", true},
        {"fog near", [](const Mesh& m) { return std::to_string(m.GetFogNearPlane()); }, "1.000000", true},
        {"light-environment node", [](const Mesh& m) { return m.GetLightEnvNodeName() == Symbol("Head") ? "Head" : "?"; },
         "Head", true},
        {"visible", [](const Mesh& m) { return m.IsVisible() ? "yes" : "no"; }, "no", true},
        {"layer", [](const Mesh& m) { return std::to_string(m.GetRenderLayer()); }, "3", true},
        {"receives shadows", [](const Mesh& m) { return m.ReceivesShadows() ? "yes" : "no"; }, "yes", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.mRead(mesh), row.mKeyValue) << row.mName;
        if (row.mbConstructorDiffers) {
            EXPECT_NE(row.mRead(fresh), row.mKeyValue) << row.mName << " is the constructor's value too";
        }
    }
    // Delivered again, the same values change nothing.
    mesh.ClearAllRenderDirty();
    // Runs the mesh's callbacks again with unchanged values. The dirty bits were cleared just
    // before, so a setter that raised its bit without comparing first would show up as a non-zero
    // mask.
    Props()->CallAllCallbacks(&mesh);
    EXPECT_EQ(mesh.GetRenderDirty(), 0u);
}

// The agent's placement at attach, a quarter turn about +Y at (1, 2, 3):
// the world matrix takes the local point (1, 0, 0) to (1, 2, 2), and the
// inverse brings it back.
TEST_F(MeshObject, AttachTakesTheAgentsPlacement) {
    // The sine and cosine of 45 degrees, half of the quarter turn, used as the quaternion's y and
    // w.
    const float half = std::sqrt(0.5f);
    Mesh& mesh = Attach(Transform(Quaternion(0.0f, half, 0.0f, half), Vector3(1.0f, 2.0f, 3.0f)));
    // Written out by hand so that the check does not depend on the engine's own transform helpers.
    // The translation sits in row 3 and is added once, as for a point.
    const auto apply = [](const Matrix4& m, const Vector3& p) {
        // Row vectors: p' = p M.
        return Vector3(p.x * m.At(0, 0) + p.y * m.At(1, 0) + p.z * m.At(2, 0) + m.At(3, 0),
                       p.x * m.At(0, 1) + p.y * m.At(1, 1) + p.z * m.At(2, 1) + m.At(3, 1),
                       p.x * m.At(0, 2) + p.y * m.At(1, 2) + p.z * m.At(2, 2) + m.At(3, 2));
    };
    // The quarter turn takes (1, 0, 0) to (0, 0, -1), and adding the position (1, 2, 3) gives (1,
    // 2, 2).
    const Vector3 world = apply(mesh.GetWorldMatrix(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(world.x, 1.0f, 1e-5f);
    EXPECT_NEAR(world.y, 2.0f, 1e-5f);
    EXPECT_NEAR(world.z, 2.0f, 1e-5f);
    // Feeds the computed point through the inverse, so the two matrices have to agree with each
    // other: taking off (1, 2, 3) leaves (0, 0, -1), and the turn back gives (1, 0, 0). The
    // tolerance absorbs the rounding in the square root.
    const Vector3 back = apply(mesh.GetInverseWorldMatrix(), world);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
}

// Each row sets one key on the agent and reads what it left: the stored
// value after its clamp and the dirty bits raised (none for an equal value).
TEST_F(MeshObject, KeyChangesClampAndRaiseTheirDirtyBits) {
    Mesh& mesh = Attach();
    const auto text = [](float value) { return std::to_string(value); };
    // The rows build on one another, so their order matters. Alpha 1 leaves the override on but
    // inactive, and the multiplier 0.5 then makes the product 0.5, which lies inside [0, 1). The
    // global scale of -2 is still in force when the axis scale's z becomes 3, which gives an
    // effective z of -2 * 3 = -6 and a largest scale of 6, since that one is taken by magnitude.
    const struct {
        const char* mName;
        std::function<void()> mSet;
        // The exact mask, not a minimum: a setter that raises one bit too many fails its row as
        // well.
        uint32_t mDirty;
        // Reads back the value the key left. Rows that check nothing but the dirty bits return an
        // empty string and expect one.
        std::function<std::string()> mRead;
        std::string mExpected;
    } rows[] = {
        {"constant alpha -5 is stored as -1 (unchanged)", [&] { SetKey("Render Constant Alpha", -5.0f); }, 0,
         [&] { return text(mesh.GetConstantAlpha()) + (mesh.HasConstantAlpha() ? " on" : " off"); }, "-1.000000 off"},
        {"constant alpha 0 turns the override on", [&] { SetKey("Render Constant Alpha", 0.0f); }, 0x11,
         [&] { return std::string(mesh.HasConstantAlpha() ? "on" : "off") + (mesh.IsAlphaOverrideActive() ? "+" : "-"); },
         "on+"},
        {"constant alpha 1 is outside [0, 1)", [&] { SetKey("Render Constant Alpha", 1.0f); }, 0x11,
         [&] { return std::string(mesh.HasConstantAlpha() ? "on" : "off") + (mesh.IsAlphaOverrideActive() ? "+" : "-"); },
         "on-"},
        {"multiply 0.5 brings it inside", [&] { SetKey("Render Constant Alpha Multiply", 0.5f); }, 0x11,
         [&] { return std::string(mesh.IsAlphaOverrideActive() ? "+" : "-"); }, "+"},
        {"global scale -2", [&] { SetKey("Render Global Scale", -2.0f); }, 0x11,
         [&] { return text(mesh.GetMaxScale()) + (mesh.IsScaleAboveOne() ? " above" : " within"); }, "2.000000 above"},
        {"global scale -2 again", [&] { SetKey("Render Global Scale", -2.0f); }, 0, [&] { return text(mesh.GetMaxScale()); },
         "2.000000"},
        {"axis scale within 1e-8 squared", [&] { SetKey("Render Axis Scale", Vector3(1.0f, 1.0f, 1.00001f)); }, 0,
         [&] { return text(mesh.GetAxisScale().z); }, "1.000000"},
        {"axis scale z 3", [&] { SetKey("Render Axis Scale", Vector3(1.0f, 1.0f, 3.0f)); }, 0x11,
         [&] { return text(mesh.GetEffectiveScale().z) + " " + text(mesh.GetMaxScale()); }, "-6.000000 6.000000"},
        {"fog far 20 again", [&] { SetKey("Fog Mesh Far Plane", 20.0f); }, 0, [&] { return text(mesh.GetFogFarPlane()); },
         "20.000000"},
        {"fog far 35", [&] { SetKey("Fog Mesh Far Plane", 35.0f); }, 0x1, [&] { return text(mesh.GetFogFarPlane()); },
         "35.000000"},
        {"fog colour", [&] { SetKey("Fog Mesh Color", Color(1.0f, 1.0f, 1.0f, 0.5f)); }, 0x1,
         [&] { return text(mesh.GetFogColor().a); }, "0.500000"},
        {"sorted alpha reference", [&] { SetKey("Render Sorted Alpha Ref", 0.25f); }, 0x12, [] { return std::string(); },
         ""},
        {"depth function", [&] { SetKey("Render Depth Test Function", ZTestFunction{5}); }, 0x10,
         [&] { return std::to_string(mesh.GetDepthTestFunction()); }, "5"},
        {"mask write", [&] {
             // The key holds the wrapper struct rather than the bare enum, so the mode is put in
             // through mVal.
             EnumRenderMaskWrite mode;
             mode.mVal = EnumRenderMaskWrite::eRenderMaskWrite_Set;
             SetKey("Render Mask Write", mode);
         }, 0x10, [] { return std::string(); }, ""},
        {"receive shadows off", [&] { SetKey("Receive Shadows", false); }, 0x8,
         [&] { return std::string(mesh.ReceivesShadows() ? "yes" : "no"); }, "no"},
        {"light environment", [&] { SetKey("Render LightEnv Enable", true); }, 0x88, [] { return std::string(); }, ""},
        {"emission alpha only", [&] { SetKey("Render Emission Color", Color(0.0f, 0.0f, 0.0f, 1.0f)); }, 0,
         [] { return std::string(); }, ""},
        {"emission red", [&] { SetKey("Render Emission Color", Color(1.0f, 0.0f, 0.0f, 1.0f)); }, 0x8,
         [] { return std::string(); }, ""},
        {"static", [&] { SetKey("Render Static", true); }, 0,
         [&] { return std::string(mesh.GetCategoryFlags() & RenderObjectInterface::kCategory_Static ? "static" : "-"); },
         "static"},
        {"shared skeleton", [&] { SetKey("Render Share Skeleton With Agent", String("captain")); }, 0,
         [&] { return std::string(mesh.GetSharedSkeletonAgentName() == Symbol("captain") ? "captain" : "?"); }, "captain"},
        {"hidden", [&] { SetKey("Runtime: Visible", false); }, 0, [&] { return std::string(mesh.IsVisible() ? "shown" : "hidden"); },
         "hidden"},
    };
    // An ignored change must leave the stored value alone too. The axis scale's z of 1.00001 is
    // off by 1e-5, whose square, 1e-10, is under the 1e-8 limit; had it been stored, the text
    // would read 1.000010 and not 1.000000.
    for (const auto& row : rows) {
        // Without this the bits of earlier rows would still be set, and the rows that expect 0
        // would fail.
        mesh.ClearAllRenderDirty();
        row.mSet();
        // The setter must already have run when SetKey returns, as nothing here flushes pending
        // callbacks between the two.
        EXPECT_EQ(mesh.GetRenderDirty(), row.mDirty) << row.mName;
        EXPECT_EQ(row.mRead(), row.mExpected) << row.mName;
    }
}

// The handles are kept; a different one (or list) asks for the instances
// to be built again, the same one does not. The description collects them.
TEST_F(MeshObject, MeshHandlesClearThePreparedStateOnlyWhenTheyChange) {
    Mesh& mesh = Attach();
    const RenderObjectFrameContext context;
    // Made from a name alone. Neither this mesh nor the sail has to load, because the setters
    // compare handles and not mesh contents.
    const Handle<D3DMesh> hull(Symbol("hull.d3dmesh"));
    DCArray<Handle<D3DMesh>> sails;
    sails.PushBack(Handle<D3DMesh>(Symbol("sail.d3dmesh")));
    const struct {
        const char* mName;
        std::function<void()> mSet;
        // What IsPreparedToDraw must say after the key is set: false when the setter saw a
        // different handle or list, true when it saw an equal one.
        bool mbPrepared;
    } rows[] = {
        {"a mesh", [&] { SetKey("D3D Mesh", hull); }, false},
        {"the same mesh", [&] { SetKey("D3D Mesh", hull); }, true},
        {"a list", [&] { SetKey("D3D Mesh List", sails); }, false},
        {"an equal list", [&] { SetKey("D3D Mesh List", sails); }, true},
        {"no mesh", [&] { SetKey("D3D Mesh", Handle<D3DMesh>()); }, false},
    };
    // Each row is compared with what the rows before it left. The second hull row counts as the
    // same mesh only because the first one stored it, and the empty handle at the end counts as a
    // change because the hull is still held.
    for (const auto& row : rows) {
        // Prepared afresh for every row; otherwise the false left by a changed mesh would carry
        // over into the row that sets the same mesh and expects true.
        mesh.PrepareToDraw(context);
        row.mSet();
        EXPECT_EQ(mesh.IsPreparedToDraw(), row.mbPrepared) << row.mName;
    }
    // The single mesh and the list are kept apart: clearing the first leaves the sail in the
    // second.
    EXPECT_EQ(mesh.GetMesh(), Handle<D3DMesh>());
    // Guards the index on the next line.
    ASSERT_EQ(mesh.GetMeshList().GetSize(), 1);
    EXPECT_EQ(mesh.GetMeshList()[0].GetObjectName(), Symbol("sail.d3dmesh"));

    // The description collects the meshes of the object's instances, which
    // exist for loaded meshes only: none of these loads, so none is added
    // (MeshInstances.CollectingResourcesAddsEachMeshOnce has loaded ones).
    const auto collected = [&mesh] {
        // A new record for each call, so nothing collected earlier can show up in the result.
        MetaCollectResourcesRecord record;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a lambda that returns one.
        EXPECT_EQ(PerformMetaOperationDefault(&mesh, GetMetaClassDescription<Mesh>(), nullptr,
                                              eMetaOpCollectResources, &record),
                  eMetaOp_Succeed);
        return record.mInfos;
    };
    // The last row left the object with an empty mesh and unprepared. Setting the hull does not
    // prepare it either, so the prepared state checked at the end can come only from the
    // collecting in between.
    SetKey("D3D Mesh", hull);
    EXPECT_EQ(collected(), std::set<HandleObjectInfo*>());
    EXPECT_TRUE(mesh.IsPreparedToDraw()) << "collecting builds the instances first";
}

// Every key the object follows, in binding order.
constexpr const char* kBoundKeys[] = {
    "Runtime: Visible", "D3D Mesh", "D3D Mesh List", "Camera Facing", "Camera Facing Type",
    "Render Global Scale", "Render Axis Scale", "Render Layer", "Render Depth Test", "Render Depth Write",
    "Render Depth Write Alpha", "Render 3D Alpha", "Render Texture Overrides", "Render Lighting Groups",
    "Render Shadow Cast Group", "Render Shadow Receive Group", "Render Constant Alpha",
    "Render Constant Alpha Multiply", "Render Color Write", "Render Force As Alpha", "Render Depth Test Function",
    "Render Share Skeleton With Agent", "Render Cull", "Cast Shadow", "Receive Shadows", "Receive Shadow Intensity",
    "Motion Blur Enabled", "Render Toon Outline", "Toon Outline Color", "Override Toon Outline Color",
    "Receive Shadows Decal", "Receive Shadows Doublesided", "Fog Override settings", "Fog Mesh Enabled",
    "Fog Mesh Color", "Fog Mesh Near Plane", "Fog Mesh Far Plane", "Render Sorted Alpha Ref",
    "Render FX Color Enabled", "Render Emission Color", "Render Color Correction",
    "Render Ambient Occlusion Lightmap", "Render Rim Bump Scale", "Force Write Linear Depth",
    "Render After Post-Effects", "Render Static", "Render Mask Write", "Render Mask Test",
    "Render Disable Light Bake", "Render Brush Scale", "Render Brush Near Detail Bias",
    "Render Brush Far Detail Bias", "Render Brush Scale By Vertex", "Render Brush Force Enable",
    "Render LightEnv Enable", "Render LightEnv Reflection Enable", "Render LightEnv Node",
    "Render LightEnv Intensity", "Render LightEnv Reflection Intensity", "Render Auto Focus Enable",
    "Render LOD Scale", "Render Material Time",
};
// Declared by the module, followed by nobody.
constexpr const char* kDeclaredOnlyKeys[] = {"Render Vertex Shader", "Render Pixel Shader",
                                             "Render Receive Shadows Intensity", "High Quality Shadow"};

// Attach binds each followed key once; destruction removes every callback
// and gives back every block the binding took.
TEST_F(MeshObject, DestructionLeavesNoCallback) {
    // Picks the pool whose usage is watched for the optimized callbacks: the one named
    // "FunctionBase" when it exists and its blocks are large enough, otherwise the one that serves
    // that size.
    BlockPool* const named = BlockPool::FindByName("FunctionBase");
    BlockPool* const optimizedPool = named && uint32_t(named->GetBlockSize()) >= kMethodCallbackSize
                                         ? named
                                         : BlockPool::FindForSize(kMethodCallbackSize);
    // The complex form is a larger object with a size of its own, so its pool is looked up
    // separately. Should both lookups give the same pool, the comparisons below still hold.
    BlockPool* const complexPool = BlockPool::FindForSize(sizeof(MethodComplexImpl<Mesh, void(bool)>));
    ASSERT_NE(optimizedPool, nullptr);
    ASSERT_NE(complexPool, nullptr);
    // Both readings have to be taken before Attach, which is where the callbacks are allocated.
    const uint32_t optimizedBefore = optimizedPool->GetUsedBytes();
    const uint32_t complexBefore = complexPool->GetUsedBytes();

    Mesh& mesh = Attach();
    int32_t bound = 0;
    // A null callback asks whether the key has any callback at all, whoever it belongs to. Adding
    // one per key makes the sum equal the table's length only if no key was missed.
    for (const char* key : kBoundKeys)
        bound += Props()->HasKeyCallback(Symbol(key), nullptr) ? 1 : 0;
    EXPECT_EQ(bound, int32_t(std::size(kBoundKeys)));
    // The module declares these keys, but a change to one of them must not call anything on the
    // mesh.
    for (const char* key : kDeclaredOnlyKeys)
        EXPECT_FALSE(Props()->HasKeyCallback(Symbol(key), nullptr)) << key;
    // Bound once: removing the object's callbacks of one key leaves none.
    EXPECT_TRUE(Props()->RemoveCallbacksOf(&mesh, Symbol("Fog Mesh Far Plane")));
    // One removal has to be enough; a key bound twice would need to lose both callbacks in that
    // single call to pass. It also means the destruction below meets a key that has already lost
    // its callback.
    EXPECT_FALSE(Props()->HasKeyCallback(Symbol("Fog Mesh Far Plane"), nullptr));

    // Destroys the object, so the mesh reference is dangling from here on; the rest of the test
    // uses only the property set and the pools.
    mpMesh.reset();
    // Compares totals, so a callback that was taken off its key but never freed shows up here even
    // though the key check further down would pass.
    EXPECT_EQ(optimizedPool->GetUsedBytes(), optimizedBefore);
    EXPECT_EQ(complexPool->GetUsedBytes(), complexBefore);
    // The property set outlives the mesh. A callback still on one of its keys would call into a
    // destroyed object at the next change.
    int32_t left = 0;
    for (const char* key : kBoundKeys)
        left += Props()->HasKeyCallback(Symbol(key), nullptr) ? 1 : 0;
    EXPECT_EQ(left, 0);
    // A change after the object has gone reaches nobody.
    SetKey("Fog Mesh Near Plane", 50.0f);
}

// The mesh binds "Runtime: Visible" on its interface part in the complex
// form; the optimized form of the same member on the same object is the
// same callback, and so finds it.
TEST_F(MeshObject, OptimizedAndComplexBindingsOfOneMemberAreEqual) {
    Mesh& mesh = Attach();
    // The conversion to the base moves the pointer to the interface part inside the mesh.
    RenderObjectInterface* const part = &mesh;
    // The test depends on this difference: if the interface part began at the mesh's own address,
    // the two targets checked below would be the same pointer.
    ASSERT_NE(static_cast<void*>(part), static_cast<void*>(&mesh));
    // The target passed first decides the form. Here it is the whole mesh while the member belongs
    // to its interface part, which gives the complex form; the next line passes the part for both
    // and gets the optimized one.
    std::unique_ptr<FunctionBase> complex(CreateMethodCallback(&mesh, part, &RenderObjectInterface::SetVisible));
    std::unique_ptr<FunctionBase> optimized(CreateMethodCallback(part, part, &RenderObjectInterface::SetVisible));
    // Same object and same form as the optimized callback with a different member, so a comparison
    // by object alone would wrongly call them equal.
    std::unique_ptr<FunctionBase> otherMember(CreateMethodCallback(part, part, &RenderObjectInterface::SetRenderLayer));
    ASSERT_TRUE(complex && optimized && otherMember);
    // The two forms report different targets, so equality cannot rest on GetTarget; it has to come
    // down to the part and member that are finally called.
    EXPECT_EQ(complex->GetTarget(), static_cast<void*>(&mesh));
    EXPECT_EQ(optimized->GetTarget(), static_cast<void*>(part));
    // Asked in both directions, because each call runs the comparison of the object on its left
    // and the two forms have to agree.
    EXPECT_TRUE(optimized->Equals(complex.get()));
    EXPECT_TRUE(complex->Equals(optimized.get()));
    EXPECT_FALSE(optimized->Equals(otherMember.get()));
    const Symbol visible("Runtime: Visible");
    // The callbacks made here were never added to the set; the mesh's attach bound its own. They
    // are therefore found by comparison and not by address, and they stay owned by the pointers
    // above.
    EXPECT_TRUE(Props()->HasKeyCallback(visible, complex.get()));
    EXPECT_TRUE(Props()->HasKeyCallback(visible, optimized.get()));
    EXPECT_FALSE(Props()->HasKeyCallback(visible, otherMember.get()));
}

// A maker that could not allocate gives null: nothing is bound, and the
// key's delivery still works for the others.
TEST_F(MeshObject, FailedMakerBindsNothing) {
    const Symbol key("Render Cull");
    // Stands in for a failed allocation by handing over the null a maker would return. It is done
    // before the attach, when the key has no callback that could hide the result.
    Props()->AddKeyCallback(key, nullptr);
    EXPECT_FALSE(Props()->HasKeyCallback(key, nullptr));
    Mesh& mesh = Attach();
    // The refused null must not block the key: the mesh's own callback is still bound to it by the
    // attach.
    EXPECT_TRUE(Props()->HasKeyCallback(key, nullptr));
    mesh.ClearAllRenderDirty();
    // A different key, to show that delivery goes on working; turning the depth test off raises
    // bit 0x10 and no other.
    SetKey("Render Depth Test", false);
    EXPECT_EQ(mesh.GetRenderDirty(), 0x10u);
}

// A resource's visibility key is named from its key base, not its file.
TEST(MeshVisibilityKey, IsTheKeyBaseFollowedByVisible) {
    // The file name and the key base are given different texts, so the result shows which of the
    // two it was built from.
    D3DMesh mesh;
    mesh.mName = "hull.d3dmesh";
    mesh.mMeshData.mPropertyKeyBase = Symbol("boat_hull");
    EXPECT_EQ(Mesh::MeshVisibilityKey(mesh), Symbol("boat_hull - Visible"));
    EXPECT_NE(Mesh::MeshVisibilityKey(mesh), Symbol("hull.d3dmesh - Visible"));
}

// Looks at the first entry of each description's member list, which for the mesh has to be its
// interface base class and not a field of its own.
TEST(MeshDescriptions, NameTheMembersAndTheKeyTypes) {
    const struct {
        MetaClassDescription* mpType;
        const char* mFirstMember;
    } rows[] = {
        {GetMetaClassDescription<RenderObject_Mesh>(), "Baseclass_RenderObjectInterface"},
        {GetMetaClassDescription<RenderObjectInterface>(), "mpScene"},
        {GetMetaClassDescription<CameraFacingTypes>(), "mCameraFacingType"},
        {GetMetaClassDescription<ZTestFunction>(), "mZTestType"},
        {GetMetaClassDescription<EnumRenderMaskWrite>(), "mVal"},
        {GetMetaClassDescription<EnumRenderMaskTest>(), "mVal"},
    };
    for (const auto& row : rows) {
        // Stops on a type with no members, since the next line reads through this pointer.
        ASSERT_NE(row.mpType->mpFirstMember, nullptr) << row.mFirstMember;
        EXPECT_STREQ(row.mpType->mpFirstMember->mpName, row.mFirstMember);
    }
    // The type name is stored with its class or struct keyword in front, so the text has to match
    // it in full.
    EXPECT_STREQ(GetMetaClassDescription<RenderObject_Mesh>()->mpTypeInfoName, "class RenderObject_Mesh");
    EXPECT_STREQ(GetMetaClassDescription<ZTestFunction>()->mpTypeInfoName, "struct ZTestFunction");
}

} // namespace
