#include "GameEngine/meta/PhonemeKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PhonemeKey, NewKeysAreTheSharedNeutralKey) {
    const PhonemeKey key;
    EXPECT_EQ(key.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(key.mFadeInTime, 0.0f);
    EXPECT_EQ(key.mHoldTime, 0.0f);
    EXPECT_EQ(key.mFadeOutTime, 0.0f);
    EXPECT_EQ(key.mTargetContribution, 1.0f);
    EXPECT_EQ(key, PhonemeKey::GetDefault());

    PhonemeKey changed;
    changed.mPhoneme = Symbol("AA");
    changed.mFadeInTime = 0.25f;
    changed.mHoldTime = 0.5f;
    changed.mFadeOutTime = 0.125f;
    changed.mTargetContribution = 0.75f;
    const PhonemeKey copy(changed);
    EXPECT_EQ(copy, changed);
    PhonemeKey assigned;
    assigned = changed;
    EXPECT_EQ(assigned, changed);
    // The shared key stays as it was made.
    EXPECT_EQ(PhonemeKey().mPhoneme, Symbol("Neutral"));
}

TEST(PhonemeKey, DescriptionListsTheFieldsInOrder) {
    MetaClassDescription* const description = GetMetaClassDescription<PhonemeKey>();
    EXPECT_EQ(description->mHash, Symbol("PhonemeKey"));
    std::vector<std::string> names;
    for (const MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
        names.emplace_back(member->mpName);
    const std::vector<std::string> expected = {"mPhoneme", "mFadeInTime", "mHoldTime", "mFadeOutTime",
                                               "mTargetContribution"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(description->mpFirstMember->mpMemberDesc, GetMetaClassDescription<Symbol>());
}

} // namespace
