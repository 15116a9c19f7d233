// The value types whose descriptions the single values need from this unit:
// ScriptEnum (a String under another name) and the sound-event handles.

#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ScriptEnum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The fallback reports failure, so an operation the type lacks cannot pass for a success in the
// tests below.
int32_t Perform(ScriptEnum& value, int32_t id, void* userData) {
    return PerformMetaOperation(&value, GetMetaClassDescription<ScriptEnum>(), nullptr, id,
                                &MetaOperation_ReturnFailure, userData);
}

TEST(ScriptEnumDescription, IsAStringWithOneMemberAndFiveOperations) {
    // Must come before the list is read, since it adds two of the five operations. Another test
    // calls it too, so when that one runs first, the exact list below also relies on a repeated
    // call adding nothing.
    RegisterAnimationMixingOperations();
    MetaClassDescription* const type = GetMetaClassDescription<ScriptEnum>();
    EXPECT_EQ(type->mHash, Symbol("ScriptEnum"));
    // The same size as a String, with the only member at offset 0: this layout is what lets the
    // computed value of a ScriptEnum be read as one of a String further down.
    EXPECT_EQ(type->mClassSize, uint32_t(sizeof(String)));
    EXPECT_NE(type->mFlags & MetaFlag_SharedValueType, 0u);
    const MetaMemberDescription* const member = type->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mCurValue");
    EXPECT_EQ(member->mOffset, 0u);
    EXPECT_EQ(member->mFlags, 0u);
    EXPECT_EQ(member->mpMemberDesc, GetMetaClassDescription<String>());
    EXPECT_EQ(member->mpNextMember, nullptr);

    std::vector<int32_t> ids;
    for (const MetaOperationDescription* op = type->mMetaOperationsList; op; op = op->mpNext)
        ids.push_back(op->id);
    // 9, 23 and 10 come with the type; the mixer (7) and the computed value
    // (48) join at start-up. The list links the newest first.
    EXPECT_EQ(ids, (std::vector<int32_t>{48, 7, 10, 23, 9}));
}

TEST(ScriptEnumDescription, ComparesAndConvertsAsItsText) {
    // The texts are compared exactly, case included, and an empty text equals only another empty
    // one.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {{"Calm", "Calm", true}, {"Calm", "calm", false}, {"Calm", "", false}, {"", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        ScriptEnum a{String(c.a)};
        const ScriptEnum b{String(c.b)};
        // The answer is in mbEqual, not in the result: the operation succeeds for differing texts
        // as well. It starts out false, so the equal rows pass only if the operation writes it.
        MetaEquivalenceRecord record{false, &b};
        EXPECT_EQ(Perform(a, eMetaOpEquivalence, &record), eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.equal);
    }

    ScriptEnum mood{String("Stormy")};
    String text;
    EXPECT_EQ(Perform(mood, eMetaOpToString, &text), eMetaOp_Succeed);
    EXPECT_STREQ(text.c_str(), "Stormy");
    // Both conversions pass a String as user data, but in opposite directions: eMetaOpToString
    // fills it, eMetaOpFromString reads it and replaces the text of the enumeration.
    String next("Becalmed");
    EXPECT_EQ(Perform(mood, eMetaOpFromString, &next), eMetaOp_Succeed);
    EXPECT_STREQ(mood.mCurValue.c_str(), "Becalmed");
}

TEST(ScriptEnumDescription, MakesAComputedValueOfItsText) {
    RegisterAnimationMixingOperations();
    const ScriptEnum initial{String("Foggy")};
    ComputedValueBase* const made = CreateComputedValue(GetMetaClassDescription<ScriptEnum>(), &initial);
    ASSERT_NE(made, nullptr);
    // The String's computed value: a ScriptEnum is laid out as its text.
    const auto& computed = *static_cast<const ComputedValue<String>*>(made->GetComputedValue());
    EXPECT_STREQ(computed.mValue.c_str(), "Foggy");
    // An initial value alone carries no weight: the contribution stays 0 until something is
    // computed into it.
    EXPECT_EQ(made->GetContribution(), 0.0f);
    // Made without a buffer, so the caller owns it and has to delete it.
    delete made;
}

// One setter takes a reference to a record and the other a plain bool. The test asks the bindings
// only for their argument types and never calls through them.
struct Listener {
    void SetPolar(Polar& value) { mPolar = value; }
    void SetShown(bool shown) { mbShown = shown; }
    Polar mPolar;
    bool mbShown = false;
};

void TakeColor(const Color&) {}

// A binding's argument is described as the value type of an animated value
// over the same type.
TEST(ValueBindings, DescribeTheirArgumentAsTheValueType) {
    Listener listener;
    const MethodOptimizedImpl<Listener, void(Polar&)> polar(&listener, &Listener::SetPolar);
    const MethodComplexImpl<Listener, void(bool)> shown(&listener, &Listener::SetShown, nullptr);
    const FunctionImpl<void(const Color&)> color(&TakeColor);
    // The reference in Polar& and the const reference in const Color& are dropped: each binding
    // gives the very description the single value gives, so the two can be matched by comparing
    // pointers.
    EXPECT_EQ(polar.GetArgType1(), SingleValue<Polar>().GetValueType());
    EXPECT_EQ(shown.GetArgType1(), SingleValue<bool>().GetValueType());
    EXPECT_EQ(shown.GetArgType1()->mHash, Symbol("bool"));
    EXPECT_EQ(color.GetArgType1(), SingleValue<Color>().GetValueType());
    // A binding of one argument answers null for the second.
    EXPECT_EQ(polar.GetArgType2(), nullptr);
}

class SoundEventHandles : public HandleRegistryFixture {};

template <class T>
int32_t FromText(Handle<T>& handle, const char* text) {
    // A String of its own, because the operation takes its argument as an untyped pointer to a
    // String that is not const.
    String value(text);
    return PerformMetaOperation(&handle, GetMetaClassDescription<Handle<T>>(), nullptr, eMetaOpFromString,
                                &MetaOperation_ReturnFailure, &value);
}

TEST_F(SoundEventHandles, EmptyTextGivesTheEmptyHandleAndNamesKeepTheirText) {
    Handle<SoundEventData> cue;
    ASSERT_EQ(FromText(cue, "{gull-cry}"), eMetaOp_Succeed);
    ASSERT_NE(cue.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(cue.GetObjectName(), Symbol("{gull-cry}")) << "no extension appended";
    // The handle still names the event from above, so this shows that the text clears a handle and
    // not merely that a new one is empty. The leading space is part of the text.
    EXPECT_EQ(FromText(cue, " (empty)"), eMetaOp_Succeed);
    EXPECT_TRUE(cue.IsEmpty());

    Handle<SoundEventSnapshotData> snapshot;
    EXPECT_EQ(FromText(snapshot, " (empty)"), eMetaOp_Succeed);
    EXPECT_TRUE(snapshot.IsEmpty());
}

TEST_F(SoundEventHandles, AnEventLoadsWithoutAFileUnderItsName) {
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventData>();
    ResourceLoadRequest locate;
    // Locating only asks whether the name can be loaded: mbFound is set and no object is made.
    locate.mMode = ResourceLoadRequest::eMode_Locate;
    locate.mName = Symbol("{bell}");
    // There is no object yet, so null is passed for it; the request carries the name in and the
    // object out.
    EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpLoadObject, nullptr, &locate), eMetaOp_Succeed);
    EXPECT_TRUE(locate.mbFound);
    EXPECT_EQ(locate.mpObject, nullptr);

    ResourceLoadRequest load;
    // The mode is left at its default, which makes the object. With no file behind it, the event
    // has just its name, in both the key and the name field, and a length of 0.
    load.mName = Symbol("{bell}");
    ASSERT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpLoadObject, nullptr, &load), eMetaOp_Succeed);
    auto* const event = static_cast<SoundEventData*>(load.mpObject);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->mEventKey, Symbol("{bell}"));
    EXPECT_EQ(event->mEventName, Symbol("{bell}"));
    EXPECT_EQ(event->mLength, 0.0f);

    Handle<SoundEventData> cue;
    ASSERT_EQ(FromText(cue, "{bell}"), eMetaOp_Succeed);
    // The user data is the handle's record itself, and the event keeps that pointer in
    // mpHandleInfo.
    PerformMetaOperation(event, type, nullptr, eMetaOpAttachToHandle, nullptr, cue.GetHandleObjectInfo());
    EXPECT_EQ(event->mpHandleInfo, cue.GetHandleObjectInfo());
    // The load handed the object to its caller, who deletes it through the description that made
    // it.
    type->Delete(event);
}

TEST_F(SoundEventHandles, DescriptionsAreHandlesWithAComputedValue) {
    for (MetaClassDescription* type :
         {GetMetaClassDescription<Handle<SoundEventData>>(), GetMetaClassDescription<Handle<SoundEventSnapshotData>>()}) {
        SCOPED_TRACE(type->mpTypeInfoName);
        // Compared with the whole mask, because a test for nonzero would pass with just one of the
        // two bits set.
        EXPECT_EQ(type->mFlags & 0x20004u, 0x20004u);
        ASSERT_NE(type->mpFirstMember, nullptr);
        EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_HandleBase");
        // A buffer too small for the object: it comes from the pool and the
        // buffer is left untouched.
        unsigned char buffer[8];
        // A known pattern, so a single byte written into the buffer shows in the loop below.
        std::memset(buffer, 0xAB, sizeof(buffer));
        ComputedValueBase* const made = CreateComputedValue(type, nullptr, buffer, sizeof(buffer));
        ASSERT_NE(made, nullptr);
        EXPECT_NE(static_cast<void*>(made), static_cast<void*>(buffer));
        for (unsigned char byte : buffer)
            EXPECT_EQ(byte, 0xAB);
        EXPECT_EQ(made->GetContribution(), 0.0f);
        // Deleted like a value made without any buffer, because the buffer was not used.
        delete made;
    }
}

} // namespace
