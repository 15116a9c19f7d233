// The typed mixers as the reflection layer sees them: their descriptions,
// the object operations and operation 7 of their value types.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/HandleMixer.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the typed mixers from the reflection side, going from a description to its object
// operations and on to the objects they make. One group of tests builds, copies and destroys
// mixers through those operations, and the other goes through the creation operation installed on
// the value types, including a repeated install and an exhausted pool. Descriptions, installed
// operations and the mixer pool are shared by the whole process, so a test installs what it needs,
// accepts an earlier install and gives back the mixers it took.
std::string NameOf(const MetaClassDescription* description) {
    String name;
    description->GetTypeName(name);
    return name.c_str();
}

// One row of the description test with the mixer's type erased: templates turn into function
// pointers and numbers, so a single loop can check every value type.
struct DescriptionCase {
    const char* name;
    MetaClassDescription* (*describe)();
    MetaClassDescription* valueType;
    uint32_t size;
    AnimationMixerBase* (*make)();
};

template <class T>
DescriptionCase CaseOf(const char* name) {
    // The getter's address is stored, not its result, so the loop itself can call it twice. The
    // value type's description, by contrast, is fetched while the row is built.
    return {name, &GetMetaClassDescription<AnimationMixer<T>>, GetMetaClassDescription<T>(),
            uint32_t(sizeof(AnimationMixer<T>)), [] { return static_cast<AnimationMixerBase*>(new AnimationMixer<T>()); }};
}

TEST(AnimationMixerGlue, DescriptionsCarryTheBaseMemberAndTheObjectOperationsOnly) {
    const DescriptionCase cases[] = {
        CaseOf<float>("AnimationMixer<float>"),
        CaseOf<String>("AnimationMixer<String>"),
        CaseOf<Handle<PropertySet>>("AnimationMixer<Handle<PropertySet>>"),
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        MetaClassDescription* const description = c.describe();
        // A second request must give the same pointer, because types are compared by description
        // address throughout.
        EXPECT_EQ(c.describe(), description);
        EXPECT_EQ(NameOf(description), c.name);
        // Finding it by name shows that the description was also registered, not just built and
        // returned.
        EXPECT_EQ(FindMetaClassDescription(Symbol(c.name)), description);
        EXPECT_EQ(description->mClassSize, c.size);
        // The mixer's own description has no operation list; the operation that creates mixers
        // hangs on the value type, such as float.
        EXPECT_EQ(description->mMetaOperationsList, nullptr);

        const MetaMemberDescription* const member = description->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, "Baseclass_AnimationValueInterfaceBase");
        // Offset 0 means that a mixer and its base share one address, so a pointer to either can
        // be handed on without adjustment.
        EXPECT_EQ(member->mOffset, 0u);
        EXPECT_EQ(member->mFlags & MemberFlag_BaseClass, uint32_t(MemberFlag_BaseClass));
        EXPECT_EQ(member->mpMemberDesc, GetMetaClassDescription<AnimationValueInterfaceBase>());
        EXPECT_EQ(member->mpNextMember, nullptr);

        const MetaObjectOperations& ops = *description->mpObjectOperations;
        // These are ASSERTs because the operations are called below, where a null pointer would
        // crash the run instead of failing the test.
        ASSERT_NE(ops.mpNew, nullptr);
        ASSERT_NE(ops.mpDelete, nullptr);
        ASSERT_NE(ops.mpConstruct, nullptr);
        ASSERT_NE(ops.mpCopyConstruct, nullptr);
        ASSERT_NE(ops.mpDestroy, nullptr);
        ASSERT_NE(ops.mpCastToConcreteObject, nullptr);

        // New gives a mixer of the value type that names this description.
        auto* const made = static_cast<AnimationMixerBase*>(ops.mpNew());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetValueType(), c.valueType);
        EXPECT_EQ(made->GetMetaClassDescription(), description);
        // The operation takes an untyped pointer, so the mixer is converted to its interface base
        // before the type is lost. Both arguments are then rewritten in place with the concrete
        // object and its description.
        void* object = static_cast<AnimationValueInterfaceBase*>(made);
        MetaClassDescription* concrete = nullptr;
        ops.mpCastToConcreteObject(&object, &concrete);
        EXPECT_EQ(concrete, description);
        EXPECT_EQ(object, made->GetObjectPointer());
        ops.mpDelete(made);
        // Delete has to accept null; the pool test below relies on it when it deletes a mixer that
        // was never made.
        ops.mpDelete(nullptr);
        // Construct passes a null place through as null and builds nothing.
        EXPECT_EQ(ops.mpConstruct(nullptr), nullptr);
        ops.mpCopyConstruct(nullptr, made);   // ignored

        // Construct and Destroy in place.
        alignas(16) unsigned char place[kAnimationMixerBlockSize];
        auto* const built = static_cast<AnimationMixerBase*>(ops.mpConstruct(place));
        // Compared as plain addresses: Construct must build exactly where it was told and return
        // that place.
        ASSERT_EQ(static_cast<void*>(built), static_cast<void*>(place));
        EXPECT_EQ(built->GetValueType(), c.valueType);
        EXPECT_EQ(built->GetValueCount(), 0u);
        // Destroy ends the object but must not free it, since the memory is a local array. Delete
        // would be the wrong partner for Construct here.
        ops.mpDestroy(built);
    }
}

// A copy takes the settings of its source but none of its entries, so no
// entry is released twice.
TEST(AnimationMixerGlue, CopiesStartWithoutEntries) {
    MetaClassDescription* const description = GetMetaClassDescription<AnimationMixer<float>>();
    AnimationMixer<float> source;
    source.SetName(Symbol("mixed"));
    // A flag set by hand keeps the later comparison from passing on two zero values.
    source.SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
    Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->Play();
    AnimationMixer<float> inner;   // any value; never computed here
    source.AddValue(controller.Get(), &inner, nullptr, nullptr);
    ASSERT_EQ(source.GetValueCount(), 1u);

    alignas(16) unsigned char place[kAnimationMixerBlockSize];
    // The target is raw memory, so a copy that left out a field would show up in the checks below.
    description->mpObjectOperations->mpCopyConstruct(place, &source);
    auto* const copy = reinterpret_cast<AnimationMixer<float>*>(place);
    EXPECT_EQ(copy->GetName(), Symbol("mixed"));
    EXPECT_EQ(copy->GetFlags(), source.GetFlags());
    EXPECT_EQ(copy->GetValueCount(), 0u);
    EXPECT_EQ(copy->GetValueType(), source.GetValueType());
    EXPECT_EQ(copy->GetMetaClassDescription(), description);
    description->mpObjectOperations->mpDestroy(copy);
    // Destroying the copy must leave the source's entry alone. The count stays 1, and the removal
    // that follows still finds something to remove.
    EXPECT_EQ(source.GetValueCount(), 1u);
    EXPECT_TRUE(source.RemoveValues(controller.Get()));
    controller = nullptr;
    // The entry is gone and the last local reference was just dropped, so the controller can be
    // collected here and does not reach the next test.
    PlaybackController::DestroyUnreferenced();
}

// No other test asks for this description: the two threads build it.
TEST(AnimationMixerGlue, ConcurrentFirstRequestsBuildOneDescription) {
    // Both threads wait here until the other has arrived, which makes their first requests overlap
    // as closely as possible.
    std::latch start(2);
    // Sized up front and never resized, so each thread writes its own slot without a lock. The
    // slots are read after both joins.
    std::vector<MetaClassDescription*> got(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            got[i] = GetMetaClassDescription<AnimationMixer<Handle<Skeleton>>>();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(got[0], got[1]);
    // Equal pointers alone would not reveal a second description that was registered and then
    // dropped, so the registered list is searched for the name too.
    int named = 0;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        named += NameOf(d) == "AnimationMixer<Handle<Skeleton>>";
    EXPECT_EQ(named, 1);
}

TEST(AnimationMixerGlue, CreationAnswersOneWithAMixerOrNull) {
    InstallAnimationMixerOperations();
    InstallAnimationMixerCreation<Handle<PropertySet>>();
    struct Case {
        const char* what;
        MetaClassDescription* type;
        bool bExisting;
        bool bMixer;
    };
    const Case cases[] = {
        {"float", GetMetaClassDescription<float>(), false, true},
        {"float over an existing value", GetMetaClassDescription<float>(), true, false},
        {"String", GetMetaClassDescription<String>(), false, true},
        {"handle", GetMetaClassDescription<Handle<PropertySet>>(), false, true},
        {"handle over an existing value", GetMetaClassDescription<Handle<PropertySet>>(), true, false},
    };
    // Used for its address alone, as a non-null pointer, so it does not matter that its value type
    // differs from the rows'.
    AnimationMixer<bool> existing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MetaOperation create = c.type->GetOperation(eMetaOpCreateAnimationMixer);
        ASSERT_NE(create, nullptr);
        // The result field starts out non-null, so a null found afterwards must have been written
        // by the operation and is not a leftover.
        MetaCreateAnimationMixerRecord record = {c.bExisting ? &existing : nullptr, &existing};
        // The operation reports success even when it makes nothing, so a caller has to look at the
        // mixer pointer and not at this result.
        EXPECT_EQ(create(nullptr, c.type, nullptr, &record), eMetaOp_Succeed);
        auto* const mixer = static_cast<AnimationMixerBase*>(record.mpMixer);
        if (!c.bMixer) {
            EXPECT_EQ(mixer, nullptr);
            continue;
        }
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetValueType(), c.type);
        // The mixer belongs to whoever ran the operation.
        delete mixer;
    }
    // No operation: the caller's fallback leaves the mixer unmade.
    EXPECT_EQ(GetMetaClassDescription<uint32_t>()->GetOperation(eMetaOpCreateAnimationMixer), nullptr);
    EXPECT_EQ(CreateAnimationMixerForType(GetMetaClassDescription<uint32_t>(), nullptr), nullptr);
}

TEST(AnimationMixerGlue, InstallingAgainKeepsTheFirstOperation) {
    InstallAnimationMixerOperations();
    MetaClassDescription* const description = GetMetaClassDescription<float>();
    // The head is kept as well as the function: a repeated install that linked another node in
    // front would change the head even if the lookup gave the same answer.
    const MetaOperationDescription* const head = description->mMetaOperationsList;
    const MetaOperation first = description->GetOperation(eMetaOpCreateAnimationMixer);
    InstallAnimationMixerOperations();
    InstallAnimationMixerCreation<float>();
    // Static, because a description that did get linked into the type's list would have to outlive
    // the test.
    static MetaOperationDescription other{};
    // Offers a different function under the same operation. With the same function, the last check
    // could not tell the first install from a later one.
    ContainerMeta::InstallOnce(*description, other, eMetaOpCreateAnimationMixer,
                               &MetaOperation_CreateAnimationMixer<Handle<PropertySet>>);
    EXPECT_EQ(description->mMetaOperationsList, head);
    EXPECT_EQ(description->GetOperation(eMetaOpCreateAnimationMixer), first);
}

// Mixers share one pool; when it can grow no further New and operation 7
// give null and the operation still answers 1.
TEST(AnimationMixerGlue, AnExhaustedPoolGivesNull) {
    InstallAnimationMixerOperations();
    MetaClassDescription* const type = GetMetaClassDescription<float>();
    MetaClassDescription* const description = GetMetaClassDescription<AnimationMixer<float>>();
    const MetaOperation create = type->GetOperation(eMetaOpCreateAnimationMixer);
    std::vector<void*> made;
    bool bCreateNull = false, bNewNull = false;
    // The count, 1073741824, is far above the number of attempts below, so the failures last until
    // they are switched off.
    Win32::InjectHeapFailures(1u << 30);
    // The bound ends the loop if the pool never runs out; the test then fails on bCreateNull and
    // does not hang.
    for (int i = 0; i < 200000 && !bCreateNull; ++i) {
        MetaCreateAnimationMixerRecord record = {nullptr, nullptr};
        EXPECT_EQ(create(nullptr, type, nullptr, &record), eMetaOp_Succeed);
        if (record.mpMixer)
            made.push_back(record.mpMixer);
        else
            bCreateNull = true;
    }
    // Asked for right after the operation came back empty, while the heap still fails, so New
    // meets the same exhausted pool.
    void* const extra = description->mpObjectOperations->mpNew();
    bNewNull = extra == nullptr;
    // Switched off before the checks and the clean-up, so that neither they nor later tests run
    // with a failing heap.
    Win32::InjectHeapFailures(0);
    EXPECT_TRUE(bCreateNull);
    EXPECT_TRUE(bNewNull);
    // Null when the test passes; if New did give a mixer, this returns it.
    description->mpObjectOperations->mpDelete(extra);
    // Gives every block back, since later tests draw on the same pool.
    for (void* mixer : made)
        description->mpObjectOperations->mpDelete(mixer);
}

} // namespace
