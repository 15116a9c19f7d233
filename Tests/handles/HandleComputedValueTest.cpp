// Computed values of handles: made by operation 48 of any Handle<T>
// description, they start empty and point the target at their value's record
// whatever the weight.

#include "HandleTestSupport.h"

#include "GameEngine/handles/HandleComputedValue.h"

#include <limits>

using namespace HandleTest;

namespace {

// Tests for the value holder that blends handles. CreateComputedValue builds a holder either on
// the heap or in a buffer the caller passes, and GetComputedValue then exposes the typed part
// whose fields the tests set directly. BlendInto copies that handle into a target, so the checks
// follow the reference counts of the records involved. How a holder is released depends on where
// it was built: heap holders are deleted, holders in a buffer only have their destructor run.
class HandleComputedValue : public HandleFixture {};

TEST_F(HandleComputedValue, StartsEmptyAndIgnoresTheInitialValue) {
    const Handle<Doc> initial(Locator("initial.tdoc"));
    MetaClassDescription* const description = GetMetaClassDescription<Handle<Doc>>();
    ASSERT_EQ(description->GetOperation(eMetaOpCreateComputedValue), &MetaOperation_CreateHandleComputedValue);

    ComputedValueBase* const made = CreateComputedValue(description, &initial);
    ASSERT_NE(made, nullptr);
    const auto& typed = *static_cast<ComputedValue<HandleBase>*>(made->GetComputedValue());
    EXPECT_TRUE(typed.mValue.IsEmpty());
    EXPECT_TRUE(typed.mAdditiveValue.IsEmpty());
    EXPECT_EQ(typed.mContribution, 0.0f);
    EXPECT_EQ(typed.mPassThrough, 1.0f);
    // A copy of the initial handle in mValue or mAdditiveValue would raise this count to 3.
    EXPECT_EQ(initial.GetHandleObjectInfo()->GetRefCount(), 2) << "the registry's and ours only";
    delete made;
}

TEST_F(HandleComputedValue, ApplyPointsTheTargetAtTheValueWhateverTheWeight) {
    // The storage is aligned and exactly as large as the holder, so the creation must use it; the
    // address check below proves that it did.
    alignas(16) unsigned char buffer[sizeof(ComputedValueDerived<HandleBase>)];
    ComputedValueBase* const made =
        CreateComputedValue(GetMetaClassDescription<Handle<Doc>>(), nullptr, buffer, sizeof(buffer));
    ASSERT_EQ(static_cast<void*>(made), static_cast<void*>(buffer));
    auto& typed = *static_cast<ComputedValue<HandleBase>*>(made->GetComputedValue());

    Handle<Doc> target(Locator("old.tdoc"));
    HandleObjectInfo* const old = target.GetHandleObjectInfo();
    // The temporary handle is gone by the end of this statement, so the baseline taken below
    // counts the reference of mValue but not one of the temporary.
    typed.mValue = Handle<Doc>(Locator("new.tdoc"));
    HandleObjectInfo* const next = typed.mValue.GetHandleObjectInfo();
    const int32_t oldRefs = old->GetRefCount();
    const int32_t nextRefs = next->GetRefCount();
    EXPECT_EQ(made->GetContribution(), 0.0f);

    made->BlendInto(&target, 0.0f);
    EXPECT_EQ(target.GetHandleObjectInfo(), next);
    EXPECT_EQ(old->GetRefCount(), oldRefs - 1);
    EXPECT_EQ(next->GetRefCount(), nextRefs + 1);

    made->BlendInto(&target, 1.0f);   // the same record again: counts unchanged
    EXPECT_EQ(next->GetRefCount(), nextRefs + 1);

    // An empty value empties the target.
    typed.mValue.Clear();
    // Two references go in this stretch: Clear drops the one in mValue and the blend drops the
    // target's, taking the count from nextRefs + 1 to nextRefs - 1.
    made->BlendInto(&target, 0.25f);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(next->GetRefCount(), nextRefs - 1);

    typed.mValue = Handle<Doc>(Locator("kept.tdoc"));
    // The holder lives in the stack buffer, so only its destructor may run; delete would hand
    // stack memory to the heap. Neither made nor typed may be used after this.
    made->~ComputedValueBase();   // releases the value's reference
}

TEST_F(HandleComputedValue, CountsWheneverTheContributionIsNotZero) {
    ComputedValueBase* const made = CreateComputedValue(GetMetaClassDescription<Handle<Doc>>());
    ASSERT_NE(made, nullptr);
    auto& typed = *static_cast<ComputedValue<HandleBase>*>(made->GetComputedValue());
    // The answer is 0 or 1, not the contribution itself: 0.3 gives 1. Negative zero compares equal
    // to zero and gives 0, while NaN compares unequal to everything and gives 1.
    const struct {
        float contribution;
        float expected;
    } cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {1e-30f, 1.0f}, {-0.5f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {0.3f, 1.0f}};
    for (const auto& c : cases) {
        typed.mContribution = c.contribution;
        EXPECT_EQ(made->GetContribution(), c.expected) << c.contribution;
    }
    delete made;
}

// The holder of the 32-bit layout takes 20 bytes; ours is its own size. A
// buffer short of it, or none, sends the holder to the pool.
TEST_F(HandleComputedValue, HolderIsBuiltInABufferThatFitsItElseTakenFromThePool) {
    constexpr uint32_t kHolderSize = uint32_t(sizeof(ComputedValueDerived<HandleBase>));
    const struct {
        const char* name;
        uint32_t bufferSize;   // 0: no buffer
        bool inPlace;
    } cases[] = {
        {"no buffer", 0, false},
        {"16 bytes", 16, false},
        {"one byte short", kHolderSize - 1, false},
        {"the holder's size", kHolderSize, true},
        {"larger", kHolderSize + 16, true},
    };
    MetaClassDescription* const description = GetMetaClassDescription<Handle<Doc>>();
    const MetaOperation create = description->GetOperation(eMetaOpCreateComputedValue);
    ASSERT_NE(create, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The array is as large as the biggest row needs; the smaller rows only claim less through
        // mBufferSize, so the choice rests on the stated size and not on the real one.
        alignas(16) unsigned char buffer[kHolderSize + 16];
        MetaCreateComputedValueRecord record;
        record.mpBuffer = c.bufferSize ? buffer : nullptr;
        record.mBufferSize = c.bufferSize;
        EXPECT_EQ(create(nullptr, description, nullptr, &record), eMetaOp_Succeed);
        ASSERT_NE(record.mpResult, nullptr);
        // An in-place holder starts at the first byte of the buffer, so comparing addresses tells
        // the two origins apart.
        EXPECT_EQ(static_cast<void*>(record.mpResult) == buffer, c.inPlace);
        const auto& typed = *static_cast<ComputedValue<HandleBase>*>(record.mpResult->GetComputedValue());
        EXPECT_TRUE(typed.mValue.IsEmpty() && typed.mAdditiveValue.IsEmpty());
        EXPECT_EQ(typed.mContribution, 0.0f);
        EXPECT_EQ(typed.mPassThrough, 1.0f);
        if (c.inPlace)
            record.mpResult->~ComputedValueBase();
        else
            delete record.mpResult;
    }
}

} // namespace
