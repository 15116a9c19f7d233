// The sample arrays of the keyframed values: one table of container
// operations, each also run with the engine heap failing; and the
// references that handle keys hold, which every copy, insert, removal and
// destruction must leave balanced.

#include "../../../containers/ContainerTestSupport.h"
#include "HandleRegistryScope.h"

#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/handles/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using ContainerTest::HeapFailureScope;
using TextSample = KeyframedSample<String>;
using TextSamples = DCArray<TextSample>;

// Fields other than time and value keep the sample's defaults, which the "set the default sample"
// row below spells out: interpolating to the next key, tangent unknown and a reciprocal interval
// of 1.
TextSample MakeSample(const char* text, float time) {
    TextSample sample;
    sample.mTime = time;
    sample.mValue = String(text);
    return sample;
}

// Four samples "a" to "d" at times 0 to 3, capacity 4.
TextSamples MakeArray() {
    // The pointer from AddElement is written through unchecked, so this has to run while the heap
    // is working; the failure scopes below open only after their arrays exist.
    TextSamples samples;
    const char* const texts[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
        *samples.AddElement() = MakeSample(texts[i], float(i));
    return samples;
}

// Joins the texts in array order. A default sample has an empty text and leaves no trace here, so
// callers check the count separately: "abcd" can stand for four, five or six samples.
std::string Texts(const TextSamples& samples) {
    std::string out;
    for (const TextSample& sample : samples)
        out += sample.mValue.c_str();
    return out;
}

// Inserts at the index; reports whether the array grew.
std::function<bool(TextSamples&)> InsertAt(int32_t index, const TextSample& sample) {
    // The sample is captured by reference and has to outlive the returned function.
    // DoInsertElement's own outcome is not consulted; growth is judged from the count alone.
    return [index, &sample](TextSamples& s) {
        const int32_t before = s.mSize;
        s.DoInsertElement(index, nullptr, &sample, nullptr);
        return s.mSize == before + 1;
    };
}

TEST(KeyframedSampleArrays, OperationsAndTheirFailures) {
    // Declared ahead of the table because the rows' functions keep references to it.
    const TextSample extra = MakeSample("x", 9.0f);
    const struct {
        const char* what;
        // Has to report false when storage is refused if bAllocates is set, since the second run
        // below expects exactly that.
        std::function<bool(TextSamples&)> operation;   // the result it reports
        bool bAllocates;                             // the heap failure reaches it
        const char* after;                           // the texts on success
        int32_t size;                                // the count on success
    } cases[] = {
        {"grow the capacity", [](TextSamples& s) { return s.Resize(4); }, true, "abcd", 4},
        {"resize by nothing", [](TextSamples& s) { return s.Resize(0); }, false, "abcd", 4},
        {"append when full", [](TextSamples& s) { return s.AddElement() != nullptr; }, true, "abcd", 5},
        {"insert at the front", InsertAt(0, extra), true, "xabcd", 5},
        {"insert at the end", InsertAt(4, extra), true, "abcdx", 5},
        {"insert past the end is refused", [&](TextSamples& s) { return !InsertAt(6, extra)(s); }, false, "abcd", 4},
        {"set within the count",
         [&](TextSamples& s) {
             s.DoSetElement(1, nullptr, &extra, nullptr);
             return true;
         },
         false, "axcd", 4},
        {"set past the count",
         [&](TextSamples& s) {
             // Index 4 equals the count and -1 lies below it; both writes must be ignored, leaving
             // "abcd".
             s.DoSetElement(4, nullptr, &extra, nullptr);
             s.DoSetElement(-1, nullptr, &extra, nullptr);
             return s.GetElement(4) == nullptr && s.GetElement(-1) == nullptr;
         },
         false, "abcd", 4},
        {"set the default sample",
         [](TextSamples& s) {
             // A null value pointer means a default sample. Its text is empty, so "abcd" reads
             // "abd" although the count stays 4.
             s.DoSetElement(2, nullptr, nullptr, nullptr);
             const TextSample& set = s[2];
             return set.mTime == 0.0f && set.mRecipTimeToNextSample == 1.0f && set.mbInterpolateToNextKey &&
                    set.mTangentMode == eTangentUnknown;
         },
         false, "abd", 4},
        {"remove past the end removes the last",
         [](TextSamples& s) {
             // An index beyond the end is not ignored here as it is for setting: 9 takes away "d".
             s.DoRemoveElement(9);
             return true;
         },
         false, "abc", 3},
        {"count up to six", [](TextSamples& s) { return s.DoSetNumElements(6); }, true, "abcd", 6},
        {"count down to two", [](TextSamples& s) { return s.DoSetNumElements(2); }, false, "ab", 2},
        {"assign a larger array",
         [](TextSamples& s) {
             // This row builds its own source array, which needs a working heap, so it is marked
             // as not allocating and never runs under failure. Assignment without memory is
             // checked after the loop instead.
             TextSamples larger = MakeArray();
             larger.Resize(4);
             *larger.AddElement() = MakeSample("e", 4.0f);
             return s.Assign(larger);
         },
         false, "abcde", 5},
    };
    for (const auto& c : cases) {
        // A fresh array for each row keeps the rows independent of their order.
        TextSamples samples = MakeArray();
        EXPECT_TRUE(c.operation(samples)) << c.what;
        EXPECT_EQ(Texts(samples), c.after) << c.what;
        EXPECT_EQ(samples.mSize, c.size) << c.what;
        if (!c.bAllocates)
            continue;
        TextSamples failing = MakeArray();
        // Remembered so that a failed operation can be shown to keep the very same buffer, not
        // merely equal contents.
        const TextSample* const storage = failing.GetData();
        bool result;
        {
            // The braces limit the failure to the operation, so the array is built before it and
            // the checks run after it.
            HeapFailureScope failure;
            result = c.operation(failing);
        }
        EXPECT_FALSE(result) << c.what << " without memory";
        EXPECT_EQ(Texts(failing), "abcd") << c.what << " without memory";
        EXPECT_EQ(failing.mSize, 4) << c.what << " without memory";
        EXPECT_EQ(failing.mCapacity, 4) << c.what << " without memory";
        EXPECT_EQ(failing.GetData(), storage) << c.what << " without memory";
    }

    // Assigning from a larger array that cannot be copied leaves the target.
    TextSamples target = MakeArray();
    TextSamples larger = MakeArray();
    // The source still holds four samples, but its capacity is now 12 against the target's 4.
    // Assignment therefore needs new storage even though the counts match.
    larger.Resize(8);
    {
        HeapFailureScope failure;
        EXPECT_FALSE(target.Assign(larger));
    }
    EXPECT_EQ(Texts(target), "abcd");
}

TEST(KeyframedSampleArrays, DescriptionListsTheArrayFields) {
    MetaClassDescription* const description = GetMetaClassDescription<DCArray<KeyframedSample<int32_t>>>();
    // The registered type name differs from the C++ spelling: it writes int and a nested Sample
    // rather than KeyframedSample<int32_t>.
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("DCArray<KeyframedValue<int>::Sample>"));
    EXPECT_TRUE(description->mFlags & 0x100) << "a container";
    std::vector<std::string> names;
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
}

// Every copy of a handle key takes one reference and every destruction
// gives one back, whatever holds it.
TEST(KeyframedSampleArrays, HandleReferencesBalance) {
    // Declared first so that it is destroyed last, after the handles below have released their
    // records.
    const HandleRegistryScope registry;
    const Handle<PropertySet> a(Symbol("first.prop")), b(Symbol("second.prop"));
    HandleObjectInfo* const infoA = a.GetHandleObjectInfo();
    HandleObjectInfo* const infoB = b.GetHandleObjectInfo();
    ASSERT_TRUE(infoA && infoB);
    // Baselines are measured instead of assumed, as a and b already hold references of their own.
    const int32_t beforeA = infoA->GetRefCount(), beforeB = infoB->GetRefCount();
    {
        KeyframedValue<Handle<PropertySet>> value(Symbol("handles"));
        ASSERT_TRUE(value.AddSample(0.0f, a, eTangentKnot));
        ASSERT_TRUE(value.AddSample(1.0f, b, eTangentKnot));
        EXPECT_EQ(infoA->GetRefCount(), beforeA + 1);

        std::unique_ptr<AnimationValueInterfaceBase> clone = value.Clone();
        KeyframedValue<Handle<PropertySet>> copy(value);
        // Assigning over a copy that already holds both keys must release the old references. The
        // value, clone and copy then hold one each, giving +3; a leak would show as +4.
        copy = value;
        EXPECT_EQ(infoA->GetRefCount(), beforeA + 3);

        KeyframedSample<Handle<PropertySet>> inserted;
        inserted.mValue = b;
        // The copy goes from [a, b] to [b, a, b], then [b, b], then [empty, b]. Growing to five
        // adds empty handles, and cutting to one leaves [empty], so the copy ends up holding
        // neither a nor b.
        copy.mSamples.DoInsertElement(0, nullptr, &inserted, nullptr);
        copy.mSamples.DoRemoveElement(1);
        copy.mSamples.DoSetElement(0, nullptr, nullptr, nullptr);
        copy.mSamples.DoSetNumElements(5);
        copy.mSamples.DoSetNumElements(1);
        {
            HeapFailureScope failure;
            // The refused growth must not disturb the reference counts either.
            copy.mSamples.Resize(10);
        }
        ComputedValue<Handle<PropertySet>> out;
        // Halfway between the keys at 0 and 1 the result holds b, which is why it appears in the
        // count of five below.
        value.ComputeValue(&out, nullptr, 0.5f, nullptr);
        EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, nullptr), 2);

        void* const made = GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>()->New();
        ASSERT_NE(made, nullptr);
        alignas(16) unsigned char place[sizeof(KeyframedValue<Handle<PropertySet>>)];
        MetaClassDescription* const description = GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>();
        // Constructs into raw storage, so nothing destroys this copy automatically; the Destroy
        // call below has to run before the buffer goes out of scope.
        description->CopyConstruct(place, &value);
        // The value, its clone, the inserted sample, the result and the copy in place.
        EXPECT_EQ(infoB->GetRefCount(), beforeB + 5);
        description->Destroy(place);
        description->Delete(made);
    }
    EXPECT_EQ(infoA->GetRefCount(), beforeA);
    EXPECT_EQ(infoB->GetRefCount(), beforeB);
}

// Locked animation-or-chore keys: every copy the evaluation makes takes its
// own lock counts and gives them back.
TEST(KeyframedSampleArrays, LockedAnimationOrChoreKeysBalance) {
    const HandleRegistryScope registry;
    AnimOrChore walk, wave;
    walk.mhAnim = Handle<Animation>(Symbol("walk.anm"));
    wave.mhChore = Handle<Chore>(Symbol("wave.chore"));
    // Locked before the baselines are read, so the counts below already include the originals' own
    // locks and any difference comes from copies.
    walk.Lock();
    wave.Lock();
    HandleObjectInfo* const anim = walk.mhAnim.GetHandleObjectInfo();
    HandleObjectInfo* const chore = wave.mhChore.GetHandleObjectInfo();
    ASSERT_TRUE(anim && chore);
    const int32_t refs[2] = {anim->GetRefCount(), chore->GetRefCount()};
    const int32_t locks[2] = {anim->GetLockCount(), chore->GetLockCount()};
    {
        KeyframedValue<AnimOrChore> value(Symbol("playing"));
        ASSERT_TRUE(value.AddSample(0.0f, walk, eTangentKnot));
        ASSERT_TRUE(value.AddSample(1.0f, wave, eTangentKnot));
        // The key stored in the value is a locked copy with a lock of its own, hence one more.
        EXPECT_EQ(anim->GetLockCount(), locks[0] + 1);
        // The times fall before the first key, on either side of the midpoint and after the last
        // key. Both computations write to the same result, so whatever is replaced must give back
        // its lock.
        for (const float time : {-1.0f, 0.25f, 0.75f, 2.0f}) {
            ComputedValue<AnimOrChore> out;
            value.ComputeValue(&out, nullptr, time, nullptr);
            value.ComputeDerivative(&out, nullptr, time, nullptr);
        }
        ComputedValue<AnimOrChore> late;
        value.ComputeValue(&late, nullptr, 0.75f, nullptr);
        // At 0.75 the second key is chosen, so the result names the chore and is itself locked.
        EXPECT_EQ(late.mValue.mhChore.GetHandleObjectInfo(), chore);
        EXPECT_TRUE(late.mValue.IsLocked());
        const std::unique_ptr<AnimationValueInterfaceBase> clone = value.Clone();
        // The clone was taken first and keeps its own walk key, so removing the value's must give
        // back just one reference and one lock.
        value.mSamples.DoRemoveElement(0);
    }
    EXPECT_EQ(anim->GetRefCount(), refs[0]);
    EXPECT_EQ(chore->GetRefCount(), refs[1]);
    // Locks are checked apart from references, since one could balance while the other leaks.
    EXPECT_EQ(anim->GetLockCount(), locks[0]);
    EXPECT_EQ(chore->GetLockCount(), locks[1]);
}

} // namespace
