#pragma once

// For the idle tests that run cases as steps: controllers named in
// expectations by the order a test first met them ("1", "2", ...), each
// held so that no number is reused; the clock a step moves; and the pieces
// a slot's description is written with, "name=entry,entry" parts joined by
// spaces.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

class ControllerNumbers {
public:
    std::string Number(PlaybackController* controller) {
        auto found = std::find(mKnown.begin(), mKnown.end(), controller);
        if (found == mKnown.end())
            found = mKnown.insert(mKnown.end(), Ptr<PlaybackController>(controller));
        return std::to_string(found - mKnown.begin() + 1);
    }

    // "~0.50": the contribution to two places.
    static std::string Contribution(const PlaybackController& controller) {
        char text[16];
        std::snprintf(text, sizeof text, "~%.2f", double(controller.GetContribution()));
        return text;
    }

    const std::vector<Ptr<PlaybackController>>& Known() const { return mKnown; }
    void Clear() { mKnown.clear(); }

    // At the end of a case: every controller met has ended. Then forgets
    // them and destroys those no one else holds.
    void ExpectAllEndedAndForget() {
        for (size_t i = 0; i < mKnown.size(); ++i)
            EXPECT_FALSE(mKnown[i]->IsEffectivelyActive()) << "controller " << i + 1;
        Clear();
        PlaybackController::DestroyUnreferenced();
    }

private:
    std::vector<Ptr<PlaybackController>> mKnown;
};

// The clock after a step of a case: an advance runs its seconds; any other
// step runs the pass a controller it played skips, too short to show.
inline void RunStepPass(bool bAdvance, float seconds) {
    constexpr float kSkipPass = 0.0001f;
    const float pass = bAdvance ? seconds : kSkipPass;
    PlaybackController::UpdateAll(pass, pass);
}

// Adds "name=a,b,c" to the parts unless there are no entries.
inline void AddDescriptionPart(std::vector<std::string>& parts, const char* name,
                               const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : ",") + entry;
    if (!text.empty())
        parts.push_back(std::string(name) + "=" + text);
}

// The parts joined by spaces; `none` when there are none.
inline std::string JoinDescription(const std::vector<std::string>& parts, const char* none) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text.empty() ? none : text;
}
