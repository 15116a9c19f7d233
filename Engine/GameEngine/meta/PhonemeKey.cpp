#include "GameEngine/meta/PhonemeKey.h"

#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

PhonemeKey::PhonemeKey() : PhonemeKey(GetDefault()) {}

const PhonemeKey& PhonemeKey::GetDefault() {
    static const PhonemeKey key(Symbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f);
    return key;
}

void PhonemeKey::BuildMetaClassDescription(MetaClassDescription& description) {
    MarkValueType(description);
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    struct Entry {
        const char* name;
        uint32_t offset;
        MetaClassDescription* type;
    };
    const Entry entries[] = {
        {"mPhoneme", uint32_t(offsetof(PhonemeKey, mPhoneme)), symbol},
        {"mFadeInTime", uint32_t(offsetof(PhonemeKey, mFadeInTime)), f},
        {"mHoldTime", uint32_t(offsetof(PhonemeKey, mHoldTime)), f},
        {"mFadeOutTime", uint32_t(offsetof(PhonemeKey, mFadeOutTime)), f},
        {"mTargetContribution", uint32_t(offsetof(PhonemeKey, mTargetContribution)), f},
    };
    static MetaMemberDescription members[std::size(entries)];
    for (size_t i = 0; i < std::size(entries); ++i) {
        members[i] = {};
        members[i].mpName = entries[i].name;
        members[i].mOffset = entries[i].offset;
        members[i].mpMemberDesc = entries[i].type;
        description.AddMember(&members[i]);
    }
}
