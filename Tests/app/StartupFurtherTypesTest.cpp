// The records, keyframed values and handle conversions whose descriptions
// the engine builds at start-up: their registered form after the engine
// started, and the locking animation handle's conversions.

#include "EngineTestSupport.h"

#include "../support/TypeDescriptionRows.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

namespace {

using namespace TypeDescriptionRows;

// Checks type descriptions and handle conversions against an engine that each test starts for
// itself. The first test compares tables of expected members and values with what the registry
// holds, then looks closer at one sample type and its array. The second runs conversions through
// the meta system's generic entry point and follows lock counts on the records the handles share.
// Types are mostly reached by name, so a lookup is only meaningful once the start has succeeded.
class StartupFurtherTypes : public EngineTest::EngineFixture {};

TEST_F(StartupFurtherTypes, RecordsAndKeyframedValuesListTheirMembersInStreamOrder) {
    ASSERT_TRUE(StartEngine());
    // The five names are paired with 1 to 5; no name stands for 0.
    ExpectEnumWrapper("MovieCaptureInfo::EnumCompressorType",
                      {{"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}});
    // The same spelling serves as a row's own name and as the type of mMinVal, mMaxVal and mValue
    // in other rows, so it is kept in one place.
    const char* const kNormal = "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>";
    const char* const kNormalValue = "KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>";
    const char* const kNormalSamples =
        "DCArray<KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>::Sample>";
    // The keyframed rows share one shape: two base classes, the minimum, the maximum, then the
    // samples, with only the value type changing. The base member's name keeps a literal <T>,
    // while its type column names the real argument, as in AnimatedValueInterface<float>. The two
    // vertex buffer sample rows expect no members at all.
    const TypeRow rows[] = {
        {"MovieCaptureInfo", nullptr, 0,
         {{"mFPS", "int32", 0}, {"mCType", "MovieCaptureInfo::EnumCompressorType", 0}}, {4}},
        {"KeyframedValue<float>", nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<float>", 0x10},
          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10}, {"mMinVal", "float", 0},
          {"mMaxVal", "float", 0}, {"mSamples", "DCArray<KeyframedValue<float>::Sample>", 0}},
         {74}},
        {"KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>", nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<T>",
           "AnimatedValueInterface<CompressedPathBlockingValue::CompressedPathInfoKey>", 0x10},
          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10},
          {"mMinVal", "CompressedPathBlockingValue::CompressedPathInfoKey", 0},
          {"mMaxVal", "CompressedPathBlockingValue::CompressedPathInfoKey", 0},
          {"mSamples", "DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>", 0}},
         {74}},
        {"KeyframedValue<Handle<Chore>>", nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<Handle<Chore>>", 0x10},
          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10}, {"mMinVal", "Handle<Chore>", 0},
          {"mMaxVal", "Handle<Chore>", 0}, {"mSamples", "DCArray<KeyframedValue<Handle<Chore>>::Sample>", 0}},
         {74}},
        {"KeyframedValue<Handle<Chore>>::Sample", nullptr, 0,
         {{"mTime", "float", 0}, {"mbInterpolateToNextKey", "bool", 0x2000}, {"mTangentMode", "int32", 0x40},
          {"mValue", "Handle<Chore>", 0}, {"mRecipTimeToNextSample", "float", 0x2021}},
         {}},
        {kNormalValue, nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<T>",
           "AnimatedValueInterface<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>", 0x10},
          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10}, {"mMinVal", kNormal, 0},
          {"mMaxVal", kNormal, 0}, {"mSamples", kNormalSamples, 0}},
         {74}},
        {"KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>::Sample", nullptr, 0,
         {{"mTime", "float", 0}, {"mbInterpolateToNextKey", "bool", 0x2000}, {"mTangentMode", "int32", 0x40},
          {"mValue", kNormal, 0}, {"mRecipTimeToNextSample", "float", 0x2021}},
         {}},
        {"K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>", nullptr, 0, {}, {7, 74}},
        {kNormal, nullptr, 0, {}, {7, 74}},
    };
    for (const TypeRow& row : rows)
        ExpectRow(row);

    // The chore handles' samples list their tangent modes head first.
    const MetaClassDescription* const sample = TypeNamed("KeyframedValue<Handle<Chore>>::Sample");
    ASSERT_NE(sample, nullptr);
    // The rows above give mTangentMode the plain type int32, so its value names hang on the member
    // and are read from there, not from the type.
    const MetaMemberDescription* const mode = sample->FindMember("mTangentMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(NamedValues(*mode), (Values{{"eTangentFlat", 4}, {"eTangentSmooth", 3}, {"eTangentKnot", 2},
                                          {"eTangentStepped", 1}, {"eTangentUnknown", 0}}));

    const MetaClassDescription* const samples = TypeNamed("DCArray<KeyframedValue<Handle<Chore>>::Sample>");
    ASSERT_NE(samples, nullptr);
    // Masking out the one bit lets the description carry other flags as well.
    EXPECT_NE(samples->mFlags & MetaFlag_Container, 0u);
    // std::includes needs both ranges in ascending order, so a new id must go in at its sorted
    // place, and Operations must return its ids sorted too.
    const std::vector<int32_t> arrayOps = {9, 10, 15, 23, 54, 74, 75};
    const std::vector<int32_t> installed = Operations(*samples);
    // This is a subset check: further installed operations are accepted, but a missing 23, for
    // instance, fails it.
    EXPECT_TRUE(std::includes(installed.begin(), installed.end(), arrayOps.begin(), arrayOps.end()));
}

// A locking animation handle takes an animation's name or an animation
// handle, and holds one lock on the record it ends on.
TEST_F(StartupFurtherTypes, LockingAnimationHandleConvertsFromNamesAndAnimationHandles) {
    ASSERT_TRUE(StartEngine());
    MetaClassDescription* const lockType = TypeNamed("HandleLock<Animation>");
    MetaClassDescription* const handleType = TypeNamed("Handle<Animation>");
    ASSERT_NE(lockType, nullptr);
    ASSERT_NE(handleType, nullptr);
    // Both objects travel as void pointers, so the description passed beside each one is all that
    // tells its type; a mismatched pair would be read as the wrong class. The record lives on the
    // stack and only has to last for the call.
    const auto convert = [](void* to, MetaClassDescription* toType, const void* from, MetaClassDescription* fromType) {
        MetaConvertFromRecord record{from, fromType};
        return PerformMetaOperation(to, toType, nullptr, eMetaOpConvertFrom, MetaOperationNotHandled, &record);
    };

    HandleLock<Animation> byName;
    const String name("wave.anm");
    // The test writes no wave.anm: the name alone is enough to give the handle a record.
    ASSERT_EQ(convert(&byName, lockType, &name, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    EXPECT_EQ(byName.GetObjectName(), Symbol("wave.anm"));
    ASSERT_NE(byName.GetHandleObjectInfo(), nullptr);
    // byName is the only lock on this record so far, hence 1.
    EXPECT_EQ(byName.GetHandleObjectInfo()->GetLockCount(), 1);

    Handle<Animation> handle;
    const String other("nod.anm");
    // This goes through the plain handle's own type, giving a source that refers to a record
    // without locking it.
    ASSERT_EQ(convert(&handle, handleType, &other, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    HandleLock<Animation> copied;
    ASSERT_EQ(convert(&copied, lockType, &handle, handleType), eMetaOp_Succeed);
    EXPECT_EQ(copied.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    // Two handles now refer to nod.anm, yet the count is 1: copied holds the lock and the plain
    // handle adds none.
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 1);

    // Moving the lock onto another record gives the first one up.
    const HandleBase wave(byName);
    // wave keeps the first record reachable after byName has left it. It takes no lock itself,
    // which is why the count below can drop from 1 to 0.
    ASSERT_EQ(convert(&byName, lockType, &handle, handleType), eMetaOp_Succeed);
    EXPECT_EQ(wave.GetHandleObjectInfo()->GetLockCount(), 0);
    // One lock from copied and one from byName make 2.
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 2);

    // Anything else is the registry's generic conversion: a number or a
    // chore's handle is refused and the lock stays where it was.
    const int32_t number = 7;
    EXPECT_NE(convert(&copied, lockType, &number, GetMetaClassDescription<int32_t>()), eMetaOp_Succeed);
    MetaClassDescription* const choreHandleType = TypeNamed("Handle<Chore>");
    ASSERT_NE(choreHandleType, nullptr);
    Handle<Chore> chore;
    const String choreName("wave.chore");
    // The chore handle must be filled successfully first, so that the refusal below is about its
    // type and not about an empty source.
    ASSERT_EQ(convert(&chore, choreHandleType, &choreName, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    EXPECT_NE(convert(&copied, lockType, &chore, choreHandleType), eMetaOp_Succeed);
    // After two refused conversions copied still points at the nod.anm record: a failed conversion
    // must not clear or replace the target.
    EXPECT_EQ(copied.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
}

} // namespace
