/*
 * Runs arrays, lists and deques through the interface they share, to pin down editing, iteration,
 * copying, resizing and the meta operations of the base. The typed suite repeats one body for
 * three int32 containers and works mostly through a base reference, so a container that behaves
 * differently fails under its own type. Notifications are counted by a RecordingCallback that
 * writes into a log on the test's stack. The container deletes that callback and its destructor
 * writes to the log, so a log has to outlive the callback it serves. The later tests call meta
 * operations directly and compare checksums, converted values and reference counts.
 */
#include "GameEngine/containers/ContainerInterface.h"

#include "ContainerTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Deque.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ContainerTest::RecordingCallback;

namespace {

// Code that knows nothing of the element type beyond its description.
struct Walk {
    std::vector<int32_t> values;
    std::vector<std::string> names;
};

// Follows the whole iteration protocol: begin, test for an end, read and advance, then release the
// state. Elements arrive as untyped pointers, so the cast to int32_t holds just for containers of
// that type.
Walk WalkTypeBlind(ContainerInterface& container) {
    Walk walk;
    ContainerIterationState state;
    container.BeginIteration(state);
    // The loop body reads before it advances, so an empty container must be skipped here. After
    // that, AdvanceIteration's result says whether another element is ready.
    if (!container.IsIterationDone(state)) {
        do {
            walk.values.push_back(*static_cast<int32_t*>(container.GetIteratedElement(state)));
            walk.names.push_back(container.GetIteratedElementName(state).ToStdString());
            EXPECT_EQ(container.GetIteratedKey(state), nullptr);
        } while (container.AdvanceIteration(state));
    }
    // When the iteration carries a release function, it has to be called with its state once the
    // walk is over. It is null for iterations that hold nothing to release.
    if (state.pRelease)
        state.pRelease(state.pState);
    return walk;
}

template <class C>
class ContainerInterfaceTest : public ::testing::Test {};

using Containers = ::testing::Types<DCArray<int32_t>, List<int32_t>, Deque<int32_t>>;
TYPED_TEST_SUITE(ContainerInterfaceTest, Containers);

TYPED_TEST(ContainerInterfaceTest, TypeBlindCodeEditsAndEveryWrapperNotifiesOnce) {
    RecordingCallback::Log log;
    TypeParam typed;
    ContainerInterface& container = typed;
    container.mModifiedCallbacks.Add(new RecordingCallback(&log));

    EXPECT_EQ(container.GetElementClassDescription(), GetMetaClassDescription<int32_t>());
    EXPECT_FALSE(container.HasKeys());
    EXPECT_EQ(container.GetKeyClassDescription(), nullptr);
    EXPECT_TRUE(container.AlwaysTrue());

    // Inserting at the current count appends, so 10, 20 and 30 land at 0, 1 and 2, with one
    // notification each.
    for (int32_t v : {10, 20, 30})
        container.InsertElement(container.GetNumElements(), nullptr, &v, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(log.lastContainer, &container);
    // The callback gets the address of a container pointer, and the type passed with it is the
    // shared pointer description, not that of the concrete container.
    EXPECT_EQ(log.lastType, GetSharedPtrDescription());
    EXPECT_TRUE(log.lastType->mFlags & MetaFlag_NotSerialized);

    ASSERT_EQ(container.GetNumElements(), 3);
    EXPECT_EQ(*static_cast<int32_t*>(container.GetElement(1)), 20);
    // Index 3 is one past the end. The element is null there, yet the name is still the index as
    // text, so a name does not prove that an element exists.
    EXPECT_EQ(container.GetElement(3), nullptr);
    EXPECT_EQ(container.GetElementName(3), String("3"));
    const Walk walk = WalkTypeBlind(container);
    EXPECT_EQ(walk.values, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(walk.names, (std::vector<std::string>{"0", "1", "2"}));

    container.RemoveElement(0);
    EXPECT_EQ(log.calls, 4);
    EXPECT_EQ(WalkTypeBlind(container).values, (std::vector<int32_t>{20, 30}));
    container.SetElement(0, nullptr, nullptr, nullptr);   // deques ignore it, but still notify
    container.ClearElements();
    // Four calls came from three inserts and one removal; SetElement and ClearElements add one
    // each.
    EXPECT_EQ(log.calls, 6);

    // The operations behind the wrappers never notify.
    const int32_t five = 5;
    // Each call works on what the one before left: one element is inserted, overwritten and
    // cleared, and the last removal meets an empty container. The count must stay at 6 throughout.
    container.DoInsertElement(0, nullptr, &five, nullptr);
    container.DoSetElement(0, nullptr, &five, nullptr);
    container.DoClearElements();
    container.DoSetNumElements(0);
    container.DoRemoveElement(0);
    EXPECT_EQ(log.calls, 6);
}

TYPED_TEST(ContainerInterfaceTest, EmptyContainersStillNotifyAndIterateNothing) {
    RecordingCallback::Log log;
    TypeParam typed;
    ContainerInterface& container = typed;
    container.mModifiedCallbacks.Add(new RecordingCallback(&log));

    // Nothing can be removed here, but the wrapper still reports a change, so a notification does
    // not prove that the contents differ.
    container.RemoveElement(0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(container.GetElement(0), nullptr);

    ContainerIterationState state;
    container.BeginIteration(state);
    EXPECT_TRUE(container.IsIterationDone(state));
    // Advancing a finished iteration must be harmless and return false, and a restart on an empty
    // container must be finished again at once.
    EXPECT_FALSE(container.AdvanceIteration(state));
    container.RestartIteration(state);
    EXPECT_TRUE(container.IsIterationDone(state));
    if (state.pRelease)
        state.pRelease(state.pState);
}

TYPED_TEST(ContainerInterfaceTest, CopiesNeverTakeCallbacksAndDestructionDeletesThem) {
    RecordingCallback::Log log;
    {
        TypeParam source;
        source.mModifiedCallbacks.Add(new RecordingCallback(&log));
        const int32_t one = 1;
        // Inserted through the Do function so that the log stays at zero; a later count can then
        // come just from a copy that wrongly shares the callback.
        source.DoInsertElement(0, nullptr, &one, nullptr);

        TypeParam copy(source);
        EXPECT_TRUE(copy.mModifiedCallbacks.IsEmpty());
        EXPECT_EQ(copy.GetNumElements(), 1);
        TypeParam assigned;
        assigned = source;
        EXPECT_TRUE(assigned.mModifiedCallbacks.IsEmpty());
        EXPECT_EQ(source.mModifiedCallbacks.Count(), 1u);
        // Editing the copy must not reach the source's callback, so the log still shows no calls
        // and no deletion.
        copy.RemoveElement(0);
        EXPECT_EQ(log.calls, 0);
        EXPECT_FALSE(log.deleted);
    }
    // The log sits outside the block so that it can be read after the three containers are gone.
    // The source alone held the callback, so its destruction sets the flag.
    EXPECT_TRUE(log.deleted);
}

TEST(ContainerInterface, OnlyArraysResizeAndOnlyASuccessfulResizeNotifies) {
    DCArray<int32_t> array;
    List<int32_t> list;
    Deque<int32_t> deque;
    struct Case {
        ContainerInterface* container;
        bool resizes;
    };
    for (const Case& c : {Case{&array, true}, Case{&list, false}, Case{&deque, false}}) {
        RecordingCallback::Log log;
        c.container->mModifiedCallbacks.Add(new RecordingCallback(&log));
        // The containers live longer than each pass's log, to which the callback keeps a pointer.
        // Locals are destroyed in reverse order, so drop empties the callback list while the log
        // still exists.
        struct Drop {
            ContainerInterface* container;
            ~Drop() { container->mModifiedCallbacks.Clear(); }
        } drop{c.container};
        // The array reports true, holds 3 elements and notifies once. The list and the deque
        // report false, stay empty and must not notify.
        EXPECT_EQ(c.container->SetNumElements(3), c.resizes);
        EXPECT_EQ(log.calls, c.resizes ? 1 : 0);
        EXPECT_EQ(c.container->GetNumElements(), c.resizes ? 3 : 0);
    }
}

TEST(ContainerInterface, DescriptionOfTheBase) {
    MetaClassDescription* description = GetMetaClassDescription<ContainerInterface>();
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("ContainerInterface"));
    EXPECT_FALSE(description->mFlags & MetaFlag_Container);
    EXPECT_EQ(description->mClassSize, sizeof(ContainerInterface));
    // The base description cannot make an object by itself, so callers of New must expect null.
    EXPECT_EQ(description->New(), nullptr);
    for (int32_t id : {eMetaOpAddScriptReference, eMetaOpRemoveScriptReference}) {
        DCArray<int32_t> array;
        EXPECT_EQ(PerformMetaOperation(&array, description, nullptr, id, nullptr, nullptr), 1);
    }
}

// The base's checksum folds the first bytes of each element, never more
// than the element holds; an empty container changes nothing.
TEST(ContainerInterface, BaseChecksumFoldsTheLeadingBytesOfEachElement) {
    // Passing the base's description with a concrete container selects the base's checksum instead
    // of the container's own.
    MetaClassDescription* base = GetMetaClassDescription<ContainerInterface>();
    Deque<int32_t> ints;
    ints.push_back(0x11223344);
    ints.push_back(7);
    MetaComputeChecksumRecord record{0xABCD, false};
    EXPECT_EQ(PerformMetaOperation(&ints, base, nullptr, eMetaOpComputeChecksum, nullptr, &record), 1);
    uint32_t expected = 0xABCD;
    // The second element's checksum starts from the first one's result, so element order matters
    // and the starting value 0xABCD carries through.
    for (int32_t& v : ints)
        expected = Crc32(expected, &v, 4);
    EXPECT_EQ(record.mCrc, expected);

    DCArray<uint8_t> bytes;
    bytes.PushBack(0x5A);
    bytes.Resize(-9);   // the block holds exactly the one byte
    MetaComputeChecksumRecord small{0, false};
    EXPECT_EQ(PerformMetaOperation(&bytes, base, nullptr, eMetaOpComputeChecksum, nullptr, &small), 1);
    // One byte is folded here, although four were folded per int32 above; reading four would run
    // past the block.
    EXPECT_EQ(small.mCrc, Crc32(0, &bytes[0], 1));

    Deque<int32_t> empty;
    MetaComputeChecksumRecord untouched{0xABCD, false};
    EXPECT_EQ(PerformMetaOperation(&empty, base, nullptr, eMetaOpComputeChecksum, nullptr, &untouched), 1);
    EXPECT_EQ(untouched.mCrc, 0xABCDu);
}

TEST(ContainerInterface, ConversionBetweenContainersConvertsEachElement) {
    InstallContainerServices();
    DCArray<int32_t> source;
    for (int32_t v : {0, 3, -1})
        source.PushBack(v);
    DCArray<bool> destination;
    // The destination is reached through an untyped pointer, so the record carries both the source
    // object and its description.
    MetaConvertFromRecord record{&source, GetMetaClassDescription<DCArray<int32_t>>()};
    EXPECT_EQ(PerformMetaOperation(&destination, GetMetaClassDescription<DCArray<bool>>(), nullptr,
                                   eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &record),
              1);
    ASSERT_EQ(destination.mSize, 3);
    // Converting to bool keeps truth, not value: 0 becomes false, while 3 and -1 both become true.
    EXPECT_FALSE(destination[0]);
    EXPECT_TRUE(destination[1]);
    EXPECT_TRUE(destination[2]);

    List<int32_t> list;
    MetaConvertFromRecord fromArray{&source, GetMetaClassDescription<DCArray<int32_t>>()};
    EXPECT_EQ(PerformMetaOperation(&list, GetMetaClassDescription<List<int32_t>>(), nullptr, eMetaOpConvertFrom,
                                   &MetaOperation_ConvertFrom, &fromArray),
              1);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{0, 3, -1}));
    RemoveContainerServices();
}

struct Shared {
    RefCount references;
};
// Moves the count and deletes nothing, which lets the Shared object live on the test's stack.
void PtrModifyRefCount(Shared* object, int32_t delta) { object->references.Adjust(delta); }

TEST(ContainerInterface, PtrElementsShareOneUnserialisedDescriptionAndKeepTheirCounts) {
    Shared shared;
    {
        DCArray<Ptr<Shared>> array;
        List<Ptr<Shared>> list;
        EXPECT_EQ(array.GetElementClassDescription(), GetSharedPtrDescription());
        EXPECT_EQ(list.GetElementClassDescription(), GetSharedPtrDescription());
        MetaClassDescription* description = GetSharedPtrDescription();
        EXPECT_EQ(description->GetTypeSymbol(), Symbol("Ptr<PtrBase>"));
        EXPECT_EQ(description->mClassSize, sizeof(void*));
        EXPECT_TRUE(description->mFlags & MetaFlag_NotSerialized);

        // Growth moves the references without counting them again.
        for (int i = 0; i < 30; ++i)
            array.PushBack(Ptr<Shared>(&shared));
        // Thirty references in the array and this one in the list make 31. Counting again during
        // growth would give more.
        list.push_back(array[0]);
        EXPECT_EQ(shared.references.Get(), 31);
        array.DoRemoveElement(4);
        // The argument is a change in capacity, so this leaves a capacity of 10. The removal left
        // 29 elements and the cut drops 19, so 10 in the array and one in the list make 11.
        array.Resize(-array.mCapacity + 10);
        EXPECT_EQ(shared.references.Get(), 11);
    }
    EXPECT_EQ(shared.references.Get(), 0);
}

} // namespace
