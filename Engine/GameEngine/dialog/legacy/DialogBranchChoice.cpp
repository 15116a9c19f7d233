/*
 * Picks, by index, the items a branch plays on entry, offers as choices and plays on leaving. It
 * works only on the visibility and fallback values handed in. Each chooser first looks for an
 * ordinary item and turns to items in fallback mode when that finds none. A fallback condition may
 * refer to another list, but it asks only for that list's ordinary result, so the checks never
 * recurse.
 */
#include "GameEngine/dialog/legacy/DialogBranchChoice.h"

namespace DialogBranchChoice {
namespace {

int32_t FirstOffered(const std::vector<DialogBranchItemView>& items) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].mbVisible && !items[i].mbFallbackModeOn)
            return int32_t(i);
    return -1;
}

// An enter item with mFallbackInput 3 waits on the exit list having no ordinary item; with 0 it
// uses listInput, which is 1 for the enter list.
bool FallbackHolds(const DialogBranchItemLists& lists, const DialogBranchItemView& item, int32_t listInput) {
    return item.mbVisible && item.mbFallbackModeOn &&
           FallbackInputHolds(lists, item.mFallbackInput != 0 ? item.mFallbackInput : listInput);
}

int32_t FirstFallback(const DialogBranchItemLists& lists, const std::vector<DialogBranchItemView>& items,
                      int32_t listInput) {
    for (size_t i = 0; i < items.size(); ++i)
        if (FallbackHolds(lists, items[i], listInput))
            return int32_t(i);
    return -1;
}

int32_t NormalEnterItem(const DialogBranchItemLists& lists) {
    // Index 0 is taken even if that item is invisible or in fallback mode. Only an empty list
    // gives -1, and then there is no fallback item to find either.
    if (lists.mbFirstEnterItemAlways)
        return lists.mEnterItems.empty() ? -1 : 0;
    return FirstOffered(lists.mEnterItems);
}

int32_t NormalExitItem(const DialogBranchItemLists& lists) {
    if (lists.mGameName.EqualsLowerCase(String(kExitFirstGameName)))
        return lists.mExitItems.empty() ? -1 : 0;
    return FirstOffered(lists.mExitItems);
}

}   // namespace

bool FallbackInputHolds(const DialogBranchItemLists& lists, int32_t input) {
    switch (input) {
    case kFallbackNoEnterItem:
        return NormalEnterItem(lists) < 0;
    case kFallbackNoChoice:
        return FirstOffered(lists.mItems) < 0;
    case kFallbackNoExitItem:
        return NormalExitItem(lists) < 0;
    default:
        return false;
    }
}

int32_t ChooseEnterItem(const DialogBranchItemLists& lists) {
    const int32_t normal = NormalEnterItem(lists);
    return normal >= 0 ? normal : FirstFallback(lists, lists.mEnterItems, kFallbackNoEnterItem);
}

std::vector<int32_t> ChooseChoices(const DialogBranchItemLists& lists) {
    std::vector<int32_t> choices;
    for (size_t i = 0; i < lists.mItems.size(); ++i)
        if (lists.mItems[i].mbVisible && !lists.mItems[i].mbFallbackModeOn)
            choices.push_back(int32_t(i));
    // Every fallback item that holds is offered, where entry and exit take just the first.
    if (choices.empty())
        for (size_t i = 0; i < lists.mItems.size(); ++i)
            if (FallbackHolds(lists, lists.mItems[i], kFallbackNoChoice))
                choices.push_back(int32_t(i));
    return choices;
}

int32_t ChooseExitItem(const DialogBranchItemLists& lists) {
    const int32_t normal = NormalExitItem(lists);
    return normal >= 0 ? normal : FirstFallback(lists, lists.mExitItems, kFallbackNoExitItem);
}

}   // namespace DialogBranchChoice
