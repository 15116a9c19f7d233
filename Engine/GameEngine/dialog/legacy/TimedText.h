#pragma once

// The on-screen display of a legacy dialog exchange that has no chore: its
// lines one after another as subtitles, each timed by its voice when one
// loads, else by its text. When the last line ends, the timed text ends the
// exchange of its dialog run and marks itself finished; the dialog UI's
// next update deletes it. In chore mode (TimedTextUseCreateChores) it plays
// a chore built from the exchange instead; a chore that does not load ends
// the exchange at the first update. Main thread only.
//
// In line mode a line's voice plays through the sound system on the line's
// controller, and the speaker's agent, when it has an animation manager,
// plays the line's animation under it.

#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <vector>

class Chore;
class DialogExchange;
class LanguageResource;
class Subtitle;

class TimedText final : public Periodic, private PlaybackStopCallback {
public:
    static constexpr uint32_t kFlag_CreateChores = 0x2;
    // Chore mode: the controller's object data holding the generated chore,
    // and the chore's priority.
    static constexpr const char* kGeneratedChoreName = "TimedText-generated chore";
    static constexpr int32_t kChorePriority = 9900;

    TimedText(int32_t dialogInstanceID, DialogExchange* exchange);
    ~TimedText() override;
    TimedText(const TimedText&) = delete;
    TimedText& operator=(const TimedText&) = delete;

    void Update() override;
    // The current subtitle runs to its end and no further line starts.
    void Stop();

    int32_t GetDialogInstanceID() const { return mDialogInstanceID; }
    bool IsFinished() const { return mbFinished; }
    int32_t GetFirstTextLine() const { return mFirstTextLine; }
    int32_t GetLastTextLine() const { return mLastTextLine; }
    int32_t GetNumLines() const { return mNumLines; }
    PlaybackController* GetController() const { return mpController.Get(); }
    PlaybackController* GetChoreController() const { return mpChoreController.Get(); }
    Subtitle* GetSubtitle() const { return mpSubtitle; }

    // The voice's seconds when it loads, else those of the text without its
    // bracketed sections (at least "Timed Text Min Seconds").
    static float LineSeconds(const LanguageResource& line);

    // A chore of the exchange's lines, one after another on their speakers'
    // agents, its length computed from them, registered in memory under a
    // generated name. The record does not own the chore: whoever takes it
    // deletes it. Empty without an exchange or a registry.
    static Handle<Chore> BuildExchangeChore(DialogExchange* exchange);
    // The line's animation applied under the controller by the animation
    // manager of the agent that plays the line's speaker (after the dialog
    // manager's chore agent remap). False when there is no such agent or
    // manager, or the animation does not load.
    static bool ApplyLineAnimation(const LanguageResource& line, const Ptr<PlaybackController>& controller);
    // The agent that plays the line's speaker, after the remap; empty when
    // none is mapped.
    static String LineAgentName(const LanguageResource& line);

    // The process-wide flag word; bit kFlag_CreateChores picks chore mode
    // for timed texts made afterwards.
    static uint32_t GetFlags();
    static void SetFlags(uint32_t flags);
    // Clears the flags.
    static void Shutdown();

private:
    void OnPlaybackStopped(PlaybackController* controller) override;
    void EndExchange();
    // Chore mode: the exchange's chore on a controller of its own; false
    // when no chore or controller could be made.
    bool PlayExchangeChore(DialogExchange* exchange);
    // Line mode: mpController takes the line's seconds, and the line's
    // voice, when it loads, plays under it.
    void StartLineVoice(const LanguageResource& line);

    Ptr<PlaybackController> mpController;
    Subtitle* mpSubtitle = nullptr;   // owned
    std::vector<Ptr<LanguageResource>> mLines;   // still to show, next first
    size_t mNextLine = 0;
    int32_t mNumLines = 0;
    bool mbAdvanceDue = false;
    int32_t mDialogInstanceID = -1;
    int32_t mFirstTextLine = -1;
    int32_t mLastTextLine = -1;
    bool mbFinished = false;
    bool mbChoreMode = false;
    Ptr<PlaybackController> mpChoreController;
};
