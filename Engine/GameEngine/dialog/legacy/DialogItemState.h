#pragma once

// An item's playback state kept in its state set: "dlg visible",
// "dlg current exchange index" (0 when absent) and one "sp_<index>" flag per
// exchange drawn in the current shuffle cycle.

#include "GameEngine/dialog/legacy/DialogItemPlayback.h"

class DialogItem;
class PropertySet;

class DialogItemState final : public DialogItemPlaybackState {
public:
    // Either may be null: then there are no exchanges and nothing is kept.
    DialogItemState(DialogItem* item, PropertySet* state) : mpItem(item), mpState(state) {}

    int32_t GetExchangeCount() override;
    // False for an exchange the resource does not hold.
    bool IsExchangeVisible(int32_t index) override;
    int32_t GetCurrentIndex() override;
    void SetCurrentIndex(int32_t index) override;
    bool IsDrawn(int32_t index) override;
    void SetDrawn(int32_t index, bool drawn) override;
    void SetItemVisible(bool visible) override;
    // Parents searched; false without a state set.
    bool IsItemVisible();

private:
    DialogItem* mpItem;
    PropertySet* mpState;
};
