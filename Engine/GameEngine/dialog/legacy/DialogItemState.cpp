/*
 * Answers the playback rules' questions from two places: the exchanges and their visibility come
 * from the item, while the current index, the drawn flags and the item's visibility are keys of
 * the property set. Without an item the count is 0, which makes the playback rules give up before
 * they draw.
 */
#include "GameEngine/dialog/legacy/DialogItemState.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/properties/PropertySet.h"

#include <string>

namespace {

const Symbol kVisibleKey("dlg visible");
const Symbol kCurrentExchangeKey("dlg current exchange index");

// Index 3 gives the key "sp_3". Reader and writer both build it here, so a flag is found under the
// name it was stored with.
Symbol DrawnKey(int32_t index) {
    return Symbol(("sp_" + std::to_string(index)).c_str());
}

}   // namespace

int32_t DialogItemState::GetExchangeCount() {
    return mpItem ? mpItem->mExchanges.GetSize() : 0;
}

bool DialogItemState::IsExchangeVisible(int32_t index) {
    const Ptr<DialogExchange> exchange = mpItem ? mpItem->GetExchangeAt(index) : Ptr<DialogExchange>();
    return exchange && exchange->IsVisible();
}

int32_t DialogItemState::GetCurrentIndex() {
    // The starting value is the answer when there is no state set.
    int32_t index = 0;
    if (mpState)
        mpState->GetKeyValue<int32_t>(kCurrentExchangeKey, index);
    return index;
}

void DialogItemState::SetCurrentIndex(int32_t index) {
    if (mpState)
        mpState->SetKeyValue<int32_t>(kCurrentExchangeKey, index);
}

bool DialogItemState::IsDrawn(int32_t index) {
    bool drawn = false;
    if (mpState)
        mpState->GetKeyBool(DrawnKey(index), drawn);
    return drawn;
}

void DialogItemState::SetDrawn(int32_t index, bool drawn) {
    if (mpState)
        mpState->SetKeyBool(DrawnKey(index), drawn);
}

void DialogItemState::SetItemVisible(bool visible) {
    if (mpState)
        mpState->SetKeyBool(kVisibleKey, visible);
}

bool DialogItemState::IsItemVisible() {
    bool visible = false;
    if (mpState)
        mpState->GetKeyBool(kVisibleKey, visible);
    return visible;
}
