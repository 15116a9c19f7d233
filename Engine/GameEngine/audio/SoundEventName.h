#pragma once

// The name of a sound event of one kind (the kind is the template argument:
// 1 a bus snapshot). What is stored and compared is the event's identifier,
// the Symbol of its GUID text, held by the base. A value type, so property
// keys and stored records hold it.

#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class SoundEventNameBase {
public:
    // Names are the same event when their identifiers are; the resolved key
    // and the kind do not count.
    bool operator==(const SoundEventNameBase& other) const { return mEventGuid == other.mEventGuid; }

    // The event key a lookup settled on; falls back to the identifier.
    Symbol GetResolvedKey() const { return mResolvedKey.IsEmpty() ? mEventGuid : mResolvedKey; }
    void SetResolvedKey(Symbol key) { mResolvedKey = key; }
    int32_t GetKind() const { return mKind; }

    SoundEventNameBase() = default;
    SoundEventNameBase(Symbol guid, int32_t kind) : mEventGuid(guid), mKind(kind) {}

    // Takes over another name's identifier and resolved key, keeping the kind.
    void TakeNamesOf(const SoundEventNameBase& other) {
        mEventGuid = other.mEventGuid;
        mResolvedKey = other.mResolvedKey;
    }

    // The only stored member.
    Symbol mEventGuid;
    // Not stored: filled when the name is looked up.
    Symbol mResolvedKey;
    // The kind the name was made as, through the constructors that take it;
    // 0 from the others.
    int32_t mKind = 0;
};

template <int32_t kKind>
class SoundEventName : public SoundEventNameBase {
public:
    // Both keys empty, kind 0.
    SoundEventName() = default;
    explicit SoundEventName(int32_t kind) : SoundEventNameBase(Symbol(), kind) {}
    // The identifier; no resolved key yet, kind 0.
    explicit SoundEventName(Symbol guid) : SoundEventNameBase(guid, 0) {}
    SoundEventName(Symbol guid, int32_t kind) : SoundEventNameBase(guid, kind) {}

    bool operator==(const SoundEventName& other) const { return SoundEventNameBase::operator==(other); }
    bool IsEmpty() const { return mEventGuid == Symbol(); }
};

ENGINE_CLASS_TYPE_NAME(SoundEventNameBase);
ENGINE_TYPE_NAME(SoundEventName<0>, "class SoundEventName<0>");
ENGINE_TYPE_NAME(SoundEventName<1>, "class SoundEventName<1>");
ENGINE_TYPE_NAME(SoundEventName<2>, "class SoundEventName<2>");

// A value: "mEventGuid".
template <>
struct MetaClassBuilder<SoundEventNameBase> {
    static void Build(MetaClassDescription& description);
};

namespace SoundEventNameDetail {
// The one member of every kind, its base, filled into that kind's record.
void BuildNamed(MetaClassDescription& description, MetaMemberDescription& base);
// Equal when the event names are (kinds 0 and 2).
void InstallEquivalence(MetaClassDescription& description, MetaOperationDescription& record);
} // namespace SoundEventNameDetail

// A value of any kind whose one member is its base,
// "Baseclass_SoundEventNameBase", stored in a block as any described member
// is.
template <int32_t kKind>
struct MetaClassBuilder<SoundEventName<kKind>> {
    static inline MetaMemberDescription sBase{};
    static inline MetaOperationDescription sEquivalence{};
    static void Build(MetaClassDescription& description) {
        SoundEventNameDetail::BuildNamed(description, sBase);
        if constexpr (kKind != 1)
            SoundEventNameDetail::InstallEquivalence(description, sEquivalence);
    }
};

// Computed values of every kind take over only the names of another value,
// initial or blended (from contribution x factor = 0.5 on); their own kind
// stays.
template <int32_t kKind>
struct ComputedValueBlend<SoundEventName<kKind>> {
    static void BlendInto(const ComputedValue<SoundEventName<kKind>>& computed, SoundEventName<kKind>& out,
                          float factor) {
        if (computed.mContribution * factor >= 0.5f)
            TakeInitialValue(out, computed.mValue);
    }
    static void TakeInitialValue(SoundEventNameBase& value, const SoundEventNameBase& initial) {
        value.TakeNamesOf(initial);
    }
};
extern template class ComputedValueDerived<SoundEventName<0>>;
extern template class ComputedValueDerived<SoundEventName<1>>;
extern template class ComputedValueDerived<SoundEventName<2>>;
