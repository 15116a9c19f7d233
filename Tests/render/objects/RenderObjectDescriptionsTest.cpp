// The descriptions of the render-object base, the lighting records, the
// small render-state values and enumerations, and the mesh render object's
// records: what they store, what making and copying them by description
// does, and that a copy never shares what a record owns.

#include "RenderObjectPartHolder.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/StoredSymbol.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/objects/ShadowLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// Walks the description's linked list from mpFirstMember, so the names come out in list order.
// Comparing the whole vector therefore pins the order and the count as well as the spelling. A
// base class shows up as one entry of its own and is not expanded into its members.
std::vector<std::string> MemberNames(const MetaClassDescription* type) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mpName);
    return names;
}

// The part is one block: the name's Symbol, the layer, the dirty bits and
// the category; the scene is not stored and stays as it was.
TEST(RenderObjectDescriptions, TheBasePartStoresFourMembersInOneBlock) {
    RenderObjectPartHolder lamp;
    lamp.SetObjectName(Symbol("keeper_lamp"));
    lamp.SetRenderLayer(-3);
    // A new base object starts with dirty bits 1023, so 0x41 can only come back from the file if
    // it was really stored and read. The negative layer likewise shows that the sign survives.
    lamp.SetDirtyBits(0x41);
    lamp.SetRenderCategoryFlags(RenderObjectInterface::kCategory_Static, true);
    const Bytes file = MetaStreamTest::WriteObject(lamp);
    ByteWriter part;
    // The order of the writes is the stored order: 8 bytes of name, then three 4-byte values, 20
    // bytes in the block. The category 0x30001 is the starting 0x10001, whose 0x10000 bit means
    // visible, plus 0x20000 for kCategory_Static.
    part.U64(StoredSymbol("keeper_lamp")).I32(-3).U32(0x41).U32(0x30001);
    ByteWriter expected;
    expected.Block(part.bytes);
    EXPECT_EQ(MetaStreamTest::FirstSection(file), expected.bytes);

    RenderObjectPartHolder back;
    ASSERT_EQ(MetaStreamTest::ReadObject(file, back), eMetaOp_Succeed);
    EXPECT_EQ(back.GetName(), Symbol("keeper_lamp"));
    EXPECT_EQ(back.GetRenderLayer(), -3);
    EXPECT_EQ(back.GetRenderDirty(), 0x41u);
    EXPECT_EQ(back.GetCategoryFlags(), 0x30001u);
    EXPECT_EQ(back.GetScene(), nullptr);

    MetaClassDescription* const base = GetMetaClassDescription<RenderObjectInterface>();
    EXPECT_EQ(MemberNames(base),
              (std::vector<std::string>{"mpScene", "mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));
    // The description and the version record answer different questions. The description lists
    // five members including mpScene, while the record lists the four that go into the file.
    // Adding or reordering a stored member has to show up here and in the bytes above.
    const SerializedVersionInfo* const record = GetSerializedVersionInfo(base);
    ASSERT_NE(record, nullptr);
    std::vector<std::string> stored;
    for (const SerializedVersionInfo::MemberDesc& member : record->mMembers)
        stored.push_back(member.mName.c_str());
    EXPECT_EQ(stored, (std::vector<std::string>{"mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));
    // The text object's description is the same list.
    EXPECT_EQ(MemberNames(GetMetaClassDescription<RenderObject_Text2>()), MemberNames(base));
}

// Render objects are made by their owners only: New, Construct and
// CopyConstruct through a description give nothing and leave memory as it
// was; the cast from the base finds the whole object.
TEST(RenderObjectDescriptions, RenderObjectsAreNeverMadeByDescription) {
    for (MetaClassDescription* const type : {GetMetaClassDescription<RenderObjectInterface>(),
                                             GetMetaClassDescription<RenderObject_Text2>(),
                                             GetMetaClassDescription<Mesh>()}) {
        SCOPED_TRACE(type->mpTypeInfoName);
        EXPECT_EQ(type->New(), nullptr);
        // The 0xA5 fill makes a stray write visible: if Construct or CopyConstruct touched even
        // one byte with another value, storage would differ from before. The source handed to
        // CopyConstruct is the same filler and not a real object, so the call must not read it as
        // one.
        std::vector<unsigned char> storage(type->mClassSize, 0xA5);
        const std::vector<unsigned char> before = storage;
        EXPECT_EQ(type->Construct(storage.data()), nullptr);
        type->CopyConstruct(storage.data(), before.data());
        EXPECT_EQ(storage, before);
    }

    Mesh mesh;
    // The cast starts from what a caller holding just a base pointer would have.
    // CastToConcreteObject takes the pointer and the type by address and replaces the two
    // together, so afterwards object is the start of the whole Mesh and type is the Mesh
    // description.
    void* object = static_cast<RenderObjectInterface*>(&mesh);
    MetaClassDescription* type = GetMetaClassDescription<RenderObjectInterface>();
    type->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, static_cast<void*>(&mesh));
    EXPECT_EQ(type, GetMetaClassDescription<Mesh>());
}

// Runs the from-text operation through the type's description and hands back its result code. The
// operation receives the address of a String, so the plain text is wrapped in one first. The value
// is written in place, which lets a caller set it beforehand and see whether a refusal left it
// alone.
template <class E>
int32_t FromText(E& value, const char* text) {
    String source(text);
    return PerformMetaOperationDefault(&value, GetMetaClassDescription<E>(), nullptr, eMetaOpFromString, &source);
}

// Names match exactly as written, the misspelt "Wirefame" included; a name
// that does not match, or a value without a name, changes nothing.
TEST(RenderObjectDescriptions, EnumerationsKnowOnlyTheirOwnNames) {
    const struct {
        const char* mpText;
        // Zero can serve as the refused mark because the names accepted in these rows stand for 1
        // and 2.
        int32_t mExpected;   // 0: refused
    } debugRows[] = {
        {"eMeshRender_Wirefame", 2},
        {"eMeshRender_Solid", 1},
        {"eMeshRender_Wireframe", 0},
        {"emeshrender_wirefame", 0},
    };
    for (const auto& row : debugRows) {
        SCOPED_TRACE(row.mpText);
        EnumMeshDebugRenderType value;
        // 7 belongs to no entry of the enumeration, so finding it afterwards proves that nothing
        // was written. For example "eMeshRender_Solid" turns it into 1, while
        // "emeshrender_wirefame" differs just in case, fails and leaves 7.
        value.mVal = 7;
        EXPECT_EQ(FromText(value, row.mpText), row.mExpected ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_EQ(value.mVal, row.mExpected ? row.mExpected : 7);
    }
    EnumTonemapType filmic;
    ASSERT_EQ(FromText(filmic, "eTonemapType_Filmic"), eMetaOp_Succeed);
    EXPECT_EQ(filmic.mVal, 2);

    const struct {
        int32_t mValue;
        // The opposite direction: 0 and 3 lie just below and just above the named values 1 and 2,
        // so both ends of the range are tried.
        const char* mpText;   // null: refused
    } toneRows[] = {{1, "eTonemapType_Default"}, {2, "eTonemapType_Filmic"}, {0, nullptr}, {3, nullptr}};
    for (const auto& row : toneRows) {
        SCOPED_TRACE(row.mValue);
        EnumTonemapType value;
        value.mVal = row.mValue;
        // The text starts non-empty so that a refused value can be told from one that cleared or
        // replaced the string.
        String text("kept");
        const int32_t result = PerformMetaOperationDefault(&value, GetMetaClassDescription<EnumTonemapType>(),
                                                           nullptr, eMetaOpToString, &text);
        EXPECT_EQ(result, row.mpText ? eMetaOp_Succeed : eMetaOp_Fail);
        EXPECT_STREQ(text.c_str(), row.mpText ? row.mpText : "kept");
    }

    // Each list runs from the value 2 entry to the value 1 entry.
    for (MetaClassDescription* const type :
         {GetMetaClassDescription<EnumTonemapType>(), GetMetaClassDescription<EnumMeshDebugRenderType>()}) {
        SCOPED_TRACE(type->mpTypeInfoName);
        const MetaMemberDescription* const member = type->FindMember("mVal");
        ASSERT_NE(member, nullptr);
        // The entries hang off the mVal member and not off the class description. The checks below
        // follow the chain to its null end, so an added entry or a changed order fails here.
        const MetaEnumDescription* const first = member->GetEnumDescriptions();
        ASSERT_TRUE(first && first->mpNext);
        EXPECT_EQ(first->mEnumIntValue, 2);
        EXPECT_EQ(first->mpNext->mEnumIntValue, 1);
        EXPECT_EQ(first->mpNext->mpNext, nullptr);
    }
}

TEST(RenderObjectDescriptions, NewRenderStateValuesHoldTheirDefaults) {
    MetaClassDescription* const zType = GetMetaClassDescription<ZTestFunction>();
    auto* const z = static_cast<ZTestFunction*>(zType->New());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->mZTestType, 4);
    MetaClassDescription* const facingType = GetMetaClassDescription<CameraFacingTypes>();
    auto* const facing = static_cast<CameraFacingTypes*>(facingType->New());
    ASSERT_NE(facing, nullptr);
    EXPECT_EQ(facing->mCameraFacingType, 0);
    // New returns a void pointer, so the object's type is known only from the description that
    // made it. Pairing the two keeps the operation and the Delete below on the matching
    // description; mixing them up would treat one type's memory as the other's.
    for (const auto& [type, object] : {std::pair{zType, static_cast<void*>(z)}, std::pair{facingType, static_cast<void*>(facing)}}) {
        // The operation is fetched as a function pointer and called directly, with no member
        // description and no user data. It has to exist for both types and accept a value still at
        // its defaults.
        const MetaOperation four = type->GetOperation(eMetaOpFour);
        ASSERT_NE(four, nullptr);
        EXPECT_EQ(four(object, type, nullptr, nullptr), eMetaOp_Succeed);
        type->Delete(object);
    }
}

// Instances have no stored members: an array of them stores its count, and
// reading it back makes fresh instances.
TEST(RenderObjectDescriptions, LightGroupInstanceArraysStoreTheirCountAlone) {
    DCArray<LightGroupInstance> instances;
    // The names and the one parameter buffer are there to be lost: if any of this state were
    // stored, the section would be longer than the single count of 3 expected below.
    for (const char* name : {"harbour", "lamp", "cellar"})
        instances.AddElement()->SetGroupName(Symbol(name));
    instances[1].EnsureParameterBuffer(0);
    const Bytes file = MetaStreamTest::WriteObject(instances);
    EXPECT_EQ(MetaStreamTest::FirstSection(file), ByteWriter().I32(3).bytes);

    DCArray<LightGroupInstance> back;
    ASSERT_EQ(MetaStreamTest::ReadObject(file, back), eMetaOp_Succeed);
    ASSERT_EQ(back.GetSize(), 3);
    // These are the marks of a newly made instance: the name "default", no buffer, and lights
    // still to be gathered. GetParameterBuffer just looks, whereas EnsureParameterBuffer makes the
    // buffer when there is none.
    for (const LightGroupInstance& instance : back) {
        EXPECT_EQ(instance.GetGroupName(), Symbol("default"));
        EXPECT_EQ(instance.GetParameterBuffer(0), nullptr);
        EXPECT_TRUE(instance.NeedsGather());
    }
}

// A copy shares the source's two parameter buffers, each counting one more
// reference until the copy goes, and joins the source's group; an array
// that grows keeps every instance on the group's list exactly once.
TEST(RenderObjectDescriptions, CopiedLightGroupInstancesShareTheirBuffersByCount) {
    // The group is declared before the instances that join it, so it is destroyed after them. They
    // take themselves off its list as they go, which needs the group to be still alive.
    LightGroup group(nullptr);
    LightGroupInstance source;
    source.SetGroupName(Symbol("harbour"));
    source.AttachToGroup(&group);
    K3EffectParameterBuffer* const buffers[] = {source.EnsureParameterBuffer(0), source.EnsureParameterBuffer(1)};
    ASSERT_TRUE(buffers[0] && buffers[1]);
    // The counts are taken before any copy exists, and later checks are relative to them, so the
    // test does not depend on how many references the source itself accounts for.
    const int32_t counts[] = {buffers[0]->GetRefCount(), buffers[1]->GetRefCount()};

    MetaClassDescription* const type = GetMetaClassDescription<LightGroupInstance>();
    // CopyConstruct builds into memory the caller supplies, so this is raw storage with the right
    // size and alignment. It has to be ended with Destroy, which runs the destructor without
    // freeing, and not with Delete.
    alignas(LightGroupInstance) unsigned char storage[sizeof(LightGroupInstance)];
    type->CopyConstruct(storage, &source);
    auto* const copy = reinterpret_cast<LightGroupInstance*>(storage);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->GetParameterBuffer(i), buffers[i]);
        EXPECT_EQ(buffers[i]->GetRefCount(), counts[i] + 1);
    }
    EXPECT_EQ(copy->GetGroupName(), Symbol("harbour"));
    EXPECT_EQ(copy->GetGroup(), &group);
    EXPECT_EQ(group.GetInstances().GetCount(), 2u);
    type->Destroy(copy);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(buffers[i]->GetRefCount(), counts[i]);
    EXPECT_EQ(group.GetInstances().GetCount(), 1u);

    {
        DCArray<LightGroupInstance> grown;
        for (int32_t i = 0; i < 12; ++i)
            ASSERT_NE(grown.PushBack(source), nullptr);
        // Twelve elements with a capacity above 10 mean the array had to grow while instances were
        // already on the group's list. The 13 below is those twelve plus the source.
        EXPECT_GT(grown.GetCapacity(), 10);
        EXPECT_EQ(group.GetInstances().GetCount(), 13u);
        int32_t listed = 0;
        // The list holds addresses, so an instance that moves must be relisted at its new place.
        // Counting the entries that point into the array's current memory catches a stale address,
        // which the total of 13 alone would miss.
        for (LightGroupInstance* const instance : group.GetInstances())
            listed += instance >= grown.begin() && instance < grown.end() ? 1 : 0;
        EXPECT_EQ(listed, 12);
        EXPECT_EQ(buffers[0]->GetRefCount(), counts[0] + 12);
    }
    EXPECT_EQ(group.GetInstances().GetCount(), 1u);
    EXPECT_EQ(buffers[0]->GetRefCount(), counts[0]);
}

// A vertex animation value that counts the live ones.
class CountedValue final : public AnimationValueInterfaceBase {
public:
    CountedValue() { ++sLive; }
    // The copy constructor has to count too. The one the compiler would write skips the increment
    // while the destructor still decrements, and sLive would drift below zero.
    CountedValue(const CountedValue& other) : AnimationValueInterfaceBase(other) { ++sLive; }
    ~CountedValue() override { --sLive; }

    // Cloning goes through the counting copy constructor, so sLive rises for a clone and stays put
    // when just the pointer moves. The test below tells the two apart that way.
    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::unique_ptr<AnimationValueInterfaceBase>(new CountedValue(*this));
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    // Left empty because the test follows who owns a value, not what it computes.
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

    static inline int32_t sLive = 0;
};

// Growing moves the records with their values; copies hold clones of their
// own; every value is deleted once (the sanitizer sees a second delete).
TEST(RenderObjectDescriptions, VertexAnimationValuesAreMovedNeverShared) {
    ASSERT_EQ(CountedValue::sLive, 0);
    {
        DCArray<Mesh::MeshInstance> instances;
        for (int32_t i = 0; i < 4; ++i)
            ASSERT_NE(instances.AddElement(), nullptr);
        Mesh::VertexAnimationInstance* const record = instances[3].mVertexAnimationInstances.AddElement();
        ASSERT_NE(record, nullptr);
        // The record takes ownership of these raw pointers and deletes them when it is destroyed,
        // so the test must not delete them itself.
        record->mpFirst = new CountedValue();
        record->mpSecond = new CountedValue();
        const AnimationValueInterfaceBase* const first = record->mpFirst;
        // Both arrays grow, and an instance before it goes: the values move.
        for (int32_t i = 0; i < 12; ++i) {
            // Both arrays may reallocate on each pass, so instances[3] is looked up afresh and the
            // record pointer from above is not used again.
            ASSERT_NE(instances.AddElement(), nullptr);
            ASSERT_NE(instances[3].mVertexAnimationInstances.AddElement(), nullptr);
        }
        // Removing element 0 shifts the rest down by one, so the instance filled at index 3 is now
        // at 2. The same address in mpFirst and a live count of 2 show that the value was neither
        // cloned nor lost.
        instances.DoRemoveElement(0);
        EXPECT_EQ(instances[2].mVertexAnimationInstances[0].mpFirst, first);
        EXPECT_EQ(CountedValue::sLive, 2);

        // Copies and assignments hold clones of their own.
        {
            const DCArray<Mesh::MeshInstance> copies = instances;
            EXPECT_EQ(CountedValue::sLive, 4);
            ASSERT_NE(copies[2].mVertexAnimationInstances[0].mpFirst, nullptr);
            EXPECT_NE(copies[2].mVertexAnimationInstances[0].mpFirst, first);
            Mesh::MeshInstance assigned;
            assigned = instances[2];
            instances[5] = copies[2];
            // Counting up: 2 originals, 2 in copies, 2 in assigned and 2 now in instances[5] make
            // 8. When the scope ends, copies and assigned take 4 with them, leaving the pairs in
            // instances[2] and instances[5].
            EXPECT_EQ(CountedValue::sLive, 8);
        }
        EXPECT_EQ(CountedValue::sLive, 4);

        // By description: a copy clones what the source holds.
        DCArray<Mesh::VertexAnimationInstance> records;
        ASSERT_NE(records.AddElement(), nullptr);
        records[0].mpFirst = new CountedValue();
        MetaClassDescription* const type = GetMetaClassDescription<Mesh::VertexAnimationInstance>();
        alignas(Mesh::VertexAnimationInstance) unsigned char storage[sizeof(Mesh::VertexAnimationInstance)];
        type->CopyConstruct(storage, &records[0]);
        const auto* const copy = reinterpret_cast<const Mesh::VertexAnimationInstance*>(storage);
        ASSERT_NE(copy->mpFirst, nullptr);
        EXPECT_NE(copy->mpFirst, records[0].mpFirst);
        // An empty slot stays empty in the copy. Only mpFirst was cloned, so the count goes from 4
        // to 5 for the record's own value and to 6 for its clone.
        EXPECT_EQ(copy->mpSecond, nullptr);
        EXPECT_EQ(CountedValue::sLive, 6);
        type->Destroy(storage);
        EXPECT_EQ(CountedValue::sLive, 5);
    }
    // The scope above has destroyed both arrays, the 4 values in instances and the 1 in records.
    // Anything but zero means a value leaked or was deleted twice.
    EXPECT_EQ(CountedValue::sLive, 0);
}

// The instance record's described members, a new one visible, and a LOD
// copy that owns its own buffer.
TEST(RenderObjectDescriptions, MeshInstanceRecordsAreDescribed) {
    MetaClassDescription* const type = GetMetaClassDescription<Mesh::MeshInstance>();
    // The described name carries the "struct" keyword and the enclosing class, and is compared in
    // full.
    EXPECT_STREQ(type->mpTypeInfoName, "struct RenderObject_Mesh::MeshInstance");
    EXPECT_EQ(MemberNames(type), (std::vector<std::string>{"mhD3DMesh", "mhSceneProperties", "mBoundingSphere",
                                                           "mBoundingBox", "mLODs", "mVertexAnimationInstances",
                                                           "mbDeformable", "mbVisible"}));
    auto* const instance = static_cast<Mesh::MeshInstance*>(type->New());
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->mbVisible);
    EXPECT_FALSE(instance->mbDeformable);
    EXPECT_EQ(instance->mLODs.GetSize(), 0);
    type->Delete(instance);

    for (MetaClassDescription* const records :
         {GetMetaClassDescription<DCArray<Mesh::MeshInstance>>(), GetMetaClassDescription<DCArray<Mesh::MeshLODInstance>>(),
          GetMetaClassDescription<DCArray<Mesh::VertexAnimationInstance>>(),
          GetMetaClassDescription<DCArray<Mesh::TextureInstance>>(), GetMetaClassDescription<DCArray<LightGroupInstance>>()}) {
        SCOPED_TRACE(records->mpTypeInfoName);
        // Masking first means that other flags on the type do not matter here. The members checked
        // next are those of the container itself; the element type adds none to the list.
        EXPECT_EQ(records->mFlags & MetaFlag_Container, uint32_t(MetaFlag_Container));
        EXPECT_EQ(MemberNames(records), (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    }
    MetaClassDescription* const layerType = GetMetaClassDescription<ShadowLayer>();
    void* const layer = layerType->New();
    EXPECT_NE(layer, nullptr);
    layerType->Delete(layer);

    Mesh::MeshLODInstance level;
    // Exactly 12 bytes, without room for a terminating zero, so the contents are compared with
    // memcmp and the explicit size and never as a string.
    ASSERT_TRUE(level.AllocateBindingStorage(12));
    std::memcpy(level.GetBindingStorage(), "twelve bytes", 12);
    MetaClassDescription* const lodType = GetMetaClassDescription<Mesh::MeshLODInstance>();
    alignas(Mesh::MeshLODInstance) unsigned char storage[sizeof(Mesh::MeshLODInstance)];
    lodType->CopyConstruct(storage, &level);
    auto* const copy = reinterpret_cast<Mesh::MeshLODInstance*>(storage);
    ASSERT_NE(copy->GetBindingStorage(), nullptr);
    EXPECT_NE(copy->GetBindingStorage(), level.GetBindingStorage());
    ASSERT_EQ(copy->GetBindingStorageSize(), 12u);
    EXPECT_EQ(std::memcmp(copy->GetBindingStorage(), "twelve bytes", 12), 0);
    lodType->Destroy(copy);
    // Reading the source after the copy is destroyed shows that the copy freed a buffer of its
    // own. Had the two shared one, this would read freed memory and the source's destructor would
    // free it again.
    EXPECT_EQ(std::memcmp(level.GetBindingStorage(), "twelve bytes", 12), 0);
}

// The list order is the stored one; the light group instances are listed
// twice, and a lookup finds the first.
TEST(RenderObjectDescriptions, TheMeshObjectListsItsFortyThreeMembers) {
    MetaClassDescription* const type = GetMetaClassDescription<Mesh>();
    const std::vector<std::string> names = MemberNames(type);
    ASSERT_EQ(names.size(), 43u);
    EXPECT_EQ(names[0], "Baseclass_RenderObjectInterface");
    EXPECT_EQ(names[3], "mLightGroupInstances");
    EXPECT_EQ(names[39], "mLightGroupInstances");
    EXPECT_EQ(names[25], "mbRecieveShadowsDecal");
    EXPECT_EQ(names[42], "mbDebugRenderBoneBounds");
    const MetaMemberDescription* fourth = type->mpFirstMember;
    // Three steps from the first entry reach index 3. The lookup is compared by address because
    // entries 3 and 39 have the same name, so a name check could not tell which one was found.
    for (int32_t i = 0; i < 3; ++i)
        fourth = fourth->mpNextMember;
    EXPECT_EQ(type->FindMember("mLightGroupInstances"), fourth);
    EXPECT_EQ(type->mpFirstMember->mFlags, uint32_t(MemberFlag_BaseClass));
    EXPECT_EQ(type->mpFirstMember->mpMemberDesc, GetMetaClassDescription<RenderObjectInterface>());
    EXPECT_EQ(type->FindMember("mDebugRender")->mpMemberDesc, GetMetaClassDescription<EnumMeshDebugRenderType>());
    EXPECT_EQ(type->FindMember("mConstantEmission")->mpMemberDesc, GetMetaClassDescription<Color>());
    // Both entries of the light group instances are in the version record.
    const SerializedVersionInfo* const record = GetSerializedVersionInfo(type);
    ASSERT_NE(record, nullptr);
    // The record keeps the same 43 places as the description. Dropping the repeated name as a
    // duplicate would shift the entries after index 39 and change the stored layout.
    ASSERT_EQ(record->mMembers.size(), 43u);
    EXPECT_STREQ(record->mMembers[3].mName.c_str(), "mLightGroupInstances");
    EXPECT_STREQ(record->mMembers[39].mName.c_str(), "mLightGroupInstances");

    // The base-class entry points at the base part of a real object.
    Mesh mesh;
    // Adds the described offset to the start of the object by hand and compares it with the
    // compiler's own conversion to the base. Code that reaches the base part through the
    // description relies on the two agreeing.
    const auto* const base = reinterpret_cast<const unsigned char*>(&mesh) + type->mpFirstMember->mOffset;
    EXPECT_EQ(static_cast<const void*>(base), static_cast<const void*>(static_cast<RenderObjectInterface*>(&mesh)));
}

} // namespace
