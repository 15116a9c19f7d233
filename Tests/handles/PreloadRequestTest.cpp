// A preload request keeps one counted reference to its requester's weak
// slot, whatever reference it was made from.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/PreloadRequest.h"
#include "GameEngine/handles/PreloadTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

TEST(PreloadRequestTest, HoldsOneCountOnTheRequestersSlot) {
    PreloadTimer owner;
    PreloadListEntry entry;
    entry.mResourceName = Symbol("harbour.d3dtx");
    entry.mWantedTime = 2.5f;
    entry.mPriority = 3;

    auto requester = std::make_unique<PreloadTimer>();
    WeakPtr<WeakPointerID> held(requester.get());
    ASSERT_EQ(held.GetSlotCount(), 1u);

    const struct {
        const char* name;
        bool bMoved;   // the caller hands its own reference over
    } cases[] = {{"a copy made for the call", false}, {"the caller's own reference moved in", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const uint32_t before = held.GetSlotCount();
        WeakPtr<WeakPointerID> spare(held);
        const PreloadRequest request(entry, row.bMoved ? std::move(spare) : WeakPtr<WeakPointerID>(held), 4, &owner);
        EXPECT_EQ(request.mpRequester.Get(), requester.get());
        EXPECT_EQ(held.GetSlotCount(), before + 1 + (row.bMoved ? 0u : 1u)) << "one for the request, one spare";
        spare.Release();
        EXPECT_EQ(held.GetSlotCount(), before + 1);
        EXPECT_EQ(request.mEntry.mResourceName, Symbol("harbour.d3dtx"));
        EXPECT_EQ(request.mEntry.mWantedTime, 2.5f);
        EXPECT_EQ(request.mListIndex, 4);
        EXPECT_EQ(request.mpOwner, &owner);
    }
    EXPECT_EQ(held.GetSlotCount(), 1u);

    // A requester that went away: the request reads null.
    const PreloadRequest orphan(entry, held, 0, &owner);
    requester.reset();
    EXPECT_EQ(orphan.mpRequester.Get(), nullptr);
}

} // namespace
