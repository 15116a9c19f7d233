#pragma once

// Which items a branch plays on entry and on leaving, and which it offers as
// choices. Items in fallback mode stand in only when their fallback input
// holds: 1 no enter item, 2 no offerable item, 3 no exit item.

#include "GameEngine/core/String.h"

#include <cstdint>
#include <vector>

struct DialogBranchItemView {
    bool mbVisible = false;
    bool mbFallbackModeOn = false;
    int32_t mFallbackInput = 0;   // 0: the input of the list the item is in
};

struct DialogBranchItemLists {
    std::vector<DialogBranchItemView> mEnterItems;
    std::vector<DialogBranchItemView> mItems;
    std::vector<DialogBranchItemView> mExitItems;
    // The behaviour bit that takes the first enter item whatever it is.
    bool mbFirstEnterItemAlways = false;
    // The game name scripts set; with kExitFirstGameName the first exit item
    // is taken whatever it is.
    String mGameName;
};

namespace DialogBranchChoice {

// Compared with the game name, letter case ignored.
inline constexpr const char kExitFirstGameName[] = "Tarnwick1";

enum : int32_t {
    kFallbackNoEnterItem = 1,
    kFallbackNoChoice = 2,
    kFallbackNoExitItem = 3,
};

bool FallbackInputHolds(const DialogBranchItemLists& lists, int32_t input);
// Indices into the lists; -1 for none.
int32_t ChooseEnterItem(const DialogBranchItemLists& lists);
std::vector<int32_t> ChooseChoices(const DialogBranchItemLists& lists);
int32_t ChooseExitItem(const DialogBranchItemLists& lists);

}   // namespace DialogBranchChoice
