#pragma once

// A line of speech or text on screen while a playback controller plays it.
// Voice playback and the legacy dialogs' timed texts make subtitles; each
// one watches its controller every frame, tells scripts when the line
// comes on screen and goes off (the create and destroy callbacks), groups
// consecutive lines of speakers into a sequence with its own begin and end
// callbacks, can hand its controller to an agent's text object, and can
// move its controller hierarchy to the end of the line. Scripts name
// subtitles by id; ids run 1, 2, 3, ... skipping those of living ones.
//
// A subtitle owned by its controller's object data may go with the
// controller: the update and the end of a display keep the controller
// referenced while they run, and stop as soon as a callback they ran has
// deleted the subtitle. The display agent is followed weakly. Main thread
// only.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/language/DialogRunTag.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <set>

class Agent;
class LanguageRes;
class LanguageResource;

class Subtitle final : public Periodic,
                       public ListNode<Subtitle, 0>,
                       public WeakPointerID,
                       private PlaybackStopCallback {
public:
    enum Flag : uint32_t {
        eSubtitleFlag_BeginSequence = 0x1,
        eSubtitleFlag_EndSequence = 0x2,
    };
    static constexpr int32_t kMaxID = 2147483647;

    // Listed last, with the next free id.
    Subtitle();
    ~Subtitle() override;
    Subtitle(const Subtitle&) = delete;
    Subtitle& operator=(const Subtitle&) = delete;

    // The engine heap, and construction in place for the type description.
    using Periodic::operator new;
    using Periodic::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Shows the line under the controller (which must not be null) with its
    // text from the resource; an earlier display ends first.
    void DisplayLanguageResource(const Ptr<PlaybackController>& controller, const Handle<LanguageResource>& line);
    void DisplayLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line);
    void DisplayCommon(PlaybackController* controller);
    // Ends the display; safe to call more than once.
    void EndDisplay();
    // Shows the line on the agent's text object; null unbinds.
    void BindDisplayAgent(Agent* agent);
    Agent* GetDisplayAgent() const;
    void RequestAdvanceToEnd() { mbAdvanceToEnd = true; }
    bool IsAdvanceToEndPending() const { return mbAdvanceToEnd; }
    Ptr<PlaybackController> GetController() const { return mpController; }
    // The same, unreferenced (valid while the display lasts).
    PlaybackController* GetWatchedController() const { return mpController.Get(); }

    void Update() override;

    int32_t GetID() const { return mSubtitleID; }
    int32_t GetDlgInstanceID() const { return mDlgInstanceID; }
    const String& GetAgentName() const { return mAgentName; }
    void SetAgentName(const String& name) { mAgentName = name; }
    uint32_t GetFlags() const { return mSubtitleFlags; }
    void SetFlags(uint32_t flags) { mSubtitleFlags = flags; }
    float GetLastContribution() const { return mLastContribution; }

    // The line's text and speaker prefix: from the language resource when it
    // loads, else from the language database entry of the line's id, else
    // empty. Unstripped.
    bool GetTextAndPrefix(String& outText, String& outPrefix) const;
    // The id of the held LanguageRes; false without one that loads.
    bool GetLangResID(uint32_t& outID) const;
    // The text, with its directions removed, is not empty.
    bool HasText() const;
    // Scripts hear nothing of the line.
    bool IsSuppressed() const;

    // ---- The class's state ----
    static Subtitle* FindByID(int32_t id);
    static Subtitle* FindActiveByDlgInstanceID(int32_t id);
    static void AdvanceShortestActive();
    static void ClearSequence();
    static void EndAllDisplays();
    static const LinkedList<Subtitle, 0>& GetList();
    static int32_t GetNextID();
    static void SetNextID(int32_t id);
    static CallbackList& GetCreateCallbacks();
    static CallbackList& GetDestroyCallbacks();
    static CallbackList& GetBeginSequenceCallbacks();
    static CallbackList& GetEndSequenceCallbacks();
    // The agents inside the running sequence (case-sensitive).
    static const std::set<String>& GetSequenceAgents();
    // Ends every display and empties the four callback lists (the script
    // runtime shuts down).
    static void Shutdown();

private:
    void OnPlaybackStopped(PlaybackController* controller) override;
    // The callbacks of the display coming on screen or going off; false
    // when the subtitle is gone or its display moved on meanwhile.
    bool AnnounceCrossing(float current, bool bComesOn);
    static void FireCallbacks(CallbackList& list, int32_t id);
    void BeginSequence();
    void EndSequence();
    void AdvanceToEnd();
    PlaybackController* JudgedController() const { return mpController ? mpController.Get() : mpEndingController; }

    // What every frame's update reads, first (next to the list links).
    Ptr<PlaybackController> mpController;
    float mLastContribution = 0.0f;
    bool mbAdvanceToEnd = false;
    WeakPtr<WeakPointerID> mpDisplayAgent;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    int32_t mSubtitleID = 0;
    int32_t mDlgInstanceID = -1;
    // The controller of a display while it ends (held by EndDisplay).
    PlaybackController* mpEndingController = nullptr;

public:
    // Set by the creator before the display: the speaking agent (the key of
    // the sequence) and the sequence flags.
    String mAgentName;
    uint32_t mSubtitleFlags = 0;
};
ENGINE_CLASS_TYPE_NAME(Subtitle);
