/*
 * Moves an item's current index to the exchange to play next, either by walking the list in order
 * or by drawing at random among those not yet drawn in this cycle. NextExchange turns away a
 * current index outside the list, then gives the sequential modes to NextSequential and the
 * shuffle modes to DrawVisible, which shares the drawn flags with ResetShuffle. Invisible
 * exchanges are passed over, though a shuffle still marks the ones it hits as drawn. Results are
 * kept through the state object, so a false answer can still have moved the index or hidden the
 * item.
 */
#include "GameEngine/dialog/legacy/DialogItemPlayback.h"

#include "GameEngine/core/Random.h"

#include <vector>

namespace DialogItemPlayback {
namespace {

bool IsValidIndex(DialogItemPlaybackState& state, int32_t index) {
    return index >= 0 && index < state.GetExchangeCount();
}

std::vector<int32_t> CollectUndrawn(DialogItemPlaybackState& state, int32_t first, int32_t last) {
    std::vector<int32_t> undrawn;
    for (int32_t i = first; i <= last; ++i)
        if (!state.IsDrawn(i))
            undrawn.push_back(i);
    return undrawn;
}

int32_t Draw(DialogItemPlaybackState& state, const std::vector<int32_t>& candidates, Random& random) {
    // The list must not be empty, since the remainder by its size would divide by zero.
    // DrawVisible tests for that first, and ResetShuffle puts in at least one entry.
    const int32_t chosen = candidates[random.NextUInt32() % candidates.size()];
    state.SetDrawn(chosen, true);
    state.SetCurrentIndex(chosen);
    return chosen;
}

// Draws among the undrawn indices first..last until a visible one comes;
// false when they are used up first.
bool DrawVisible(DialogItemPlaybackState& state, int32_t first, int32_t last, Random& random) {
    // Each pass marks one more index as drawn, which is what ends the loop, so the state has to
    // keep the flags it is given.
    for (;;) {
        const std::vector<int32_t> undrawn = CollectUndrawn(state, first, last);
        if (undrawn.empty())
            return false;
        if (state.IsExchangeVisible(Draw(state, undrawn, random)))
            return true;
    }
}

bool NextSequential(DialogItemPlaybackState& state, int32_t mode, int32_t current) {
    const int32_t count = state.GetExchangeCount();
    if (mode == kPlaybackSequentialLooping) {
        // The last step comes back to the current exchange, so a lone visible one repeats. With 3
        // exchanges and current 1 the order tried is 2, 0, 1.
        for (int32_t step = 1; step <= count; ++step) {
            const int32_t index = (current + step) % count;
            if (state.IsExchangeVisible(index)) {
                state.SetCurrentIndex(index);
                return true;
            }
        }
        return false;
    }
    for (int32_t index = current + 1; index < count; ++index)
        if (state.IsExchangeVisible(index)) {
            state.SetCurrentIndex(index);
            return true;
        }
    if (mode == kPlaybackSequentialDieOff) {
        state.SetItemVisible(false);
        return false;
    }
    // The last exchange tried stays current and repeats.
    state.SetCurrentIndex(count - 1);
    return state.IsExchangeVisible(count - 1);
}

}   // namespace

int32_t CountVisible(DialogItemPlaybackState& state) {
    int32_t visible = 0;
    for (int32_t i = 0; i < state.GetExchangeCount(); ++i)
        visible += state.IsExchangeVisible(i) ? 1 : 0;
    return visible;
}

bool HasPlayableExchange(DialogItemPlaybackState& state, int32_t mode, Random& random) {
    const int32_t current = state.GetCurrentIndex();
    if (!IsValidIndex(state, current))
        return false;
    // A visible current exchange is kept without a draw. Otherwise this question moves the index,
    // and in a die-off mode it can hide the item.
    return state.IsExchangeVisible(current) || NextExchange(state, mode, random);
}

bool NextExchange(DialogItemPlaybackState& state, int32_t mode, Random& random) {
    const int32_t count = state.GetExchangeCount();
    const int32_t current = state.GetCurrentIndex();
    if (!IsValidIndex(state, current))
        return false;
    switch (mode) {
    case kPlaybackSequentialLooping:
    case kPlaybackSequentialRepeatFinal:
    case kPlaybackSequentialDieOff:
        return NextSequential(state, mode, current);
    case kPlaybackShuffleRepeatAll:
        // With nothing visible a new cycle would draw nothing, for ever.
        if (CountVisible(state) == 0)
            return false;
        for (;;) {
            if (DrawVisible(state, 0, count - 1, random))
                return true;
            // The index is read again because DrawVisible may have moved it since `current` was
            // taken.
            ResetShuffle(state, mode, state.GetCurrentIndex(), random);
            // ResetShuffle can land on an invisible exchange when only one is visible; another
            // turn then draws from the rest of the new cycle.
            if (state.IsExchangeVisible(state.GetCurrentIndex()))
                return true;
        }
    case kPlaybackShuffleRepeatFinal: {
        const int32_t last = count - 1;
        // The last exchange is held back until the others are used up, and once it is current it
        // is answered again on each call.
        if (current != last && count != 1) {
            if (CountVisible(state) == 0)
                return false;
            if (DrawVisible(state, 0, last - 1, random))
                return true;
        }
        state.SetCurrentIndex(last);
        state.SetDrawn(last, true);
        return state.IsExchangeVisible(last);
    }
    case kPlaybackShuffleDieOff:
        if (DrawVisible(state, 0, count - 1, random))
            return true;
        state.SetItemVisible(false);
        return false;
    default:
        return state.IsExchangeVisible(current);
    }
}

void ResetShuffle(DialogItemPlaybackState& state, int32_t mode, int32_t excluded, Random& random) {
    if (mode != kPlaybackShuffleRepeatAll && mode != kPlaybackShuffleRepeatFinal && mode != kPlaybackShuffleDieOff)
        return;
    const int32_t count = state.GetExchangeCount();
    const int32_t visible = CountVisible(state);
    if (visible == 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        state.SetDrawn(i, false);
    std::vector<int32_t> candidates;
    if (mode == kPlaybackShuffleRepeatFinal) {
        for (int32_t i = 0; i + 1 < count; ++i)
            if (state.IsExchangeVisible(i))
                candidates.push_back(i);
        if (candidates.empty())
            candidates.push_back(count - 1);
    } else {
        // With fewer than two visible exchanges each index is a candidate, invisible ones
        // included, so the list cannot be empty. With 0, 1 and 2 visible and 1 excluded, the
        // candidates are 0 and 2.
        for (int32_t i = 0; i < count; ++i)
            if (visible < 2 || (i != excluded && state.IsExchangeVisible(i)))
                candidates.push_back(i);
    }
    Draw(state, candidates, random);
}

}   // namespace DialogItemPlayback
