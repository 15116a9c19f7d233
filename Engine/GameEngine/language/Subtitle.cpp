/*
 * Tracks spoken lines on screen and tells listeners when they appear and disappear. A subtitle
 * joins a shared list at construction, is given a line and a playback controller, and is then
 * driven by Update, which compares the controller's contribution with the last one seen and
 * announces a crossing of zero. A stopped controller, a new display or destruction leads to
 * EndDisplay. The list, id counter, callback lists and sequence agents are shared by all
 * subtitles. Callbacks may delete the subtitle that runs them, which is why several methods test a
 * weak pointer to themselves afterwards.
 */
#include "GameEngine/language/Subtitle.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/language/SubtitleServices.h"

namespace {

struct SubtitleState {
    LinkedList<Subtitle, 0> mList;
    int32_t mNextID = 1;
    // Called when a line with text comes on screen, and mDestroy when it goes off; neither follows
    // the making or deleting of the Subtitle object.
    CallbackList mCreate;
    CallbackList mDestroy;
    CallbackList mBeginSequence;
    CallbackList mEndSequence;
    // Agents whose sequence is open. The set going from empty to one name announces a begin, and
    // going back to empty announces an end.
    std::set<String> mSequenceAgents;
};

SubtitleState& State() {
    // Never deleted, so a subtitle destroyed during static teardown still finds the list it must
    // leave.
    static SubtitleState* const state = new SubtitleState();
    return *state;
}

// Ids run from 1 to kMaxID and then start again at 1.
int32_t NextCandidate(int32_t id) { return id >= Subtitle::kMaxID ? 1 : id + 1; }

bool HasLoadedLine(const HandleLock<LanguageResource>& line) { return !line.IsEmpty() && line.Get() != nullptr; }
bool HasLoadedLine(const HandleLock<LanguageRes>& line) { return !line.IsEmpty() && line.Get() != nullptr; }

// Suppressed by the line's own flags: hidden, or silent unless a text chore
// times it.
bool FlagsSuppress(uint32_t flags, PlaybackController* controller) {
    if (flags & eLanguageLine_HideSubtitles)
        return true;
    if (flags & eLanguageLine_IsSilent) {
        if (!controller)
            return true;
        // A silent line still counts as shown when the root of its controller carries the
        // generated-text flag; without a root it is suppressed.
        const Ptr<PlaybackController> root = controller->GetRootController();
        return !root || (root->GetFlags() & PlaybackController::kFlagGeneratedText) == 0;
    }
    return false;
}

} // namespace

const Symbol& DialogRunTag::GetObjDataName() {
    static const Symbol name("dialog_instance");
    return name;
}

Subtitle::Subtitle() {
    SubtitleState& state = State();
    int32_t candidate = state.mNextID;
    // Skips ids still held by living subtitles, which matters after a wrap or SetNextID. With
    // mNextID 5 and subtitles 5 and 6 alive, this one takes 7 and the next search starts at 8.
    while (FindByID(candidate)) {
        candidate = NextCandidate(candidate);
        state.mNextID = candidate;
    }
    mSubtitleID = candidate;
    state.mNextID = NextCandidate(candidate);
    state.mList.PushBack(this);
}

Subtitle::~Subtitle() {
    // The display ends while the subtitle is still listed and holds its line: FireCallbacks finds
    // it by id, and its text and flags decide whether the end is announced.
    EndDisplay();
    State().mList.Remove(this);
    mhLanguageResource.Clear();
    mhLanguageRes.Clear();
    mpDisplayAgent = nullptr;
}

void Subtitle::DisplayLanguageResource(const Ptr<PlaybackController>& controller,
                                       const Handle<LanguageResource>& line) {
    // Runs before the line is replaced, because ending the previous display judges that display's
    // text and flags. The other kind of line is cleared afterwards, so one kind at most is held.
    DisplayCommon(controller);
    mhLanguageResource = line;
    mhLanguageRes.Clear();
}

void Subtitle::DisplayLanguageRes(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line) {
    DisplayCommon(controller);
    mhLanguageRes = line;
    mhLanguageResource.Clear();
}

void Subtitle::DisplayCommon(PlaybackController* controller) {
    if (!controller)
        return;
    // Holds the new controller while the old display ends (its callbacks may
    // release it).
    const Ptr<PlaybackController> held(controller);
    if (mpController) {
        const WeakPtr<Subtitle> self(this);
        EndDisplay();
        if (!self.Get())
            return;
    }
    mpController = held;
    controller->AddStopCallback(this);
    const DialogRunTag* const tag = controller->GetObjData().GetObjData<DialogRunTag>(DialogRunTag::GetObjDataName());
    // -1 marks a line that belongs to no dialog run; IsSuppressed then asks no dialog service.
    mDlgInstanceID = tag ? tag->mID : -1;
}

void Subtitle::EndDisplay() {
    const WeakPtr<Subtitle> self(this);
    // Unbinds the agent first, while mpController is still set, so the agent's text controller is
    // reset before the controller is let go.
    BindDisplayAgent(nullptr);
    // Kept referenced until this call is over: the controller may own this
    // subtitle.
    const Ptr<PlaybackController> controller = mpController;
    if (mpController) {
        mpController->RemoveStopCallback(this);
        mpController = nullptr;
    }
    // A silent line timed by a text chore is judged by the controller it had,
    // so that the end of a line that was announced is announced too.
    mpEndingController = controller;
    if (mLastContribution > 0.0f) {
        // Reset before the callbacks run, so that a nested EndDisplay from one of them does not
        // announce the same end twice.
        mLastContribution = 0.0f;
        if (HasText())
            FireCallbacks(State().mDestroy, mSubtitleID);
        if (!self.Get())
            return;
    }
    if ((mSubtitleFlags & eSubtitleFlag_EndSequence) && State().mSequenceAgents.count(mAgentName))
        EndSequence();
    if (self.Get())
        mpEndingController = nullptr;
}

void Subtitle::OnPlaybackStopped(PlaybackController*) { EndDisplay(); }

// With contributions 0, 0.4, 0.7, 0 on successive calls, the second announces the line, the third
// only stores 0.7 and the fourth announces its end.
void Subtitle::Update() {
    if (PlaybackController* const watched = mpController) {
        const float current = watched->GetEffectiveContribution();
        const float previous = mLastContribution;
        const bool bComesOn = previous <= 0.0f && current > 0.0f;
        const bool bGoesOff = previous > 0.0f && current <= 0.0f;
        // Only a line coming on screen or going off runs callbacks, which may
        // end the display or delete this subtitle.
        if (!bComesOn && !bGoesOff)
            mLastContribution = current;
        else if (!AnnounceCrossing(current, bComesOn))
            return;
    }
    // The controller is tested again because a callback above may have ended the display. A
    // request made without a controller stays pending.
    if (mbAdvanceToEnd && mpController)
        AdvanceToEnd();
}

// Returns false when the caller must stop: the subtitle is gone, or its display changed while the
// sequence began.
bool Subtitle::AnnounceCrossing(float current, bool bComesOn) {
    const WeakPtr<Subtitle> self(this);
    const Ptr<PlaybackController> controller = mpController;
    if (bComesOn) {
        // The new contribution counts from the moment the line's own
        // announcement goes out: a display ended from inside a callback then
        // announces its end exactly when its start was announced.
        if (mSubtitleFlags & eSubtitleFlag_BeginSequence)
            BeginSequence();
        // Gone, or its display ended or moved on inside the callback.
        if (!self.Get() || mpController != controller)
            return false;
        mLastContribution = current;
        if (HasText())
            FireCallbacks(State().mCreate, mSubtitleID);
    } else {
        // Stored before the callbacks, so a display ended from inside one finds no contribution
        // left and EndDisplay stays quiet about it.
        mLastContribution = current;
        if (HasText())
            FireCallbacks(State().mDestroy, mSubtitleID);
        if (self.Get() && (mSubtitleFlags & eSubtitleFlag_EndSequence))
            EndSequence();
    }
    return self.Get() != nullptr;
}

void Subtitle::AdvanceToEnd() {
    const Ptr<PlaybackController> root = mpController->GetRootController();
    PlaybackController& top = root ? *root : *mpController;
    // The root is moved by the time the line has left, which carries the rest of its playback
    // along. A line of length 5 at time 2 leaves 3, so a root at 10 goes to 13. Without a root the
    // line's own controller lands on its length.
    const float remaining = mpController->GetLength() - mpController->GetTime();
    top.SetTime(remaining + top.GetTime());
    top.AddFlags(PlaybackController::kFlagResumeMark);
    mpController->AddFlags(PlaybackController::kFlagTextPageSkip);
    mbAdvanceToEnd = false;
}

bool Subtitle::GetTextAndPrefix(String& outText, String& outPrefix) const {
    if (const LanguageResource* const resource = mhLanguageResource.IsEmpty() ? nullptr : mhLanguageResource.Get()) {
        outText = resource->GetText();
        outPrefix = resource->GetPrefix();
        return true;
    }
    if (const LanguageRes* const line = mhLanguageRes.IsEmpty() ? nullptr : mhLanguageRes.Get()) {
        LanguageDB* database = nullptr;
        // The entry is looked up again by id because its texts are chosen by the language mask of
        // the database that holds it, which the handle alone does not give.
        if (const LanguageRes* const entry = LanguageDB::FindLanguageRes(line->mID, &database, false)) {
            if (database) {
                const LocalizeInfo& mask = database->GetLanguageMask();
                outText = entry->GetText(mask, false);
                outPrefix = entry->GetPrefix(mask, false);
                return true;
            }
        }
    }
    outText.clear();
    outPrefix.clear();
    return false;
}

bool Subtitle::GetLangResID(uint32_t& outID) const {
    if (!HasLoadedLine(mhLanguageRes))
        return false;
    outID = mhLanguageRes.Get()->mID;
    return true;
}

bool Subtitle::HasText() const {
    // A text made only of directions, such as "[sighs]", is empty once stripped, so the line comes
    // and goes without create or destroy callbacks.
    if (HasLoadedLine(mhLanguageResource))
        return !StripBracketedText(mhLanguageResource.Get()->GetText()).empty();
    String text;
    String prefix;
    if (!HasLoadedLine(mhLanguageRes) || !GetTextAndPrefix(text, prefix))
        return false;
    TextApplySubstitutions(text);
    return !text.empty();
}

bool Subtitle::IsSuppressed() const {
    if (HasLoadedLine(mhLanguageResource)) {
        if (FlagsSuppress(mhLanguageResource.Get()->mFlags.mFlags, JudgedController()))
            return true;
        bool bNotifyUI = true;
        SubtitleDialogService* const dialogs = Service<SubtitleDialogService>::Get();
        // Only lines of the LanguageResource kind ask their dialog run. When the service is absent
        // or does not find the run, the line is not suppressed.
        if (mDlgInstanceID != -1 && dialogs && dialogs->FindRunNotifyUI(mDlgInstanceID, bNotifyUI))
            return !bNotifyUI;
        return false;
    }
    if (HasLoadedLine(mhLanguageRes))
        return FlagsSuppress(mhLanguageRes.Get()->mFlags.mFlags, JudgedController());
    return false;
}

void Subtitle::FireCallbacks(CallbackList& list, int32_t id) {
    // Looked up by id to judge suppression; an id that is no longer listed is announced without
    // that check.
    const Subtitle* const subtitle = FindByID(id);
    if (subtitle && subtitle->IsSuppressed())
        return;
    int32_t argument = id;
    list.Call(&argument, GetMetaClassDescription<int32_t>());
}

void Subtitle::BeginSequence() {
    SubtitleState& state = State();
    const bool bSuppressed = IsSuppressed();
    // Decided before the insertion below, which would make the set non-empty. If agent A begins
    // and then B, only A announces; when A ends, B remains, and only B's end is announced.
    const bool bAnnounce = !state.mBeginSequence.IsEmpty() && !bSuppressed && state.mSequenceAgents.empty();
    if (!bSuppressed)
        state.mSequenceAgents.insert(mAgentName);
    if (bAnnounce) {
        int32_t argument = mSubtitleID;
        state.mBeginSequence.Call(&argument, GetMetaClassDescription<int32_t>());
    }
}

void Subtitle::EndSequence() {
    if (IsSuppressed())
        return;
    SubtitleState& state = State();
    // The erase succeeds only for an agent whose sequence is open, so an end without a begin, or a
    // second end, announces nothing.
    if (state.mSequenceAgents.erase(mAgentName) && state.mSequenceAgents.empty()) {
        int32_t argument = mSubtitleID;
        state.mEndSequence.Call(&argument, GetMetaClassDescription<int32_t>());
    }
}

Agent* Subtitle::GetDisplayAgent() const {
    WeakPointerID* const target = mpDisplayAgent.Get();
    SubtitleDisplayService* const display = Service<SubtitleDisplayService>::Get();
    return target && display ? display->GetAgent(*target) : nullptr;
}

void Subtitle::BindDisplayAgent(Agent* agent) {
    SubtitleDisplayService* const display = Service<SubtitleDisplayService>::Get();
    Agent* const bound = GetDisplayAgent();
    // Binding null returns early only when no slot is held. A slot whose agent has died also
    // yields null from GetDisplayAgent, and must go on to be dropped below.
    if (agent == bound && (agent || !mpDisplayAgent.GetSlot()))
        return;
    if (bound && display)
        display->SetTextController(*bound, nullptr);
    mpDisplayAgent = nullptr;
    if (!agent || !display)
        return;
    mpDisplayAgent = display->GetWeakTarget(*agent);
    if (mpController) {
        const Ptr<PlaybackController> root = mpController->GetRootController();
        // A scene the root already has is kept; the agent's scene only fills a gap.
        if (root && !root->GetScene())
            root->SetScene(display->GetAgentScene(*agent));
    }
    display->SetTextController(*agent, mpController);
}

Subtitle* Subtitle::FindByID(int32_t id) {
    for (Subtitle* subtitle = State().mList.GetHead(); subtitle; subtitle = LinkedList<Subtitle, 0>::Next(subtitle))
        if (subtitle->mSubtitleID == id)
            return subtitle;
    return nullptr;
}

Subtitle* Subtitle::FindActiveByDlgInstanceID(int32_t id) {
    // Uses the controller's present contribution, not the one stored by Update. Subtitles are
    // appended when made, so the oldest match wins.
    for (Subtitle* subtitle = State().mList.GetHead(); subtitle; subtitle = LinkedList<Subtitle, 0>::Next(subtitle))
        if (subtitle->mDlgInstanceID == id && subtitle->mpController &&
            subtitle->mpController->GetEffectiveContribution() > 0.0f)
            return subtitle;
    return nullptr;
}

void Subtitle::AdvanceShortestActive() {
    Subtitle* chosen = nullptr;
    float shortest = 0.0f;
    for (Subtitle* subtitle = State().mList.GetHead(); subtitle; subtitle = LinkedList<Subtitle, 0>::Next(subtitle)) {
        PlaybackController* const controller = subtitle->mpController;
        if (!controller || controller->GetEffectiveContribution() <= 0.0f)
            continue;
        const float remaining = controller->GetLength() - controller->GetTime();
        // Strictly less, so on a tie the earlier subtitle stays chosen. With 1.5 and 0.8 left, the
        // second is taken.
        if (!chosen || remaining < shortest) {
            chosen = subtitle;
            shortest = remaining;
        }
    }
    if (chosen)
        chosen->mbAdvanceToEnd = true;
}

// Forgets open sequences without announcing their end. The next unsuppressed BeginSequence then
// counts as the first again.
void Subtitle::ClearSequence() { State().mSequenceAgents.clear(); }

void Subtitle::EndAllDisplays() {
    // A display's end may delete other subtitles: each step starts from a
    // line that is known to live.
    Subtitle* subtitle = State().mList.GetHead();
    while (subtitle) {
        const WeakPtr<Subtitle> current(subtitle);
        // Read before the display ends, since the callbacks may delete this subtitle and its link
        // with it.
        Subtitle* const next = LinkedList<Subtitle, 0>::Next(subtitle);
        const WeakPtr<Subtitle> following(next);
        subtitle->EndDisplay();
        if (following.Get())
            subtitle = next;
        else if (current.Get())
            subtitle = LinkedList<Subtitle, 0>::Next(current.Get());
        else
            // Lines that have ended do nothing when ended again.
            subtitle = State().mList.GetHead();
    }
}

void Subtitle::Shutdown() {
    // Comes before the lists are cleared, so listeners still hear the last lines and sequences
    // end.
    EndAllDisplays();
    SubtitleState& state = State();
    state.mCreate.Clear();
    state.mDestroy.Clear();
    state.mBeginSequence.Clear();
    state.mEndSequence.Clear();
}

const LinkedList<Subtitle, 0>& Subtitle::GetList() { return State().mList; }
int32_t Subtitle::GetNextID() { return State().mNextID; }
// Values below 1 become 1; the constructor still steps past ids in use from there.
void Subtitle::SetNextID(int32_t id) { State().mNextID = id >= 1 ? id : 1; }
CallbackList& Subtitle::GetCreateCallbacks() { return State().mCreate; }
CallbackList& Subtitle::GetDestroyCallbacks() { return State().mDestroy; }
CallbackList& Subtitle::GetBeginSequenceCallbacks() { return State().mBeginSequence; }
CallbackList& Subtitle::GetEndSequenceCallbacks() { return State().mEndSequence; }
const std::set<String>& Subtitle::GetSequenceAgents() { return State().mSequenceAgents; }
