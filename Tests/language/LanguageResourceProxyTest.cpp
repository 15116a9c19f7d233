// The language modification record: an undescribed pair of texts whose
// object operations make, copy and free both.

#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

namespace {

using ModRes = LanguageResourceProxy::ModRes;

MetaClassDescription* Description() { return GetMetaClassDescription<ModRes>(); }

TEST(LanguageModRes, DescriptionHasNoMembersAndNoOperations) {
    MetaClassDescription* const description = Description();
    EXPECT_STREQ(description->mpTypeInfoName, "struct LanguageResourceProxy::ModRes");
    EXPECT_EQ(description->mClassSize, sizeof(ModRes));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(description->mMetaOperationsList, nullptr);

    MetaClassDescription* const map = GetMetaClassDescription<Map<int32_t, ModRes>>();
    EXPECT_STREQ(map->mpTypeInfoName,
                 "class Map<int,struct LanguageResourceProxy::ModRes,struct std::less<int> >");
    Map<int32_t, ModRes> probe;
    EXPECT_EQ(probe.GetElementClassDescription(), description);
}

TEST(LanguageModRes, ObjectOperationsMakeCopyAndFreeBothTexts) {
    MetaClassDescription* const description = Description();
    auto* const made = static_cast<ModRes*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mFirst.empty());
    EXPECT_TRUE(made->mSecond.empty());

    // Long enough to live on the heap, so a shallow copy or a missed free
    // shows under the sanitizers.
    made->mFirst = "a first text longer than any inline buffer of a string";
    made->mSecond = "a second text, also longer than an inline buffer holds";
    alignas(ModRes) unsigned char block[sizeof(ModRes)];
    description->CopyConstruct(block, made);
    description->Delete(made);
    auto* const copy = reinterpret_cast<ModRes*>(block);
    EXPECT_EQ(copy->mFirst, String("a first text longer than any inline buffer of a string"));
    EXPECT_EQ(copy->mSecond, String("a second text, also longer than an inline buffer holds"));
    description->Destroy(block);

    description->Delete(nullptr);
    EXPECT_EQ(description->Construct(nullptr), nullptr);
}

} // namespace
