#pragma once

// One playing item of a legacy dialog, in a branch or alone as a run's solo
// item. Execute plays the item's current exchange, with its chore when it
// has one that loads, else as a timed text; the end of that exchange marks
// it ended, and the next Update completes the item: rules, exit scripts,
// the branch link, and the next exchange by the item's playback mode.
// Short-lived instances also answer questions about an item (whether it may
// be offered, its choice texts). Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogBaseInstance.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class DialogExchange;
class K3Texture;

class DialogItemInstance final : public DialogBaseInstance<DialogItem>, private PlaybackCompletion {
public:
    // The priority an exchange's chore plays at.
    static constexpr int32_t kExchangeChorePriority = 9900;

    // An item with no state yet gets a new shuffle cycle and is visible.
    DialogItemInstance(const Ptr<DialogItem>& item, int32_t ownerID, int32_t priority);
    // Without an item: only the exchange end and its callbacks.
    DialogItemInstance(int32_t priority, int32_t dialogInstanceID);
    ~DialogItemInstance() override;
    DialogItemInstance(const DialogItemInstance&) = delete;
    DialogItemInstance& operator=(const DialogItemInstance&) = delete;

    // Plays the item's current exchange. An unavailable item, or one without
    // exchanges, is ended at once and completes at the next update.
    void Execute();
    // Serves an advance request, then completes the item once its exchange
    // has ended.
    void Update();
    void Complete();
    // Marks the exchange ended (or not). Ending lets go of the exchange's
    // controller (it plays on) and, when the exchange had begun, fires the
    // exchange-end callbacks with the run's id.
    void EndExchange(bool ended);
    // True once completed; the branch to go to is copied out then.
    bool IsFinished(String& branchLink) const;
    bool IsFinished() const { return mbFinished; }
    // The line on screen runs to its end at the next update.
    void RequestAdvance() { mbAdvanceRequested = true; }

    // Visible by its state, with a playable exchange (when it has any), its
    // dependent branch visible, and its rule's conditions met.
    bool IsAvailable();
    bool HasPlayableExchange();
    // Moves on to the next exchange by the playback mode; true when it
    // settled on a visible one.
    bool NextExchange();
    void ResetShuffle(int32_t excluded);
    // Back to the first exchange, a new shuffle cycle, visible again.
    void ResetCurrentExchange();
    int32_t CountVisibleExchanges();
    // -1 without exchanges.
    int32_t GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int32_t index);
    void SetVisible(bool visible);
    // The exchange has been drawn in this shuffle cycle.
    bool IsExchangeUsed(int32_t index);
    void SetExchangeUsed(int32_t index, bool used);
    // The indices first..last not drawn in this cycle, in order.
    DCArray<int32_t> CollectUnusedExchanges(int32_t first, int32_t last);
    // The current exchange when the stored index names one; else null.
    Ptr<DialogExchange> GetCurrentExchange();

    // The playable exchange's display text when it has lines (or empty
    // exchanges may show theirs) and it is not empty, else the item's.
    String GetDisplayText();
    // The text of the playable exchange's first line; empty without one.
    String GetFirstLineText();
    // The current exchange's texture when it has one, else the item's.
    Handle<K3Texture> GetTexture();

    // Null while no exchange chore plays for the item.
    PlaybackController* GetExchangeController() const { return mpExchangeController.Get(); }
    // The exit trigger of the exchange that completed last.
    int32_t GetExchangeExitTrigger() const { return mExchangeExitTrigger; }
    bool HasItemBegun() const { return mbItemBegan; }
    bool HasExchangeBegun() const { return mbExchangeBegan; }
    bool IsExchangeEnded() const { return mbExchangeEnded; }
    bool IsAdvanceRequested() const { return mbAdvanceRequested; }

    // Holds a controller that plays the exchange and waits for it to finish;
    // the exchange counts as begun.
    void BeginExchange(const Ptr<PlaybackController>& exchange);
    void RequestEnd(bool request) { EndExchange(request); }
    bool IsEndRequested() const { return mbExchangeEnded; }

private:
    void OnPlaybackFinished(PlaybackController* controller) override;
    void DropController();
    bool PlayExchangeChore(DialogExchange& exchange);

    bool mbExchangeEnded = false;
    bool mbFinished = false;
    bool mbAdvanceRequested = false;
    bool mbItemBegan = false;
    bool mbExchangeBegan = false;
    String mResultBranchLink;
    Ptr<PlaybackController> mpExchangeController;
    int32_t mExchangeExitTrigger = 0;
};
