// Dialog conditions as their descriptions make, copy and destroy them: a
// copy keeps the identifier and the kind's fields and is followed by no
// weak reference of the source.

#include "GameEngine/dialog/DlgCondition.h"

#include <gtest/gtest.h>

namespace {

template <class T>
void ExpectCopyTakesAFreshSlot(void (*fill)(T&), bool (*same)(const T&, const T&)) {
    SCOPED_TRACE(TypeName<T>::Get());
    MetaClassDescription* const description = GetMetaClassDescription<T>();
    auto* const source = static_cast<T*>(description->New());
    ASSERT_NE(source, nullptr);
    source->mDlgObjID.mID = Symbol("condition 7");
    fill(*source);
    WeakPtr<DlgCondition> weak(source);
    ASSERT_NE(source->GetWeakPointerSlot(), nullptr);

    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    description->Destroy(block);
    description->CopyConstruct(block, source);
    auto* const copy = static_cast<T*>(block);
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(copy->mDlgObjID.mID, Symbol("condition 7"));
    EXPECT_TRUE(same(*copy, *source));

    // Held through its base, it is cast to its own kind.
    void* object = static_cast<DlgCondition*>(copy);
    MetaClassDescription* concrete = nullptr;
    description->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, block);

    // The copy goes first; the source's weak reference still reaches it.
    description->Delete(block);
    EXPECT_EQ(weak.Get(), source);
    description->Delete(source);
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST(DlgCondition, CopiesTakeAFreshWeakSlotAndKeepTheirFields) {
    ExpectCopyTakesAFreshSlot<DlgConditionTime>(
        [](DlgConditionTime& c) {
            c.mSeconds = 2.5f;
            c.mDurationClass = 3;
        },
        [](const DlgConditionTime& a, const DlgConditionTime& b) {
            return a.mSeconds == b.mSeconds && a.mDurationClass == b.mDurationClass;
        });
    ExpectCopyTakesAFreshSlot<DlgConditionInput>([](DlgConditionInput&) {},
                                                 [](const DlgConditionInput&, const DlgConditionInput&) { return true; });
    ExpectCopyTakesAFreshSlot<DlgConditionRule>([](DlgConditionRule& c) { c.mRule.mName = "gate open"; },
                                                [](const DlgConditionRule& a, const DlgConditionRule& b) {
                                                    return a.mRule.mName == b.mRule.mName;
                                                });
}

TEST(DlgCondition, NullAddressesDoNothing) {
    for (MetaClassDescription* const description :
         {GetMetaClassDescription<DlgConditionRule>(), GetMetaClassDescription<DlgConditionTime>(),
          GetMetaClassDescription<DlgConditionInput>()}) {
        SCOPED_TRACE(description->mpTypeInfoName);
        const MetaObjectOperations* const ops = description->mpObjectOperations;
        EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
        DlgConditionInput source;
        ops->mpCopyConstruct(nullptr, &source);
        ops->mpDelete(nullptr);
    }
}

} // namespace
