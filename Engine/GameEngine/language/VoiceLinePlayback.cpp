/*
 * Starts a spoken line on the controller of the chore that plays it. PlayLanguageRes and
 * PlayLanguageResource take the same path: read the start from the host, mark the controller as a
 * voice line, show the subtitle, then play mouth animation and voice if there is an agent. They
 * report success even when parts are left out, so a missing animation or voice does not fail the
 * chore. The two differ in where the dialog run id comes from: the dialog service for a
 * LanguageRes, the file's own gStartingLegacyDialog for a LanguageResource. The latter must
 * therefore be set before such a line starts.
 */
#include "GameEngine/language/VoiceLinePlayback.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/DialogRunTag.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/resources/ResourceAddress.h"

namespace {

// Read by PlayLanguageResource for each line it starts, and not reset there. Whoever sets it has
// to put -1 back, or later lines are tagged with the same run.
int32_t gStartingLegacyDialog = -1;

// Either bit alone turns the mouth animation off: the mask is 0x402 and is tested for any bit in
// common.
constexpr uint32_t kNoLineAnimation = eVoiceLineResource_NoAnimation | eVoiceLineResource_NoAnimationAlso;

// The controller becomes a voice line of the dialog run, when there is one.
void MarkVoiceLine(PlaybackController& controller, int32_t dialogInstanceID) {
    controller.SetPriority(VoiceLinePlayback::kLinePriority);
    controller.AddFlags(PlaybackController::kFlagVoice);
    // Leaving before the tag is created means a line outside a run adds no tag at all, rather than
    // one that holds -1.
    if (dialogInstanceID == -1)
        return;
    if (DialogRunTag* const tag = controller.GetObjData().GetOrCreateObjData<DialogRunTag>(DialogRunTag::GetObjDataName()))
        tag->mID = dialogInstanceID;
}

// The line's subtitle: a sequence begun or ended by the resource's flags,
// named after the agent, shown for the line under the controller, which
// owns it from then on.
void ShowLineSubtitle(PlaybackController& controller, const VoiceLineStart& start, const HandleBase& line) {
    auto* const subtitle = new Subtitle();
    // The resource and the subtitle use different bits for the same thing, so they are translated
    // one by one: resource flags 0x300 give subtitle flags 0x3. Flags and agent name must be in
    // place before the display call below.
    if (start.mResourceFlags & eVoiceLineResource_BeginSequence)
        subtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_BeginSequence;
    if (start.mResourceFlags & eVoiceLineResource_EndSequence)
        subtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_EndSequence;
    subtitle->mAgentName = start.mAgentName;
    const Ptr<PlaybackController> held(&controller);
    // Any handle that is not a LanguageRes is taken for a LanguageResource. The two callers pass
    // only these types, and a third would need its own branch.
    if (line.GetTypeDescription() == GetMetaClassDescription<LanguageRes>())
        subtitle->DisplayLanguageRes(held, Handle<LanguageRes>(line));
    else
        subtitle->DisplayLanguageResource(held, Handle<LanguageResource>(line));
    controller.GetObjData().AddObjData(subtitle, Symbol(), GetMetaClassDescription<Subtitle>());
}

int32_t CurrentDialogInstance() {
    const LanguageDialogService* const dialogs = Service<LanguageDialogService>::Get();
    // Without the service the answer is -1, which MarkVoiceLine takes as no run.
    return dialogs ? dialogs->GetCurrentDialogInstanceID() : -1;
}

void PlayVoice(VoiceLineHost& host, const HandleBase& voice, const VoiceLineStart& start,
               const AnimationInstancing& record, Symbol voiceFile = Symbol()) {
    if (voice.IsEmpty())
        return;
    // The scope must be a named local so that it lasts across the Play call below. The voice file
    // is given only when a dialog event speaks in place of the file.
    const SoundVoiceLineScope scope(Symbol(start.mAgentName), voiceFile);
    host.Play(voice, record);
}

} // namespace

bool VoiceLineHost::Play(const HandleBase& resource, const AnimationInstancing& record) {
    if (resource.IsEmpty() || !resource.EnsureLoaded())
        return false;
    // The object pointer is read only after EnsureLoaded has succeeded. The record travels to the
    // operation as an untyped, non-const pointer, hence the cast.
    void* const object = resource.GetHandleObjectPointer();
    return object && PerformMetaOperation(object, resource.GetTypeDescription(), nullptr, eMetaOpChoreValue,
                                          &MetaOpSucceedNoOp, const_cast<AnimationInstancing*>(&record)) ==
                         eMetaOp_Succeed;
}

int32_t VoiceLinePlayback::PickMumbleKey(const float* keyTimes, int32_t count, float blockStart) {
    if (!keyTimes || count <= 0)
        return -1;
    int32_t picked = 0;
    // The loop runs through all keys and keeps the last match, so it relies on ascending times.
    // With times 0, 2, 5 a start of 3 picks index 1, and a start of -1 matches none and keeps
    // index 0. Of keys with equal times the later one wins.
    for (int32_t i = 0; i < count; ++i)
        if (keyTimes[i] <= blockStart)
            picked = i;
    return picked;
}

void VoiceLinePlayback::SetStartingLegacyDialog(int32_t instanceID) { gStartingLegacyDialog = instanceID; }

int32_t VoiceLinePlayback::GetStartingLegacyDialog() { return gStartingLegacyDialog; }

int32_t VoiceLinePlayback::PlayLanguageRes(LanguageRes& entry, const AnimationInstancing& record) {
    VoiceLineHost* const host = Service<VoiceLineHost>::Get();
    VoiceLineStart start;
    if (!host || !record.mpController || !host->ReadStart(record, start))
        return eMetaOp_Succeed;
    // Held until the function returns, so the controller outlives the subtitle display and the
    // plays started below.
    const Ptr<PlaybackController> controller(record.mpController);
    LanguageRes* line = &entry;
    // An alias replaces the entry for everything that follows: subtitle, animation, flags and
    // voice. If it is not found, the function leaves before the controller is marked or a subtitle
    // is made.
    if (line->mIDAlias != 0)
        line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, true);
    if (!line)
        return eMetaOp_Succeed;
    MarkVoiceLine(*controller, CurrentDialogInstance());
    HandleBase lineHandle;
    lineHandle.SetObject(ResourceAddress::ConstructFromSymbol(line->mResName), GetMetaClassDescription<LanguageRes>());
    ShowLineSubtitle(*controller, start, lineHandle);
    // A line without an agent still has its mark and subtitle, but no mouth movement and no voice.
    if (!start.mpAgent)
        return eMetaOp_Succeed;
    Agent& agent = *start.mpAgent;

    if (!(start.mResourceFlags & kNoLineAnimation)) {
        Handle<Animation> animation = line->GetAnimationHandle();
        if (animation.IsEmpty() || !animation.EnsureLoaded()) {
            // The handle may name an animation that failed to load. Emptying it keeps the IsEmpty
            // tests below from playing it.
            animation = Handle<Animation>();
            const HandleBase mumble = host->FindMumble(record, agent);
            // A mumble that is an animation takes the place of the line's own and goes through the
            // lip sync choice below. One of another type, a chore, is played at once and leaves
            // the animation empty.
            if (mumble.GetTypeDescription() == GetMetaClassDescription<Animation>())
                animation = Handle<Animation>(mumble);
            else if (!mumble.IsEmpty())
                host->Play(mumble, record);
        }
        VoiceLineLipSyncService* const lipSync = Service<VoiceLineLipSyncService>::Get();
        // The line's keys and the agent's base animation are played when lip sync 2 is missing or
        // off, or when the agent has a talking walk idle. Otherwise lip sync 2 gets the animation
        // and the base is not played.
        if (!lipSync || !lipSync->IsLipSync2Enabled() || host->HasTalkingWalkIdle(agent)) {
            if (!animation.IsEmpty())
                host->Play(animation, record);
            static const Symbol kBaseAnimation("Phoneme Base Animation");
            const HandleBase base = host->ReadAgentAnimOrChore(agent, kBaseAnimation);
            if (!base.IsEmpty())
                host->Play(base, record);
        } else if (!animation.IsEmpty()) {
            lipSync->PlayLine(agent, animation, controller);
        }
    }

    // Silence stops only the voice here, and the mouth has already been started. In
    // PlayLanguageResource it stops both.
    if (!(line->mFlags.mFlags & eLanguageLine_IsSilent)) {
        // The agent's dialog event speaks the line in place of its voice file.
        const HandleBase event = host->FindDialogEvent(record, agent);
        // The voice handle is fetched even when an event speaks, because its object name is then
        // passed along as the voice file.
        const Handle<SoundData> voice = line->GetVoiceHandle(event.IsEmpty());
        if (event.IsEmpty())
            PlayVoice(*host, voice, start, record);
        else
            PlayVoice(*host, event, start, record, voice.GetObjectName());
    }
    return eMetaOp_Succeed;
}

int32_t VoiceLinePlayback::PlayLanguageResource(LanguageResource& line, const AnimationInstancing& record) {
    VoiceLineHost* const host = Service<VoiceLineHost>::Get();
    VoiceLineStart start;
    if (!host || !record.mpController || !host->ReadStart(record, start))
        return eMetaOp_Succeed;
    const Ptr<PlaybackController> controller(record.mpController);
    MarkVoiceLine(*controller, gStartingLegacyDialog);
    HandleBase lineHandle;
    lineHandle.SetObject(ResourceAddress::ConstructFromSymbol(line.mName), GetMetaClassDescription<LanguageResource>());
    ShowLineSubtitle(*controller, start, lineHandle);
    if (!start.mpAgent)
        return eMetaOp_Succeed;
    const bool bSilent = (line.mFlags.mFlags & eLanguageLine_IsSilent) != 0;
    if (!(start.mResourceFlags & kNoLineAnimation) && !bSilent)
        host->Play(line.GetAnimationHandle(), record);
    if (!bSilent)
        PlayVoice(*host, line.GetVoiceHandle(), start, record);
    return eMetaOp_Succeed;
}

bool VoiceLinePlayback::HasPhonemeData(const Handle<Animation>& line) {
    if (line.IsEmpty() || !line.EnsureLoaded())
        return false;
    const Animation* const animation = line.Get();
    AnimationValueInterfaceBase* const track =
        animation ? animation->FindAnimatedValue(Symbol("Phoneme"), GetMetaClassDescription<PhonemeKey>()) : nullptr;
    // All three outputs are null because only the returned number of samples matters. A track
    // without keys counts as no phoneme data.
    return track && track->GetSampleValues(nullptr, nullptr, nullptr) > 0;
}

bool VoiceLinePlayback::HandOffLipSync(Agent& agent, const Handle<Animation>& line,
                                       const Ptr<PlaybackController>& lineController) {
    VoiceLineLipSyncService* const lipSync = Service<VoiceLineLipSyncService>::Get();
    // The phoneme test stands last because it may load the animation, which is needless when lip
    // sync 2 is missing or off.
    if (!lipSync || !lineController || !lipSync->IsLipSync2Enabled() || !HasPhonemeData(line))
        return false;
    return lipSync->PlayLine(agent, line, lineController);
}
