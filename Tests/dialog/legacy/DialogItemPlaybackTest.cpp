// Which exchange an item plays next under each playback mode, over visible
// and hidden exchanges.

#include "GameEngine/dialog/legacy/DialogItemPlayback.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dialog/legacy/DialogItemState.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Pins how the playback functions choose the next exchange, working on an in-memory state so that
// no dialog resource is needed. The functions read visibility, the current index and the drawn
// marks through the fake and write their choice back into it, and the tests then inspect its
// public members. The sequential test steps through a table; the shuffle test goes through
// PlayShuffle, which resets the shuffle, offers the item and then completes exchanges, in that
// order. The last test checks the real state class against a PropertySet instead.
class FakeState final : public DialogItemPlaybackState {
public:
    explicit FakeState(std::vector<bool> visible, int32_t current = 0)
        : mVisible(std::move(visible)), mDrawn(mVisible.size(), false), mCurrent(current) {}
    int32_t GetExchangeCount() override { return int32_t(mVisible.size()); }
    // The at() calls throw std::out_of_range, so playback code that looks up an index without
    // checking its range fails the test instead of reading stray memory.
    bool IsExchangeVisible(int32_t index) override { return mVisible.at(size_t(index)); }
    int32_t GetCurrentIndex() override { return mCurrent; }
    void SetCurrentIndex(int32_t index) override { mCurrent = index; }
    bool IsDrawn(int32_t index) override { return mDrawn.at(size_t(index)); }
    void SetDrawn(int32_t index, bool drawn) override { mDrawn.at(size_t(index)) = drawn; }
    void SetItemVisible(bool visible) override { mbItemVisible = visible; }

    // mVisible must stay declared before mDrawn: members are initialised in declaration order, and
    // mDrawn takes its size from the vector already moved into mVisible.
    std::vector<bool> mVisible;
    std::vector<bool> mDrawn;
    int32_t mCurrent;
    bool mbItemVisible = true;
};

TEST(DialogItemPlayback, SequentialAndFixedModes) {
    const struct {
        const char* name;
        int32_t mode;
        std::vector<bool> visible;
        std::vector<int32_t> indices;   // current index after each NextExchange
        std::vector<bool> results;
        bool itemVisible;
    } cases[] = {
        {"sequential_looping", 0, {true, true, true}, {1, 2, 0, 1}, {true, true, true, true}, true},
        {"sequential_looping hidden middle", 0, {true, false, true}, {2, 0, 2}, {true, true, true}, true},
        {"sequential_looping only current visible", 0, {true, false}, {0, 0}, {true, true}, true},
        {"sequential_repeat_final", 1, {true, true}, {1, 1, 1}, {true, true, true}, true},
        {"sequential_repeat_final hidden last", 1, {true, false}, {1}, {false}, true},
        {"sequential_die_off", 2, {true, true}, {1, 1}, {true, false}, false},
        {"sequential_die_off hidden last", 2, {true, false}, {0}, {false}, false},
        {"first_then_shuffle_repeat_remaining", 6, {true, true}, {0, 0}, {true, true}, true},
        {"first_then_shuffle_repeat_remaining hidden", 6, {false, true}, {0}, {false}, true},
    };
    // With {true, false, true} in mode 0, index 0 skips hidden 1 to reach 2, wraps to 0, then
    // reaches 2 again. With the last exchange hidden, mode 1 answers false with the index moved to
    // 1 and the item still shown, while mode 2 answers false with the index left at 0 and the item
    // hidden.
    for (const auto& c : cases) {
        FakeState state(c.visible);
        Random random;
        for (size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(DialogItemPlayback::NextExchange(state, c.mode, random), c.results[i]) << c.name << " step " << i;
            EXPECT_EQ(state.mCurrent, c.indices[i]) << c.name << " step " << i;
        }
        EXPECT_EQ(state.mbItemVisible, c.itemVisible) << c.name;
    }
}

// The exchange played first from a fresh state, then after each completion.
std::vector<int32_t> PlayShuffle(FakeState& state, int32_t mode, int32_t completions, Random& random,
                                 std::vector<bool>* results = nullptr) {
    // A first instance resets the shuffle; offering the item moves a hidden
    // draw on to a visible exchange.
    DialogItemPlayback::ResetShuffle(state, mode, -1, random);
    // Holds the opening play plus one entry per completion answered true, so eight successful
    // completions give nine entries.
    std::vector<int32_t> played;
    if (DialogItemPlayback::HasPlayableExchange(state, mode, random))
        played.push_back(state.mCurrent);
    for (int32_t i = 0; i < completions; ++i) {
        // A false answer means nothing follows, so the index it leaves behind is not recorded as a
        // play, though the answer itself still goes into results.
        const bool settled = DialogItemPlayback::NextExchange(state, mode, random);
        if (results)
            results->push_back(settled);
        if (settled)
            played.push_back(state.mCurrent);
    }
    return played;
}

TEST(DialogItemPlayback, ShuffleModesOverSeeds) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Random random;
        // One generator runs through every block below, so adding, removing or moving a block
        // changes the draws the later ones see. The expectations hold for whatever order is drawn.
        random.Seed(seed, 0, 0, 0);

        // Die-off: three visible exchanges play once each, then the item hides.
        FakeState dieOff({true, true, true});
        std::vector<bool> results;
        // The opening play and two true answers make three plays; the third completion finds
        // nothing undrawn and answers false.
        const std::vector<int32_t> played = PlayShuffle(dieOff, 5, 3, random, &results);
        EXPECT_EQ(std::set<int32_t>(played.begin(), played.end()).size(), 3u) << seed;
        EXPECT_EQ(results, (std::vector<bool>{true, true, false})) << seed;
        EXPECT_FALSE(dieOff.mbItemVisible) << seed;

        // A hidden exchange is never played, and die-off ends after the visible ones.
        FakeState hidden({true, false, true});
        results.clear();
        const std::vector<int32_t> visiblePlayed = PlayShuffle(hidden, 5, 2, random, &results);
        EXPECT_EQ(std::set<int32_t>(visiblePlayed.begin(), visiblePlayed.end()), (std::set<int32_t>{0, 2})) << seed;
        EXPECT_EQ(results, (std::vector<bool>{true, false})) << seed;

        // Repeat-all: every cycle of three holds each exchange once, and a new
        // cycle never opens with the exchange that closed the last one.
        FakeState all({true, true, true});
        const std::vector<int32_t> cycles = PlayShuffle(all, 3, 8, random);
        ASSERT_EQ(cycles.size(), 9u) << seed;
        for (size_t start = 0; start < 9; start += 3)
            EXPECT_EQ(std::set<int32_t>(cycles.begin() + long(start), cycles.begin() + long(start) + 3).size(), 3u)
                << seed;
        EXPECT_NE(cycles[2], cycles[3]) << seed;
        EXPECT_NE(cycles[5], cycles[6]) << seed;

        // Repeat-final: the others in some order, then the last for ever.
        FakeState final({true, true, true});
        // Four completions give five plays: 0 and 1 in either order, then 2 three times.
        const std::vector<int32_t> finalPlayed = PlayShuffle(final, 4, 4, random);
        EXPECT_EQ(std::set<int32_t>(finalPlayed.begin(), finalPlayed.begin() + 2), (std::set<int32_t>{0, 1})) << seed;
        EXPECT_EQ(std::vector<int32_t>(finalPlayed.begin() + 2, finalPlayed.end()), (std::vector<int32_t>{2, 2, 2}))
            << seed;

        // Repeat-all with one visible exchange keeps playing it.
        FakeState one({false, true, false});
        // The opening draw may land on hidden 0 or 2, and the offer must then move it to 1 for the
        // first entry to match.
        EXPECT_EQ(PlayShuffle(one, 3, 4, random), (std::vector<int32_t>{1, 1, 1, 1, 1})) << seed;
    }
}

TEST(DialogItemPlayback, FreshThreeWayShuffleFromTheDefaultStatePicksTheThird) {
    for (const int32_t mode : {3, 5}) {
        FakeState state({true, true, true});
        Random random;
        DialogItemPlayback::ResetShuffle(state, mode, -1, random);
        // The expected 2 depends on the generator's default state and on how many draws the reset
        // makes before it picks, so a change to either shows here.
        EXPECT_EQ(state.mCurrent, 2) << mode;
        EXPECT_TRUE(state.mDrawn[2]) << mode;
    }
}

TEST(DialogItemPlayback, NothingVisibleOrStoredIndexOutsideGivesNoExchange) {
    for (int32_t mode = 0; mode <= 6; ++mode) {
        // Repeat-all used to draw for ever here.
        FakeState hidden({false, false, false});
        Random random;
        EXPECT_FALSE(DialogItemPlayback::HasPlayableExchange(hidden, mode, random)) << mode;
        EXPECT_FALSE(DialogItemPlayback::NextExchange(hidden, mode, random)) << mode;

        for (const int32_t stored : {-1, 3, 1000}) {
            FakeState state({true, true, true}, stored);
            EXPECT_FALSE(DialogItemPlayback::HasPlayableExchange(state, mode, random)) << mode << " " << stored;
            EXPECT_FALSE(DialogItemPlayback::NextExchange(state, mode, random)) << mode << " " << stored;
            // A bad stored index is reported but not repaired.
            EXPECT_EQ(state.mCurrent, stored) << mode;
        }
        FakeState none({}, 0);
        EXPECT_FALSE(DialogItemPlayback::HasPlayableExchange(none, mode, random)) << mode;
        DialogItemPlayback::ResetShuffle(none, mode, -1, random);
        EXPECT_EQ(none.mCurrent, 0) << mode;
    }
}

TEST(DialogItemPlayback, StateKeysInTheStateSet) {
    PropertySet set;
    // The null first argument leaves the state without exchanges, so the count is 0 and index 0 is
    // not visible; the drawn and visible flags read false because their keys are absent.
    DialogItemState state(nullptr, &set);
    EXPECT_EQ(state.GetCurrentIndex(), 0);   // absent
    EXPECT_FALSE(state.IsItemVisible());
    EXPECT_FALSE(state.IsDrawn(4));
    EXPECT_EQ(state.GetExchangeCount(), 0);
    EXPECT_FALSE(state.IsExchangeVisible(0));

    state.SetCurrentIndex(-1);
    state.SetDrawn(4, true);
    state.SetItemVisible(true);
    int32_t stored = 0;
    bool drawn = false, visible = false;
    // Reads the keys straight from the set, so a renamed key fails here even when the setter and
    // getter still agree. The drawn flag of exchange 4 lives under sp_4.
    EXPECT_TRUE(set.GetKeyValue<int32_t>(Symbol("dlg current exchange index"), stored));
    EXPECT_TRUE(set.GetKeyBool(Symbol("sp_4"), drawn));
    EXPECT_TRUE(set.GetKeyBool(Symbol("dlg visible"), visible));
    EXPECT_EQ(stored, -1);
    EXPECT_TRUE(drawn && visible);
    EXPECT_FALSE(state.IsDrawn(40));

    DialogItemState none(nullptr, nullptr);
    none.SetCurrentIndex(3);
    EXPECT_EQ(none.GetCurrentIndex(), 0);
    EXPECT_FALSE(none.IsItemVisible());
}

}   // namespace
