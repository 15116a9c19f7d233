/*
 * Exercises the overlay manager through the free functions that queue shows, hides, bumps and
 * delayed hides, which reach the single manager made by Create and removed by Destroy. Queued
 * commands wait until TakeQueuedCommands hands them over, while EndFrame runs down a delayed hide,
 * which then joins the same queue. The tests compare that queue with the entry count, the
 * countdown and the showing state, so when the queue is drained decides what a later check sees.
 */
#include "GameEngine/render/core/RenderOverlayManager.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

const Symbol kLoading("loading_screen.overlay");
const Symbol kSaving("save_indicator.overlay");

class RenderOverlayManagerTest : public testing::Test {
protected:
    void SetUp() override { RenderOverlayManager::Create(); }
    void TearDown() override { RenderOverlayManager::Destroy(); }

    // The queued commands as "<overlay>:<value>", the queue left empty.
    static std::vector<std::string> Taken() {
        // Usable only while the queue holds visibility commands: a bump would fail the kind check.
        // An overlay other than kLoading is labelled "saving".
        std::vector<std::string> out;
        for (const RenderOverlayCommand& command : RenderOverlayManager::Get()->TakeQueuedCommands()) {
            EXPECT_EQ(RenderOverlayCommand::kKindVisibility, command.mKind);
            out.push_back(std::string(command.mOverlay == kLoading ? "loading" : "saving") + ":" +
                          std::to_string(command.mValue));
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(RenderOverlayManagerTest, AHideNeverMakesAnEntry) {
    // With no entry for the overlay, both kinds of hide are dropped: nothing is stored and nothing
    // is queued.
    QueueOverlayCommand(kSaving, RenderOverlayManager::kHide);
    QueueOverlayDelayedHide(kSaving);
    EXPECT_EQ(0u, RenderOverlayManager::Get()->GetEntryCount());
    EXPECT_TRUE(Taken().empty());

    // A value other than kHide makes the entry, so the hide that follows is now queued, as value
    // 2, behind the 1.
    QueueOverlayCommand(kSaving, 1);
    QueueOverlayCommand(kSaving, RenderOverlayManager::kHide);
    EXPECT_EQ(1u, RenderOverlayManager::Get()->GetEntryCount());
    EXPECT_EQ((Strings{"saving:1", "saving:2"}), Taken());
}

// The delayed hide counts drawn frames only; frames not drawn leave the
// countdown alone, and a new show cancels it.
TEST_F(RenderOverlayManagerTest, DelayedHideFiresAfterFourDrawnFrames) {
    QueueOverlayCommand(kLoading, RenderOverlayManager::kShow);
    QueueOverlayCommand(kSaving, RenderOverlayManager::kShow);
    // Drains the two shows, so that the later checks see just what the countdown queues.
    Taken();
    QueueOverlayDelayedHide(kLoading);

    // Three of these four frames are drawn, which leaves the countdown at 1 with nothing queued;
    // the next drawn frame queues the hide.
    const bool drawn[] = {true, false, true, true};
    for (const bool frame : drawn)
        RenderOverlayManager::EndFrame(frame);
    EXPECT_EQ(1, RenderOverlayManager::Get()->GetHideCountdown(kLoading));
    EXPECT_TRUE(Taken().empty());
    RenderOverlayManager::EndFrame(true);
    EXPECT_EQ((Strings{"loading:2"}), Taken());
    // The hide fires once. Its countdown then reads 0, meaning an entry with no hide pending.
    RenderOverlayManager::EndFrame(true);
    EXPECT_TRUE(Taken().empty());
    EXPECT_EQ(0, RenderOverlayManager::Get()->GetHideCountdown(kLoading));

    // The show arrives after one counted frame. Five more drawn frames would outlast a surviving
    // countdown, yet the show (value 0) is the sole command.
    QueueOverlayDelayedHide(kSaving);
    RenderOverlayManager::EndFrame(true);
    QueueOverlayCommand(kSaving, RenderOverlayManager::kShow);
    for (int i = 0; i < 5; ++i)
        RenderOverlayManager::EndFrame(true);
    EXPECT_EQ((Strings{"saving:0"}), Taken());
}

TEST_F(RenderOverlayManagerTest, ClearForgetsEntriesAndCommandsAndNoManagerDoesNothing) {
    QueueOverlayCommand(kLoading, RenderOverlayManager::kShow);
    QueueOverlayDelayedHide(kLoading);
    RenderOverlayManager::Get()->Clear();
    // -1 means there is no entry, as opposed to 0 for an entry without a pending hide.
    EXPECT_EQ(-1, RenderOverlayManager::Get()->GetHideCountdown(kLoading));
    for (int i = 0; i < 5; ++i)
        RenderOverlayManager::EndFrame(true);
    EXPECT_TRUE(Taken().empty());

    // With no manager the queueing function and EndFrame must return quietly, and the manager
    // created next must not inherit the show. TearDown destroys that second manager.
    RenderOverlayManager::Destroy();
    EXPECT_EQ(nullptr, RenderOverlayManager::Get());
    QueueOverlayCommand(kLoading, RenderOverlayManager::kShow);
    RenderOverlayManager::EndFrame(true);
    RenderOverlayManager::Create();
    EXPECT_EQ(0u, RenderOverlayManager::Get()->GetEntryCount());
}

// Every command shows the overlay; the showing ends when the render side
// takes a hide, not when the hide is queued.
TEST_F(RenderOverlayManagerTest, BumpsShowAndATakenHideEndsTheShowing) {
    RenderOverlayManager* const manager = RenderOverlayManager::Get();
    EXPECT_FALSE(manager->IsShowing(kSaving));
    // Unlike a hide, a bump makes the entry when there is none.
    QueueOverlayBump(kSaving, RenderOverlayCommand::kKindBumpOnHitch, 0.25f);
    EXPECT_TRUE(manager->IsShowing(kSaving));
    QueueOverlayDelayedHide(kSaving);
    QueueOverlayBump(kSaving, RenderOverlayCommand::kKindBump, 2.0f);
    EXPECT_EQ(0, manager->GetHideCountdown(kSaving)) << "a bump cancels a delayed hide";
    QueueOverlayCommand(kSaving, RenderOverlayManager::kHide);
    EXPECT_TRUE(manager->IsShowing(kSaving));

    // Taken directly, not through Taken(), because two of the commands are bumps and their amounts
    // matter too.
    const std::vector<RenderOverlayCommand> taken = manager->TakeQueuedCommands();
    struct Expected {
        int32_t kind;
        int32_t value;
        float amount;
    };
    // The cancelled delayed hide leaves no command behind. Bumps carry an amount and value 0; the
    // visibility command carries a value and amount 0.
    const Expected expected[] = {
        {RenderOverlayCommand::kKindBumpOnHitch, 0, 0.25f},
        {RenderOverlayCommand::kKindBump, 0, 2.0f},
        {RenderOverlayCommand::kKindVisibility, RenderOverlayManager::kHide, 0.0f},
    };
    ASSERT_EQ(std::size(expected), taken.size());
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(kSaving, taken[i].mOverlay) << i;
        EXPECT_EQ(expected[i].kind, taken[i].mKind) << i;
        EXPECT_EQ(expected[i].value, taken[i].mValue) << i;
        EXPECT_EQ(expected[i].amount, taken[i].mAmount) << i;
    }
    // Taking the hide ends the showing but keeps the entry, so the count stays at 1.
    EXPECT_FALSE(manager->IsShowing(kSaving));
    EXPECT_EQ(1u, manager->GetEntryCount());

    QueueOverlayCommand(kLoading, RenderOverlayManager::kShow);
    manager->TakeQueuedCommands();
    EXPECT_TRUE(manager->IsShowing(kLoading)) << "a taken show keeps showing";
    // From here the local manager pointer is stale, so the last check asks Get() again.
    RenderOverlayManager::Destroy();
    QueueOverlayBump(kLoading, RenderOverlayCommand::kKindBump, 1.0f);
    RenderOverlayManager::Create();
    EXPECT_EQ(0u, RenderOverlayManager::Get()->GetEntryCount());
}

} // namespace
