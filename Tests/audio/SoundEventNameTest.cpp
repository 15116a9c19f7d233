// Computed sound event names: every kind takes over only the names of the
// value it is given or blends toward, and keeps its own kind.

#include "../support/CommandOutput.h"

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstdlib>
#include <string>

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

TEST(SoundEventName, ConstructorsFillIdentifierResolvedKeyAndKind) {
    const Symbol guid("{00000001-0002-0003-0405-060708090a0b}");
    SoundEventName<2> resolved(guid, 2);
    resolved.SetResolvedKey(Symbol("dialog line 7"));
    const struct {
        const char* name;
        SoundEventName<2> value;
        Symbol guid;
        Symbol resolved;
        int32_t kind;
    } cases[] = {
        {"default", SoundEventName<2>(), Symbol(), Symbol(), 0},
        {"kind only", SoundEventName<2>(int32_t(2)), Symbol(), Symbol(), 2},
        {"identifier", SoundEventName<2>(guid), guid, guid, 0},
        {"identifier and kind", SoundEventName<2>(guid, 2), guid, guid, 2},
        {"copy", SoundEventName<2>(resolved), guid, Symbol("dialog line 7"), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.mEventGuid, c.guid) << c.name;
        EXPECT_EQ(c.value.GetResolvedKey(), c.resolved) << c.name;  // falls back to the identifier
        EXPECT_EQ(c.value.GetKind(), c.kind) << c.name;
    }
}

// Names with one identifier are the same event, whatever they resolved to
// and whatever kind they were made as; the stored form holds the identifier
// alone.
TEST(SoundEventName, EquivalenceComparesTheIdentifierAlone) {
    SoundEventName<0> a(Symbol("{a}"), 0);
    SoundEventName<0> b(Symbol("{a}"));
    a.SetResolvedKey(Symbol("one key"));
    b.SetResolvedKey(Symbol("another key"));
    const SoundEventName<0> other(Symbol("{b}"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);

    MetaClassDescription* const type = GetMetaClassDescription<SoundEventName<0>>();
    const struct {
        const SoundEventName<0>* other;
        bool equal;
    } cases[] = {{&b, true}, {&other, false}};
    for (const auto& c : cases) {
        MetaEquivalenceRecord record{!c.equal, c.other};
        EXPECT_EQ(PerformMetaOperation(&a, type, nullptr, eMetaOpEquivalence, nullptr, &record), eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.equal);
    }
    const MetaMemberDescription* const member = type->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->mpNextMember, nullptr);
    const MetaMemberDescription* const stored = GetMetaClassDescription<SoundEventNameBase>()->mpFirstMember;
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->mpName, "mEventGuid");
    EXPECT_EQ(stored->mpNextMember, nullptr);
}

// A dialog wave's key is its number continued by ".wav": the same Symbol as
// the whole text, and the CRC-64 a script outside the engine works out.
TEST(SoundEventName, WaveKeysContinueTheNumbersSymbol) {
    std::string text;
    ASSERT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' -c \"import sys; sys.path.insert(0, '" STORED_SYMBOLS_DIR
                                    "'); from stored_symbols import crc64; print(crc64(b'42.wav'))\"",
                                    text));
    const Symbol continued = Symbol::Concat(Symbol("42"), ".wav");
    EXPECT_EQ(continued, Symbol("42.wav"));
    EXPECT_EQ(continued.GetCRC(), std::strtoull(text.c_str(), nullptr, 10));
    Symbol inPlace("42");
    inPlace.Concat(".WAV");  // case-folded like the whole text
    EXPECT_EQ(inPlace, continued);
}

} // namespace
} // namespace SoundEventNameTest
