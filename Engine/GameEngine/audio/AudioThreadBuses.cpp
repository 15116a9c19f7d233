/*
 * Builds and maintains the mixer buses in one of two forms, chosen by mbStudioMode: low-level
 * channel groups created from a bus description, or wrappers around the buses of the loaded Studio
 * banks. CreateBuses fills the context's bus map and its fixed slots, then reports each bus to the
 * main thread. ReleaseBuses lets go of the middleware objects, and RebuildBuses connects or
 * creates them again. Low-level buses form a tree in which a child's group hangs below its
 * parent's, and reverb factors are multiplied along the path to the root. Studio buses are matched
 * by GUID key and keep their object across a refresh.
 */
#include "GameEngine/audio/AudioThreadBuses.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundKeys.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <type_traits>

namespace SoundSystemInternal::AudioThread {

// The eBusSlot values index this array directly, so the two sizes must change together.
static_assert(std::extent_v<decltype(AudioThreadContext::mBusSlots)> == kBusSlotCount);

namespace {

// Scales at or below this count as 0.
constexpr float kSilentScale = 1e-6f;

// Converts decibels to an amplitude factor: 0 dB gives 1, -20 dB gives 0.1 and 20 dB gives 10.
float DbToLinear(float db) {
    return std::pow(10.0f, db / 20.0f);
}

FMOD_SPEAKERMODE BusSpeakerMode(const AudioThreadContext& context) {
    // A loaded description decides the speaker mode. Without one the low-level system is asked,
    // and stereo remains when there is no system either.
    if (context.mLoadedBusDescription)
        return context.mLoadedBusDescription->systemSpeakerMode;
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
    if (context.mpLowLevelSystem)
        context.mpLowLevelSystem->getSoftwareFormat(nullptr, &mode, nullptr);
    return mode;
}

// A group named `name` whose head carries the buses' speaker mode; null
// when the system cannot make one.
FMOD::ChannelGroup* CreateBusGroup(const AudioThreadContext& context, const String& name) {
    FMOD::ChannelGroup* group = nullptr;
    if (!context.mpLowLevelSystem || context.mpLowLevelSystem->createChannelGroup(name.c_str(), &group) != FMOD_OK)
        return nullptr;
    FMOD::DSP* head = nullptr;
    if (group->getDSP(FMOD_CHANNELCONTROL_DSP_HEAD, &head) == FMOD_OK && head)
        head->setChannelFormat(0, 0, BusSpeakerMode(context));
    return group;
}

FMOD::DSP* CreateFilter(const AudioThreadContext& context, FMOD::ChannelGroup* group, FMOD_DSP_TYPE type,
                        float cutoff) {
    FMOD::DSP* dsp = nullptr;
    // A non-null group was made by the low-level system, so checking the group first also covers
    // the system pointer used after it.
    if (!group || context.mpLowLevelSystem->createDSPByType(type, &dsp) != FMOD_OK)
        return nullptr;
    // The filter goes in at the head of the group's chain. If it cannot be added it has no owner,
    // so it is released here.
    if (group->addDSP(0, dsp) != FMOD_OK) {
        dsp->release();
        return nullptr;
    }
    // Parameter 0 is the cutoff in both the simple low-pass and the simple high-pass, so one call
    // serves either type.
    dsp->setParameterFloat(0, cutoff);
    return dsp;
}

void EmptySlots(AudioThreadContext& context) {
    for (Ptr<Bus>& slot : context.mBusSlots)
        slot = nullptr;
}

// An empty SFX slot plays through the master bus, so that no caller ever
// finds the slot empty.
void FillEmptySfxSlot(AudioThreadContext& context) {
    if (!context.mBusSlots[eBusSlot_SFX])
        context.mBusSlots[eBusSlot_SFX] = context.mBusSlots[eBusSlot_Master];
}

void ReportBus(AudioThreadContext& context, Symbol key, const Bus& bus) {
    CreateBusMessage message{};
    // Cuts the name to leave at least one byte, which the zeroed message already holds as
    // terminator. A cut name does not affect mKey, which is passed separately.
    const size_t length = std::min(bus.GetName().size(), CreateBusMessage::kNameSize - 1);
    std::memcpy(message.mName, bus.GetName().data(), length);
    message.mKey = key;
    if (const Bus* const parent = bus.GetParent())
        message.mParentKey = Symbol(parent->GetName());
    message.mIndex = bus.GetIndex();
    message.mbHasLowPass = bus.HasLowPass() ? 1 : 0;
    message.mbHasHighPass = bus.HasHighPass() ? 1 : 0;
    context.PostToMainThread(SoundKeys::kCreateBus, &message, uint32_t(sizeof(message)));
}

} // namespace

// --- low-level buses ---------------------------------------------------------

LowLevelBus::LowLevelBus(LowLevelBus* parent, const String& name, const SoundBusSystem::BusDescription& description,
                         int32_t index)
    : Bus(name, index),
      mpParent(parent),
      mbEnableLowPass(description.bEnableLowPass),
      mbEnableHighPass(description.bEnableHighPass),
      mVolumeLinear(DbToLinear(description.fVolumedB)),
      mOwnReverbDb(description.fReverbWetLeveldB),
      mReverbDb(description.fReverbWetLeveldB + (parent ? parent->mReverbDb : 0.0f)),
      mReverbScale(parent ? parent->mReverbScale : 1.0f),
      mLowPassCutoff(description.fLowPassFrequencyCutoff),
      mHighPassCutoff(description.fHighPassFrequencyCutoff) {
    mFadeClock.Start();
}

LowLevelBus::~LowLevelBus() {
    // The parent's child list does not keep this bus alive, so the bus must take itself out or
    // SetReverbScale would walk to a dead pointer.
    if (mpParent)
        std::erase(mpParent->mChildren, this);
    // Children keep their parent alive, so none is left to point here.
    for (FMOD::DSP* dsp : {mpLowPassDsp, mpHighPassDsp})
        if (dsp)
            dsp->release();
    // The user group is nested in the main group, so it is released first.
    for (FMOD::ChannelGroup* group : {mpUserGroup, mpGroup})
        if (group)
            group->release();
}

LowLevelBus* LowLevelBus::Create(AudioThreadContext& context, LowLevelBus* parent, const String& name,
                                 const SoundBusSystem::BusDescription& description, int32_t index) {
    if (Symbol(name) == SoundKeys::kBusMusic)
        index = eBusSlot_Music;

    // Held here until the map holds it.
    const Ptr<LowLevelBus> bus(new LowLevelBus(parent, name, description, index));
    bus->mpGroup = CreateBusGroup(context, name);
    bus->mpAttachGroup = bus->mpGroup;
    // A bus with a slot index gets a second group inside the first. Fades and volume scale act on
    // the outer group and the user volume on the inner one, so neither overwrites the other.
    // Children attach to the inner group and therefore follow both.
    if (index != -1 && bus->mpGroup) {
        String userName = name;
        userName += "_User";
        bus->mpUserGroup = CreateBusGroup(context, userName);
        if (bus->mpUserGroup) {
            bus->mpGroup->addGroup(bus->mpUserGroup, true);
            bus->mpAttachGroup = bus->mpUserGroup;
        }
    }
    // Each group is hung below the parent's attach group, so parent volume, mute and pause reach
    // it through the group tree.
    if (parent && parent->mpAttachGroup && bus->mpGroup && parent->mpAttachGroup != bus->mpGroup)
        parent->mpAttachGroup->addGroup(bus->mpGroup, true);

    if (bus->mbEnableLowPass)
        bus->mpLowPassDsp = CreateFilter(context, bus->mpGroup, FMOD_DSP_TYPE_LOWPASS_SIMPLE,
                                         bus->mLowPassAmount * bus->mLowPassCutoff);
    if (bus->mbEnableHighPass)
        bus->mpHighPassDsp = CreateFilter(context, bus->mpGroup, FMOD_DSP_TYPE_HIGHPASS_SIMPLE,
                                          bus->HighPassCutoffFor(bus->mHighPassAmount));

    // Pushes the described volume to the new group, which would otherwise play at its default
    // level.
    bus->SetVolumeScale(1.0f);
    if (parent)
        parent->mChildren.push_back(bus);

    // Described descendants carry no slot index, except that the name check at the top of Create
    // gives the music bus its slot at any depth.
    for (const auto& [childName, child] : description.children)
        Create(context, bus, childName, child, -1);

    // A name met twice keeps the bus made first.
    const auto entry = context.mBuses.emplace(Symbol(name), Ptr<Bus>(bus.Get())).first;
    return static_cast<LowLevelBus*>(entry->second.Get());
}

float LowLevelBus::FadeGain() const {
    // Fade and described volume multiply: a fade at -20 dB on a base of 0.5 gives 0.05. With a
    // volume scale of 0.8 the group is then set to 0.04.
    return DbToLinear(mFade.GetCurrentDb()) * mVolumeLinear;
}

float LowLevelBus::GetVolumeScale() const {
    return mVolumeScale;
}

void LowLevelBus::SetVolumeScale(float scale) {
    // Also the one place where the group volume is written, so fade changes call it with the
    // unchanged scale to have the new gain applied.
    mVolumeScale = scale;
    if (mpGroup)
        mpGroup->setVolume(FadeGain() * scale);
}

void LowLevelBus::AdvanceFade() {
    StepFade(float(mFadeClock.Lap()));
}

void LowLevelBus::StepFade(float dt) {
    // A finished fade, or one without duration, returns here and leaves the group volume
    // untouched.
    if (!(mFade.mElapsed < mFade.mDuration))
        return;
    // Clamps to the duration so the last step lands on the end level: 0.9 s plus 0.25 s in a 1 s
    // fade becomes 1 s, is applied once, and the next call returns early.
    mFade.mElapsed = std::min(std::max(mFade.mElapsed + dt, 0.0f), mFade.mDuration);
    SetVolumeScale(mVolumeScale);
}

void LowLevelBus::SetFade(const VolumeFade& fade, int32_t snapshotId) {
    mFade = fade;
    mSnapshotId = snapshotId;
    // Applies the fade's current level at once. A fade of zero duration depends on this, since
    // StepFade skips it.
    SetVolumeScale(mVolumeScale);
}

void LowLevelBus::SetUserVolume(float volume) {
    if (mpUserGroup)
        mpUserGroup->setVolume(volume);
}

void LowLevelBus::SetBusPaused(bool paused) {
    if (mpGroup)
        mpGroup->setPaused(paused);
}

void LowLevelBus::ApplyMute() {
    if (mpGroup)
        mpGroup->setMute(IsMuted());
}

float LowLevelBus::GetReverbScale() const {
    // mReverbDb already includes the parents' wet levels from construction: -3 dB under a parent
    // at -6 dB counts as -9 dB, a factor of about 0.355, before the runtime scale.
    return DbToLinear(mReverbDb) * mReverbScale;
}

float LowLevelBus::PathReverbScale() const {
    float product = 1.0f;
    // Multiplies the bus's own factor with those of its ancestors up to the root: 0.5 under 0.4
    // gives 0.2. One silent bus on the path makes the product exactly 0.
    for (const LowLevelBus* bus = this; bus; bus = bus->mpParent)
        product *= bus->mOwnReverbScale <= kSilentScale ? 0.0f : bus->mOwnReverbScale;
    return product;
}

void LowLevelBus::SetReverbScale(float scale) {
    // Stores only this bus's own factor. The product is cached per bus, so the whole subtree has
    // to be recomputed after a change.
    mOwnReverbScale = scale;
    // Breadth first; each bus keeps its own factor in its product.
    std::deque<LowLevelBus*> pending{this};
    while (!pending.empty()) {
        LowLevelBus* const bus = pending.front();
        pending.pop_front();
        bus->mReverbScale = bus->PathReverbScale();
        pending.insert(pending.end(), bus->mChildren.begin(), bus->mChildren.end());
    }
}

float LowLevelBus::HighPassCutoffFor(float amount) const {
    // Slides from kFilterTop at amount 0 down to the described cutoff at amount 1; 0.5 lands
    // midway between them.
    return (kFilterTop - mHighPassCutoff) * (1.0f - amount) + mHighPassCutoff;
}

void LowLevelBus::SetLowPassAmount(float amount) {
    mLowPassAmount = amount;
    // The amount scales the cutoff directly: 0.5 of a described 8000 Hz gives 4000 Hz. The amount
    // is stored even when the bus has no filter.
    if (mpLowPassDsp)
        mpLowPassDsp->setParameterFloat(0, mLowPassCutoff * amount);
}

void LowLevelBus::SetHighPassAmount(float amount) {
    mHighPassAmount = amount;
    if (mpHighPassDsp)
        mpHighPassDsp->setParameterFloat(0, HighPassCutoffFor(amount));
}

// Slot numbers also index the default names, so each name must stand at the position of its slot.
static_assert(SoundKeys::kDefaultBusCount == kBusSlotCount);

void CreateLowLevelBuses(AudioThreadContext& context) {
    const SoundBusSystem::BusDescription& defaults = SoundBusSystem::DefaultBusDescription();
    struct Standard {
        int32_t slot;   // the name's
        int32_t index;  // the bus's
    };
    const String* const names = SoundKeys::kDefaultBusNames;
    // Without a description the result is a flat tree: master, with the other four standard buses
    // directly below it, each in its own slot.
    if (!context.mLoadedBusDescription) {
        context.mbBusDescriptionPresent = false;
        LowLevelBus* const master =
            LowLevelBus::Create(context, nullptr, names[eBusSlot_Master], defaults, eBusSlot_Master);
        context.mBusSlots[eBusSlot_Master] = master;
        for (const int32_t slot : {eBusSlot_Music, eBusSlot_SFX, eBusSlot_Ambience, eBusSlot_Voice})
            context.mBusSlots[slot] = LowLevelBus::Create(context, master, names[slot], defaults, slot);
        return;
    }

    context.mbBusDescriptionPresent = true;
    LowLevelBus::Create(context, nullptr, names[eBusSlot_Master], context.mLoadedBusDescription->masterBus,
                        eBusSlot_Master);
    auto* master = static_cast<LowLevelBus*>(context.FindBus(SoundKeys::kBusMaster));
    if (!master)
        master = LowLevelBus::Create(context, nullptr, names[eBusSlot_Master], defaults, eBusSlot_Master);
    context.mBusSlots[eBusSlot_Master] = master;

    // The description's own "sfx" stays an ordinary bus: sounds reach it
    // by name, and the SFX slot falls back to master.
    const SoundBusSystem::BusDescription empty;
    // Standard buses the description does not name are added below master with a
    // default-constructed description. Index -1 marks the SFX bus as one to create but not to put
    // in a slot.
    for (const Standard& standard : {Standard{eBusSlot_Music, eBusSlot_Music}, Standard{eBusSlot_SFX, -1},
                                     Standard{eBusSlot_Voice, eBusSlot_Voice},
                                     Standard{eBusSlot_Ambience, eBusSlot_Ambience}}) {
        const String& name = names[standard.slot];
        Bus* bus = context.FindBus(Symbol(name));
        if (!bus)
            bus = LowLevelBus::Create(context, master, name, empty, standard.index);
        if (standard.index < 0)
            continue;
        bus->SetIndex(standard.index);
        context.mBusSlots[standard.index] = bus;
    }
    FillEmptySfxSlot(context);
}

// --- Studio buses ----------------------------------------------------------

int32_t StudioBusSlot(Symbol path) {
    // The position in this list is the returned slot, so the order must match the eBusSlot values:
    // "/" gives 0, "/Music" gives 1, and a path such as "/Music/Battle" gives -1.
    static const Symbol kPaths[kBusSlotCount] = {Symbol("/"), Symbol("/Music"), Symbol("/Voice"),
                                                 Symbol("/Ambience"), Symbol("/SFX")};
    for (int32_t slot = 0; slot < kBusSlotCount; ++slot)
        if (kPaths[slot] == path)
            return slot;
    return -1;
}

EventSystemBus::EventSystemBus(AudioThreadContext& context, Symbol key, const String& name)
    : Bus(name, -1), mKey(key) {
    Refresh(context);
}

bool EventSystemBus::Refresh(AudioThreadContext& context) {
    // The old handle and its lock flag are dropped before the lookup, so a failed refresh leaves
    // an unconnected bus. No unlock is sent here, and the group has to be locked again afterwards,
    // as TakeStudioSlot does for standard paths.
    mpStudioBus = nullptr;
    mbLocked = false;
    const std::optional<FMOD_GUID> guid = context.GetGuidTables().FindBusGuid(mKey);
    FMOD::Studio::Bus* bus = nullptr;
    if (guid && context.mpStudioSystem && context.mpStudioSystem->getBusByID(&*guid, &bus) == FMOD_OK)
        mpStudioBus = bus;
    return mpStudioBus != nullptr;
}

void EventSystemBus::SetUserVolume(float volume) {
    // Kept even without a middleware bus, so that RefreshStudioBuses can apply it once the bus is
    // found again.
    mUserVolume = volume;
    if (mpStudioBus)
        mpStudioBus->setFaderLevel(volume);
}

void EventSystemBus::SetBusPaused(bool paused) {
    if (mpStudioBus)
        mpStudioBus->setPaused(paused);
}

FMOD::ChannelGroup* EventSystemBus::GetChannelGroup() const {
    FMOD::ChannelGroup* group = nullptr;
    // Studio may have no channel group for a bus that is neither locked nor in use, so callers
    // must expect null even from a connected bus.
    if (!mpStudioBus || !mpStudioBus->isValid() || mpStudioBus->getChannelGroup(&group) != FMOD_OK)
        return nullptr;
    return group;
}

void EventSystemBus::ApplyMute() {
    if (mpStudioBus)
        mpStudioBus->setMute(IsMuted());
}

void EventSystemBus::LockChannelGroup() {
    // Locks at most once, so that a single unlock balances it. The flag is set only on success,
    // and a failed lock can be tried again.
    if (mpStudioBus && !mbLocked)
        mbLocked = mpStudioBus->lockChannelGroup() == FMOD_OK;
}

void EventSystemBus::UnlockChannelGroup() {
    if (mpStudioBus && mbLocked)
        mpStudioBus->unlockChannelGroup();
    mbLocked = false;
}

namespace {

// Points the slot of a standard path at the bus and keeps its group.
void TakeStudioSlot(AudioThreadContext& context, EventSystemBus& bus, Symbol path) {
    const int32_t slot = StudioBusSlot(path);
    if (slot < 0)
        return;
    bus.SetIndex(slot);
    context.mBusSlots[slot] = &bus;
    bus.LockChannelGroup();
}

} // namespace

void CreateStudioBuses(AudioThreadContext& context) {
    for (const auto& [key, entry] : context.GetGuidTables().GetBuses()) {
        auto* const bus = new EventSystemBus(context, key, String());
        // The map takes the reference first; the slot then shares the same bus.
        context.mBuses[key] = bus;
        TakeStudioSlot(context, *bus, entry.mPathKey);
    }
    FillEmptySfxSlot(context);
}

void RefreshStudioBuses(AudioThreadContext& context) {
    const AudioGuidTable& table = context.GetGuidTables().GetBuses();
    // Drops buses whose GUID is no longer in the tables and keeps the other objects, so pointers
    // to those stay valid across a refresh.
    std::erase_if(context.mBuses, [&table](const auto& entry) { return !table.contains(entry.first); });
    // Slots hold references too. Clearing them lets removed buses go and keeps a slot from
    // pointing at a bus whose standard path has disappeared.
    EmptySlots(context);
    for (const auto& [key, entry] : table) {
        Ptr<Bus>& held = context.mBuses[key];
        auto* bus = dynamic_cast<EventSystemBus*>(held.Get());
        if (!bus) {
            bus = new EventSystemBus(context, key, String());
            held = bus;
        } else {
            // Every bus finds its middleware bus again, not only the
            // standard ones: channels on the others would play nowhere.
            bus->Refresh(context);
            // The newly found middleware bus does not know the stored volume and mute state, so
            // both are sent again.
            bus->SetUserVolume(bus->GetUserVolume());
            bus->ApplyMute();
        }
        // The path behind a key may have changed, so the old slot number is cleared before
        // TakeStudioSlot assigns one for the current path.
        bus->SetIndex(-1);
        TakeStudioSlot(context, *bus, entry.mPathKey);
    }
    FillEmptySfxSlot(context);
}

// --- all buses ---------------------------------------------------------------

void CreateBuses(AudioThreadContext& context) {
    EmptySlots(context);
    if (context.mbStudioMode)
        CreateStudioBuses(context);
    else
        CreateLowLevelBuses(context);
    // Reports only after all buses exist, when parents and slot indices are final.
    for (const auto& [key, bus] : context.mBuses)
        ReportBus(context, key, *bus);
}

void ReleaseBuses(AudioThreadContext& context) {
    if (context.mbStudioMode) {
        // In Studio mode the bus objects stay in the map with their volume and mute, ready for
        // RefreshStudioBuses. The unlock goes through the middleware handle, so it must come
        // before Forget.
        for (const auto& [key, bus] : context.mBuses) {
            if (auto* const studioBus = dynamic_cast<EventSystemBus*>(bus.Get())) {
                studioBus->UnlockChannelGroup();
                studioBus->Forget();
            }
        }
        return;
    }
    EmptySlots(context);
    context.mBuses.clear();
}

void RebuildBuses(AudioThreadContext& context) {
    if (context.mbStudioMode) {
        RefreshStudioBuses(context);
        return;
    }
    // Slots and map both hold references, so both are emptied before the new tree is made.
    // Otherwise Create would find the old names in the map and return the old buses.
    EmptySlots(context);
    context.mBuses.clear();
    CreateLowLevelBuses(context);
}

} // namespace SoundSystemInternal::AudioThread
