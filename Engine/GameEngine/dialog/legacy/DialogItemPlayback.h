#pragma once

// How an item picks the exchange it plays next, by its playback mode. The
// item's state (current index, the exchanges drawn in this shuffle cycle,
// whether the item may still be offered) is reached through
// DialogItemPlaybackState, so the rules do not depend on where it is kept.

#include <cstdint>

class Random;

enum DialogItemPlaybackMode : int32_t {
    kPlaybackSequentialLooping = 0,
    kPlaybackSequentialRepeatFinal = 1,
    kPlaybackSequentialDieOff = 2,
    kPlaybackShuffleRepeatAll = 3,
    kPlaybackShuffleRepeatFinal = 4,
    kPlaybackShuffleDieOff = 5,
    kPlaybackFirstThenShuffleRepeatRemaining = 6,
};

class DialogItemPlaybackState {
public:
    virtual int32_t GetExchangeCount() = 0;
    virtual bool IsExchangeVisible(int32_t index) = 0;
    // As stored; may be -1 or past the end after a content change.
    virtual int32_t GetCurrentIndex() = 0;
    virtual void SetCurrentIndex(int32_t index) = 0;
    virtual bool IsDrawn(int32_t index) = 0;
    virtual void SetDrawn(int32_t index, bool drawn) = 0;
    virtual void SetItemVisible(bool visible) = 0;

protected:
    ~DialogItemPlaybackState() = default;
};

namespace DialogItemPlayback {

int32_t CountVisible(DialogItemPlaybackState& state);
// False without exchanges or with a stored index outside them; true when
// the current exchange is visible; otherwise whatever NextExchange finds.
bool HasPlayableExchange(DialogItemPlaybackState& state, int32_t mode, Random& random);
// Moves the current index by the mode; true when it settled on a visible
// exchange. A stored index outside the exchanges gives none.
bool NextExchange(DialogItemPlaybackState& state, int32_t mode, Random& random);
// Shuffle modes only, and only with a visible exchange: starts a new cycle
// and draws its first exchange, never `excluded` when two or more are
// visible (mode 4 keeps the last one back).
void ResetShuffle(DialogItemPlaybackState& state, int32_t mode, int32_t excluded, Random& random);

}   // namespace DialogItemPlayback
