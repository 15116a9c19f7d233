// A dialog instance's stack of entered branches: the priority of a branch
// placed on top, and ending the current item of the top branch.

#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/CallbackList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DialogBranchStack, BranchPriorityRisesTwentyPerElement) {
    const struct {
        int32_t priority;
        int32_t elements;
        int32_t expected;
    } cases[] = {
        {-998, 0, -998},
        {-998, 1, -978},
        {-998, 3, -938},
        {0x7FFFFFF0, 1, int32_t(0x80000004u)},   // wraps as 32-bit arithmetic does
    };
    for (const auto& c : cases) {
        DialogDialogInstance dialog(c.priority);
        for (int32_t i = 0; i < c.elements; ++i)
            dialog.PushEmptySlot();
        EXPECT_EQ(dialog.GetBranchPriority(), c.expected) << c.priority << " with " << c.elements;
    }

    DialogDialogInstance dialog;
    DialogBranchInstance* const start = dialog.PushBranch();
    DialogBranchInstance* const jumped = dialog.PushBranch();
    ASSERT_TRUE(start && jumped);
    EXPECT_EQ(start->GetPriority(), -978);
    EXPECT_EQ(jumped->GetPriority(), -958);
    EXPECT_EQ(jumped->StartItem(1)->GetPriority(), -948);
    EXPECT_EQ(dialog.GetCurrentBranchInstance().Get(), jumped);
}

struct ExchangeEnds {
    std::vector<int32_t> ids;
    void Record(int32_t id) { ids.push_back(id); }
    // Appended to the UI's exchange-end callbacks until the UI is reset.
    void Register() { DialogUI::GetExchangeEndCallbacks().Add(CreateMethodCallback(this, this, &ExchangeEnds::Record)); }
};

TEST(DialogBranchStack, EndCurrentItemAsksOnlyTheTopBranchsItem) {
    enum Top { kEmpty, kNullSlot, kNoItem, kItem };
    const struct {
        const char* name;
        Top top;
        bool ends;
    } cases[] = {
        {"empty stack", kEmpty, false},
        {"null top slot over a playing branch", kNullSlot, false},
        {"top branch without an item", kNoItem, false},
        {"top branch playing an item", kItem, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeEnds ends;
        ends.Register();
        const Ptr<PlaybackController> exchange = PlaybackController::Create();
        exchange->Play();

        DialogDialogInstance dialog;
        DialogItemInstance* beneath = nullptr;
        DialogItemInstance* item = nullptr;
        if (c.top != kEmpty) {
            beneath = dialog.PushBranch()->StartItem(7);
            beneath->BeginExchange(exchange);
        }
        if (c.top == kNullSlot)
            dialog.PushEmptySlot();
        if (c.top == kNoItem)
            dialog.PushBranch();
        if (c.top == kItem) {
            item = dialog.PushBranch()->StartItem(7);
            item->BeginExchange(exchange);
        }

        dialog.EndCurrentItem();
        if (beneath)
            EXPECT_FALSE(beneath->IsEndRequested()) << "only the top is looked at";
        if (item) {
            EXPECT_TRUE(item->IsEndRequested());
            EXPECT_EQ(item->GetExchangeController(), nullptr);
            EXPECT_TRUE(exchange->IsPlaying()) << "the exchange is let go, not stopped";
        }
        EXPECT_EQ(ends.ids, c.ends ? std::vector<int32_t>{7} : std::vector<int32_t>{});
        EXPECT_EQ(dialog.GetBranchCount(), c.top == kEmpty ? 0 : 2)
            << "nothing is popped";
        DialogUI::Reset();
    }
}

// An item that never began an exchange ends without telling the UI; asking
// not to end ends nothing; an item's finished exchange ends it.
TEST(DialogBranchStack, ItemsEndOnRequestOrWhenTheirExchangeFinishes) {
    ExchangeEnds ends;
    ends.Register();
    DialogItemInstance quiet(0, 3);
    quiet.RequestEnd(false);
    EXPECT_FALSE(quiet.IsEndRequested());
    quiet.RequestEnd(true);
    EXPECT_TRUE(quiet.IsEndRequested());
    EXPECT_TRUE(ends.ids.empty());

    // The exchange finishing asks its item to end.
    DialogItemInstance speaking(0, 9);
    const Ptr<PlaybackController> exchange = PlaybackController::Create();
    exchange->SetLength(1.0f);
    speaking.BeginExchange(exchange);
    exchange->Play();
    // The pass after Play, the step past the end, the end.
    for (int pass = 0; pass < 3; ++pass)
        PlaybackController::UpdateAll(2.0f, 2.0f);
    EXPECT_TRUE(speaking.IsEndRequested());
    EXPECT_EQ(speaking.GetExchangeController(), nullptr);
    EXPECT_EQ(ends.ids, std::vector<int32_t>{9});
    DialogUI::Reset();
}

// The run's active dialog instance follows every change of its dialogs or
// of the active name: one made after the name was set, one made anew after
// the dialogs were deleted, none once the run ends.
TEST(DialogBranchStack, ActiveDialogFollowsTheRunsDialogsAndName) {
    DialogInstance running(6);
    running.SetActiveDialog(String("intro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), nullptr) << "named before it exists";
    DialogDialogInstance* const outro = running.GetDialogInstance(String("outro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), nullptr) << "another dialog made";
    DialogDialogInstance* const intro = running.GetDialogInstance(String("intro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), intro);
    running.SetActiveDialog(String("outro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), outro);
    running.SetActiveDialog(String("Outro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), nullptr) << "the name is matched exactly";

    running.SetActiveDialog(String("intro"));
    running.DeleteDialogInstances();
    EXPECT_EQ(running.GetActiveDialogInstance(), nullptr) << "deleted with the others";
    EXPECT_EQ(running.GetActiveBranchInstance(), nullptr);
    DialogDialogInstance* const again = running.GetDialogInstance(String("intro"));
    EXPECT_EQ(running.GetActiveDialogInstance(), again);
    again->PushBranch();
    EXPECT_NE(running.GetActiveBranchInstance(), nullptr);

    running.End();
    EXPECT_EQ(running.GetActiveDialogName(), String());
    EXPECT_EQ(running.GetActiveDialogInstance(), nullptr) << "the run ended";
    EXPECT_EQ(running.GetActiveBranchInstance(), nullptr);
}

} // namespace

namespace {

// A running dialog ends its solo item when one plays, else the active
// dialog's current item.
TEST(DialogBranchStack, RunningDialogEndsItsSoloItemFirst) {
    DialogInstance running(4);
    DialogDialogInstance* const intro = running.GetDialogInstance(String("intro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->GetPriority(), -998);
    EXPECT_EQ(running.GetDialogInstance(String("intro")), intro);
    DialogItemInstance* const item = intro->PushBranch()->StartItem(4);

    running.EndCurrentItem();
    EXPECT_FALSE(item->IsEndRequested()) << "no active dialog yet";
    EXPECT_EQ(running.GetCurrentItemInstance(), nullptr);

    running.SetActiveDialog(String("intro"));
    auto* const solo = new DialogItemInstance(0, 4);
    running.SetSoloItem(solo);
    EXPECT_EQ(running.GetCurrentItemInstance(), solo);
    running.EndCurrentItem();
    EXPECT_TRUE(solo->IsEndRequested());
    EXPECT_FALSE(item->IsEndRequested());

    running.SetSoloItem(nullptr);
    EXPECT_EQ(running.GetCurrentItemInstance(), item);
    running.EndCurrentItem();
    EXPECT_TRUE(item->IsEndRequested());
}

} // namespace
