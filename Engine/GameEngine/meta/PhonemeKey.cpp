/*
 * Builds lip-sync keys, reads them from text and describes them to the meta system. Generic code
 * reaches a key through its description: BuildMetaClassDescription installs small adapter
 * functions that check their untyped pointers, cast them and hand the work to FromString,
 * operator== or the member-wise serialiser. The adapters report through meta operation result
 * codes, and the comparison leaves its answer in the record passed as user data.
 */
#include "GameEngine/meta/PhonemeKey.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

PhonemeKey::PhonemeKey() : PhonemeKey(GetDefault()) {}

const PhonemeKey& PhonemeKey::GetDefault() {
    // This must use the five-argument constructor: the default one copies GetDefault() and would
    // re-enter this initialisation.
    static const PhonemeKey key(Symbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f);
    return key;
}

bool PhonemeKey::FromString(const char* text) {
    if (!text)
        return false;
    char name[kMaxNameLength + 1] = {};
    float times[3] = {0.0f, 0.0f, 0.0f};
    float contribution = 1.0f;
    // The width 255 has to stay in step with kMaxNameLength, as the buffer holds that plus the
    // terminator. "AA 0.1 0.2" converts three items, so fade-out stays 0 and contribution 1. Empty
    // text gives EOF, which is negative and also below 1.
    if (std::sscanf(text, "%255s %f %f %f %f", name, &times[0], &times[1], &times[2], &contribution) < 1)
        return false;
    mPhoneme = Symbol(name);
    mFadeInTime = times[0];
    mHoldTime = times[1];
    mFadeOutTime = times[2];
    mTargetContribution = contribution;
    return true;
}

namespace {

int32_t PhonemeKeySerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* stream) {
    // Any result other than success is reduced to plain failure.
    return MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                          : eMetaOp_Fail;
}

// Keys have no text form to show.
int32_t PhonemeKeyToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

int32_t PhonemeKeyFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* source) {
    const auto* const text = static_cast<const String*>(source);
    if (!object || !text)
        return eMetaOp_Fail;
    return static_cast<PhonemeKey*>(object)->FromString(text->c_str()) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t PhonemeKeyEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!object || !record || !record->mpOther)
        return eMetaOp_Fail;
    // The return value only tells whether a comparison took place; the outcome itself is in
    // mbEqual.
    record->mbEqual = *static_cast<const PhonemeKey*>(object) == *static_cast<const PhonemeKey*>(record->mpOther);
    return eMetaOp_Succeed;
}

} // namespace

void PhonemeKey::BuildMetaClassDescription(MetaClassDescription& description) {
    MarkValueType(description);
    // Static, because the description links to these records rather than to copies made for this
    // call.
    static MetaOperationDescription operations[] = {
        {eMetaOpSerialize, &PhonemeKeySerialize, nullptr},
        {eMetaOpToString, &PhonemeKeyToString, nullptr},
        {eMetaOpFromString, &PhonemeKeyFromString, nullptr},
        {eMetaOpEquivalence, &PhonemeKeyEquivalence, nullptr},
    };
    for (MetaOperationDescription& operation : operations)
        description.InstallOperation(&operation);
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
