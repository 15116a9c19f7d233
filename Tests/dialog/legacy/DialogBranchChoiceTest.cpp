// A branch's enter item, exit item and choices, with items in fallback mode
// standing in by their fallback input.

#include "GameEngine/dialog/legacy/DialogBranchChoice.h"

#include <gtest/gtest.h>

namespace {

using View = DialogBranchItemView;
// Fields are visibility, fallback mode and fallback input, as the helper below fills them. These
// two plain items differ in visibility alone.
const View kShown{true, false, 0};
const View kHidden{false, false, 0};
// Visible by default because visibility is still required in fallback mode: the "hidden fallbacks
// never" case passes false and expects nothing to be chosen although input 0 would hold.
View Fallback(int32_t input, bool visible = true) { return View{visible, true, input}; }

// The lists go in the order enter, choices, exit, and each table row below depends on that order.
// The vectors are taken by value and moved on, so a row can pass braced lists directly.
DialogBranchItemLists Lists(std::vector<View> enter, std::vector<View> items, std::vector<View> exit,
                            bool firstEnterAlways = false, const char* gameName = "") {
    return DialogBranchItemLists{std::move(enter), std::move(items), std::move(exit), firstEnterAlways,
                                 String(gameName)};
}

// The three choosers get the same three lists because an item's input may ask about another list:
// input 3 on a choice holds only while no exit item can be had.
TEST(DialogBranchChoice, EnterChoicesAndExitByFallbackInput) {
    // Expected values are positions in the respective list, with -1 for no item and an empty
    // vector for no choices.
    const struct {
        const char* name;
        DialogBranchItemLists lists;
        int32_t enter;
        std::vector<int32_t> choices;
        int32_t exit;
    } cases[] = {
        {"plain items win over fallbacks", Lists({Fallback(0), kShown}, {Fallback(0), kShown}, {Fallback(0), kShown}), 1, {1}, 1},
        {"list inputs stand in when nothing else", Lists({kHidden, Fallback(0)}, {kHidden, Fallback(0)}, {kHidden, Fallback(0)}), 1, {1}, 1},
        {"hidden fallbacks never", Lists({Fallback(0, false)}, {Fallback(0, false)}, {Fallback(0, false)}), -1, {}, -1},
        // Input 2 on an enter item: no offerable choice, so it plays.
        {"enter item on no choice", Lists({Fallback(2)}, {kHidden}, {}), 0, {}, -1},
        {"enter item on no choice, choices exist", Lists({Fallback(2)}, {kShown}, {}), -1, {0}, -1},
        // Input 3 in the choices: no exit item.
        {"choice on no exit item", Lists({}, {Fallback(3)}, {kHidden}), -1, {0}, -1},
        {"choice on no exit item, exit exists", Lists({}, {Fallback(3)}, {kShown}), -1, {}, 0},
        // Input 1 on an exit item: no enter item.
        {"exit item on no enter item", Lists({kHidden}, {}, {Fallback(1)}), -1, {}, 0},
        {"exit item on no enter item, enter exists", Lists({kShown}, {}, {Fallback(1)}), 0, {}, -1},
        {"every fallback choice that holds", Lists({}, {Fallback(0), kHidden, Fallback(3), Fallback(1)}, {}), -1, {0, 2, 3}, -1},
        {"other inputs never hold", Lists({Fallback(4)}, {Fallback(-1)}, {Fallback(7)}), -1, {}, -1},
        {"first enter item always", Lists({kHidden, kShown}, {}, {}, true), 0, {}, -1},
        {"first exit item for the named game", Lists({}, {}, {kHidden, kShown}, false, "tARNWICK1"), -1, {}, 0},
        {"other game names", Lists({}, {}, {kHidden, kShown}, false, "Tarnwick"), -1, {}, 1},
    };
    // For the row with choices Fallback(0), kHidden, Fallback(3), Fallback(1) and nothing else, 0
    // takes the choices' own input 2, and inputs 3 and 1 hold because the other lists are empty.
    // Only the hidden item at 1 drops out, which leaves {0, 2, 3}.
    for (const auto& c : cases) {
        EXPECT_EQ(DialogBranchChoice::ChooseEnterItem(c.lists), c.enter) << c.name;
        EXPECT_EQ(DialogBranchChoice::ChooseChoices(c.lists), c.choices) << c.name;
        EXPECT_EQ(DialogBranchChoice::ChooseExitItem(c.lists), c.exit) << c.name;
    }
}

}   // namespace
