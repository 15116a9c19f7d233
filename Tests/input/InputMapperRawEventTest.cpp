// Raw input events: copies through the type description share the weak
// reference's slot, and the stored fields survive both meta streams.

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/input/InputMapperRawEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using namespace MetaStreamTest;

namespace {

// Raw events are built, copied and destroyed here through their type description as well as by
// plain C++, then written and read back. The copy test points an event at a heap object and
// follows the slot's count while the copy is made, the object is deleted and the original goes.
// The stream test fills an event from a table row and compares what was read with that same row.
struct Source : WeakPointerID {};

using RawEvent = InputMapper::RawEvent;

MetaClassDescription* EventType() { return GetMetaClassDescription<RawEvent>(); }

// Copies by the description's CopyConstruct, by assignment and by the copy
// constructor all add one to the slot; the slot outlives its object until
// the last event lets go of it.
TEST(InputMapperRawEvent, CopiesShareTheWeakSlot) {
    enum class Copy { Description, Assignment, Constructor };
    for (const Copy how : {Copy::Description, Copy::Assignment, Copy::Constructor}) {
        SCOPED_TRACE(int(how));
        auto* source = new Source;
        auto* original = static_cast<RawEvent*>(EventType()->New());
        ASSERT_NE(original, nullptr);
        original->mKey = 0x41;
        original->mpWeakRef = source;
        // One entry, even a null one, gives the filter storage of its own, so the checks below can
        // tell a copied array from a shared one.
        original->mIMAPFilter.Append(nullptr);

        // Raw memory with the event's alignment. Two of the three ways build the copy in it, and
        // no destructor runs for it by itself.
        alignas(RawEvent) unsigned char block[sizeof(RawEvent)];
        RawEvent* copy = nullptr;
        RawEvent assigned;
        switch (how) {
        case Copy::Description:
            EventType()->CopyConstruct(block, original);
            copy = reinterpret_cast<RawEvent*>(block);
            break;
        case Copy::Assignment:
            assigned.mpWeakRef = original->mpWeakRef;   // the old slot is the same: replaced, not doubled
            assigned = *original;
            copy = &assigned;
            break;
        case Copy::Constructor:
            copy = new (block) RawEvent(*original);
            break;
        }
        EXPECT_EQ(copy->mKey, 0x41);
        EXPECT_EQ(copy->mIMAPFilter.GetSize(), 1);
        EXPECT_NE(copy->mIMAPFilter.mpStorage, original->mIMAPFilter.mpStorage);
        EXPECT_EQ(copy->mpWeakRef.GetSlot(), original->mpWeakRef.GetSlot());
        // One for the original and one for the copy. In the assignment case the count is 2 before
        // the assignment already, so failing to release the old reference would give 3.
        EXPECT_EQ(original->mpWeakRef.GetSlotCount(), 2u);

        delete source;
        EXPECT_EQ(copy->mpWeakRef.Get(), nullptr);
        EventType()->Delete(original);
        EXPECT_EQ(copy->mpWeakRef.GetSlotCount(), 1u);
        // The event in the raw block has to be destroyed by hand. The assigned one is a local
        // whose destructor runs anyway, and destroying it here would do so twice.
        if (copy != &assigned)
            EventType()->Destroy(copy);
    }
    EventType()->Delete(nullptr);
}

TEST(InputMapperRawEvent, ConstructGivesAnEmptyFilterAndNoWeakReference) {
    alignas(RawEvent) unsigned char block[sizeof(RawEvent)];
    // The block is filled with a non-zero pattern, so a field that Construct leaves unset cannot
    // pass for zero or null.
    std::memset(block, 0xCD, sizeof block);
    auto* const event = static_cast<RawEvent*>(EventType()->Construct(block));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->mIMAPFilter.mSize, 0);
    EXPECT_EQ(event->mIMAPFilter.mpStorage, nullptr);
    EXPECT_EQ(event->mpWeakRef.GetSlot(), nullptr);
    EventType()->Destroy(event);
    EXPECT_EQ(EventType()->Construct(nullptr), nullptr);
}

struct StoredEvent {
    const char* name;
    int32_t key;
    int32_t type;
    float x;
    float y;
    int32_t controller;
};

// The lowest int32_t is written as a subtraction because 0x80000000 does not fit a 32-bit int and
// would be an unsigned literal.
const StoredEvent kEvents[] = {
    {"zeros", 0, 0, 0.0f, 0.0f, 0},
    {"key press", 0x41, 1, 0.0f, 0.0f, 0},
    {"axis, negative values", -7, 4, -0.75f, 1e-30f, 3},
    {"extremes", 0x7FFFFFFF, -0x7FFFFFFF - 1, 3.4e38f, -3.4e38f, -1},
};

void Fill(RawEvent& event, const StoredEvent& e) {
    event.mKey = e.key;
    event.mType = e.type;
    event.mX = e.x;
    event.mY = e.y;
    event.mController = e.controller;
}

void ExpectSame(const RawEvent& read, const StoredEvent& e) {
    EXPECT_EQ(read.mKey, e.key);
    EXPECT_EQ(read.mType, e.type);
    // Floats are compared exactly, so a form that rounded 1e-30f to a few decimals would read back
    // 0 and fail.
    EXPECT_EQ(read.mX, e.x);
    EXPECT_EQ(read.mY, e.y);
    EXPECT_EQ(read.mController, e.controller);
    EXPECT_EQ(read.mIMAPFilter.GetSize(), 0);
}

TEST(InputMapperRawEvent, RoundTripThroughBothStreams) {
    ConsoleCapture console;
    for (const StoredEvent& e : kEvents) {
        RawEvent written;
        Fill(written, e);
        for (const StoredForm& form : kStoredForms) {
            SCOPED_TRACE(std::string(e.name) + ", " + form.name);
            // A new event for each form, so a field the reader skipped cannot keep the right value
            // from the form before.
            RawEvent read;
            ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
            ExpectSame(read, e);
        }
    }
}

} // namespace
