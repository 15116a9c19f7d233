// The descriptions of the value templates: the name keys of every catalogue
// row after start-up registration (derived independently by
// fixtures/value_template_names.py), the base entries, the value types,
// the object operations, and a getter first asked from eight threads.

#include "GameEngine/app/ValueTemplateInstances.h"

#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/animation/values/templates/ValueTemplateOperations.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RowNames {
    int32_t row;
    const char* keyframed;
    const char* animated;
    const char* sample;
    const char* compressed;   // empty for Handle<Chore>
    const char* single;
};

constexpr RowNames kRowNames[] = {
#include "fixtures/value_template_names.inc"
};

std::vector<std::string> MemberNames(const MetaClassDescription* description) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mpName);
    return names;
}

// Deletes `made`; null objects and destinations change nothing; New
// reports a heap failure as null.
void ExpectNullsIgnoredAndFailureReported(const MetaObjectOperations& ops, void* made) {
    ops.mpDelete(made);
    ops.mpDelete(nullptr);
    ops.mpCopyConstruct(nullptr, made);
    EXPECT_EQ(ops.mpConstruct(nullptr), nullptr);
    Win32::InjectHeapFailures(1);
    EXPECT_EQ(ops.mpNew(), nullptr);
    Win32::InjectHeapFailures(0);
}

TEST(ValueTemplateDescriptions, RegistrationFindsEveryRowByItsNameKey) {
    RegisterValueTemplateDescriptions(GetHigherValueTemplateRows());
    static_assert(std::size(kRowNames) == 36);
    for (const RowNames& row : kRowNames) {
        if (row.row == 36)
            continue;   // Handle<Chore>: built on first use only
        for (const char* name : {row.keyframed, row.animated, row.sample, row.compressed, row.single})
            EXPECT_NE(FindMetaClassDescription(Symbol(name)), nullptr) << "row " << row.row << ": " << name;
    }
    for (const char* never : {"CompressedKeys<Handle<Chore>>", "SingleValue<Handle<Chore>>"})
        EXPECT_EQ(FindMetaClassDescription(Symbol(never)), nullptr) << never;
    EXPECT_EQ(FindMetaClassDescription(Symbol("KeyframedValue<Handle<WalkBoxes>>")),
              GetMetaClassDescription<KeyframedValue<Handle<WalkBoxes>>>());
}

// Registration walks the rows in catalogue order, whichever folder gives them.
TEST(ValueTemplateDescriptions, RowTablesCoverTheCatalogueOnce) {
    std::set<int32_t> rows;
    int32_t last = 0;
    for (const ValueTemplateRowGetters& row : GetValueTemplateRows()) {
        EXPECT_GT(row.mRow, last) << "ascending";
        last = row.mRow;
        rows.insert(row.mRow);
    }
    last = 0;
    for (const ValueTemplateRowGetters& row : GetHigherValueTemplateRows()) {
        EXPECT_GT(row.mRow, last) << "ascending";
        last = row.mRow;
        EXPECT_TRUE(rows.insert(row.mRow).second) << "row " << row.mRow << " twice";
    }
    EXPECT_EQ(rows.size(), 35u);
    EXPECT_EQ(*rows.begin(), 1);
    EXPECT_EQ(*rows.rbegin(), 35);
}

TEST(ValueTemplateDescriptions, BaseEntriesAndValueTypes) {
    MetaClassDescription* const animated = GetMetaClassDescription<AnimatedValueInterface<int32_t>>();
    ASSERT_NE(animated->mpFirstMember, nullptr);
    EXPECT_EQ(MemberNames(animated), std::vector<std::string>{"Baseclass_AnimationValueInterfaceBase"});
    EXPECT_EQ(animated->mpFirstMember->mFlags, 0x10u);
    EXPECT_EQ(animated->mpFirstMember->mOffset, 0u);

    MetaClassDescription* const keyframed = GetMetaClassDescription<KeyframedValue<int32_t>>();
    EXPECT_EQ(MemberNames(keyframed),
              (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface",
                                        "mMinVal", "mMaxVal", "mSamples"}));
    EXPECT_EQ(keyframed->mpFirstMember->mpMemberDesc, animated);

    KeyframedValue<int32_t> value;
    EXPECT_EQ(value.GetValueType()->GetTypeSymbol(), Symbol("int32"));
    EXPECT_EQ(static_cast<KeyframedValueInterface&>(value).GetValueClassDescription(), value.GetValueType());
    EXPECT_EQ(KeyframedValue<uint64_t>().GetValueType()->GetTypeSymbol(), Symbol("uint64"));
    EXPECT_EQ(static_cast<AnimatedValueInterface<int32_t>&>(value).GetMetaClassDescription(), keyframed);
}

// The shared operations serve any template value: New on the engine heap
// (null when it refuses), copies of the name and flags, null ignored, and
// the cast to the concrete object through the value's own operations.
TEST(ValueTemplateDescriptions, ObjectOperations) {
    using Animated = AnimatedValueInterface<Color>;
    const MetaObjectOperations& ops = ValueTemplateObjectOperations<Animated>::kTable;

    void* const made = ops.mpNew();
    ASSERT_NE(made, nullptr);
    auto* const value = static_cast<Animated*>(made);
    EXPECT_EQ(value->GetName(), Symbol());
    EXPECT_EQ(value->GetFlags(), 0u);
    value->SetName(Symbol("tint"));
    value->SetFlags(0x12345);

    alignas(16) unsigned char place[sizeof(Animated)];
    ops.mpCopyConstruct(place, made);
    auto* const copy = reinterpret_cast<Animated*>(place);
    EXPECT_EQ(copy->GetName(), Symbol("tint"));
    EXPECT_EQ(copy->GetFlags(), 0x12345u);
    ops.mpDestroy(place);

    void* object = made;
    MetaClassDescription* description = nullptr;
    ops.mpCastToConcreteObject(&object, &description);
    EXPECT_EQ(object, made);
    EXPECT_EQ(description, GetMetaClassDescription<Animated>());

    ExpectNullsIgnoredAndFailureReported(ops, made);

    // A keyframed value reached through its sample-access part.
    KeyframedValue<Color> keyframed;
    void* part = static_cast<KeyframedValueInterface*>(&keyframed);
    CastKeyframedValueToConcrete(&part, &description);
    EXPECT_EQ(part, static_cast<void*>(&keyframed));
    EXPECT_EQ(description, GetMetaClassDescription<KeyframedValue<Color>>());
}

// Every template's record: New gives an object and null when the heap
// refuses; null objects and destinations are ignored; a copy made in place
// and destroyed in place leaves the heap as it was.
TEST(ValueTemplateDescriptions, RecordsIgnoreNullAndReportHeapFailure) {
    MetaClassDescription* const descriptions[] = {
        GetMetaClassDescription<AnimatedValueInterface<String>>(),
        GetMetaClassDescription<KeyframedValue<String>>(),
        GetMetaClassDescription<KeyframedSample<String>>(),
        GetMetaClassDescription<DCArray<KeyframedSample<String>>>(),
        GetMetaClassDescription<KeyframedValue<Handle<WalkBoxes>>>(),
    };
    for (MetaClassDescription* const description : descriptions) {
        String name;
        description->GetTypeName(name);
        SCOPED_TRACE(name.c_str());
        const MetaObjectOperations& ops = *description->mpObjectOperations;
        void* const made = ops.mpNew();
        ASSERT_NE(made, nullptr);
        std::vector<unsigned char> place(description->mClassSize + 16);
        void* const aligned = place.data() + (16 - reinterpret_cast<uintptr_t>(place.data()) % 16) % 16;
        ops.mpCopyConstruct(aligned, made);
        ops.mpDestroy(aligned);
        ExpectNullsIgnoredAndFailureReported(ops, made);
    }
}

// No test builds the templates over Handle<Chore> before this one, and
// registration never names them.
TEST(ValueTemplateDescriptions, EightThreadsBuildAGetterOnce) {
    constexpr int kThreads = 8;
    std::vector<MetaClassDescription*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            seen[i] = GetMetaClassDescription<KeyframedValue<Handle<Chore>>>();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (MetaClassDescription* description : seen)
        EXPECT_EQ(description, seen[0]);
    EXPECT_EQ(MemberNames(seen[0]).size(), 5u) << "members listed once";
    int found = 0;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        found += d->GetTypeSymbol() == Symbol("KeyframedValue<Handle<Chore>>");
    EXPECT_EQ(found, 1);
}

} // namespace
