// Computed sound event names: every kind takes over only the names of the
// value it is given or blends toward, and keeps its own kind.

#include "GameEngine/audio/SoundEventName.h"

#include <gtest/gtest.h>

namespace SoundEventNameTest {
namespace {

template <int32_t kKind>
ComputedValue<SoundEventName<kKind>>& Typed(ComputedValueBase& made) {
    return *static_cast<ComputedValue<SoundEventName<kKind>>*>(made.GetComputedValue());
}

TEST(SoundEventNameComputedValue, TakesTheNamesOfAnyKindFromHalfWeight) {
    InstallComputedValueCreation<SoundEventName<0>>();
    // A snapshot's name handed to a plain event name's computed value.
    const SoundEventName<1> snapshot(Symbol("harbour bell"));
    ComputedValueBase* const made = CreateComputedValue(GetMetaClassDescription<SoundEventName<0>>(), &snapshot);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Typed<0>(*made).mValue.mEventGuid, Symbol("harbour bell"));
    EXPECT_TRUE(Typed<0>(*made).mAdditiveValue.IsEmpty());
    EXPECT_EQ(made->GetContribution(), 0.0f);

    Typed<0>(*made).mContribution = 0.5f;
    const struct {
        float factor;
        bool taken;
    } cases[] = {{0.99f, false}, {1.0f, true}, {2.0f, true}};
    for (const auto& c : cases) {
        SoundEventName<0> out(Symbol("gull"));
        made->BlendInto(&out, c.factor);
        EXPECT_EQ(out.mEventGuid, c.taken ? Symbol("harbour bell") : Symbol("gull")) << c.factor;
    }
    delete made;

    InstallComputedValueCreation<SoundEventName<2>>();
    ComputedValueBase* const fresh = CreateComputedValue(GetMetaClassDescription<SoundEventName<2>>());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(Typed<2>(*fresh).mValue.IsEmpty());
    delete fresh;
}

} // namespace
} // namespace SoundEventNameTest
