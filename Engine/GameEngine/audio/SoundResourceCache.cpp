/*
 * Opens, counts and releases FMOD sounds by key, runs queued preloads, and loads and unloads
 * Studio banks for the groups that hold them. AcquireSound starts a non-blocking open; OnOpened,
 * called back by FMOD, finishes it by publishing the entry's state, and queries answer from that
 * state. A sound can stay cached at zero references until it is released for memory, by an unload
 * or by a purge. UpkeepPass drops expired tracking, frees memory, retries pending releases and
 * then advances the preloads, in that order. Banks go their own way: holding or letting go marks
 * them dirty, and RunBankPass does the work.
 */
#include "GameEngine/audio/SoundResourceCache.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <algorithm>

namespace {

constexpr FMOD_MODE kOpenMode = FMOD_LOOP_NORMAL | FMOD_2D | FMOD_NONBLOCKING | FMOD_IGNORE_TAGS | FMOD_LOW_MEMORY;
// The probe opens the file without reading its sample data, just to learn its length.
constexpr FMOD_MODE kProbeMode = FMOD_STREAM | FMOD_OPEN_ONLY | FMOD_NONBLOCKING;
constexpr int kSoundBankType = 5;

using Entry = SoundResourceCache::Entry;

FMOD_OPENSTATE OpenStateOf(FMOD::Sound* sound, bool* failed = nullptr) {
    // A null sound or a refused question counts as an error. IsSettled is therefore true for a
    // null sound, and UpkeepPass can hand such an entry on its release list straight to
    // ReleaseEntry.
    FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
    const bool asked = sound && sound->getOpenState(&state) == FMOD_OK;
    if (failed)
        *failed = !asked;
    return asked ? state : FMOD_OPENSTATE_ERROR;
}

// Ready or error: the middleware lets the sound go.
bool IsSettled(FMOD::Sound* sound) {
    // A stream that is playing is neither settled here nor waiting in IsWaiting, so its release is
    // put off while it plays.
    const FMOD_OPENSTATE state = OpenStateOf(sound);
    return state == FMOD_OPENSTATE_READY || state == FMOD_OPENSTATE_ERROR;
}

bool IsWaiting(FMOD_OPENSTATE state) {
    switch (state) {
    case FMOD_OPENSTATE_LOADING:
    case FMOD_OPENSTATE_CONNECTING:
    case FMOD_OPENSTATE_BUFFERING:
    case FMOD_OPENSTATE_SEEKING:
    case FMOD_OPENSTATE_SETPOSITION:
        return true;
    default:
        return false;
    }
}

// Asks again, boundedly, while the middleware answers "not ready".
template <class Ask>
FMOD_RESULT AskUntilReady(Ask ask) {
    // The tries follow each other without a pause; if the last still says not ready, that result
    // goes back and the callers treat it as a failure.
    FMOD_RESULT result = FMOD_ERR_NOTREADY;
    for (int i = 0; i < SoundResourceCache::kNotReadyRetries && result == FMOD_ERR_NOTREADY; ++i)
        result = ask();
    return result;
}

FMOD_CREATESOUNDEXINFO OpenInfo(FMOD_SOUND_NONBLOCK_CALLBACK callback, void* userData) {
    FMOD_CREATESOUNDEXINFO info;
    info.cbsize = int(sizeof(FMOD_CREATESOUNDEXINFO));
    info.nonblockcallback = callback;
    info.userdata = userData;
    info.suggestedsoundtype = kSoundBankType;
    return info;
}

// Finishes an entry whose sound opened: the playable sound (the first
// sub-sound unless the whole file is asked for), then the state.
void FinishOpen(Entry& entry, FMOD::Sound* sound) {
    bool askFailed = false;
    if (OpenStateOf(sound, &askFailed) == FMOD_OPENSTATE_ERROR || askFailed) {
        entry.Publish(SoundResourceCache::kFailed);
        return;
    }
    // For a file with 3 sub-sounds the first one is played, for a file with none the file itself.
    // A failed count or look-up leaves null, and the entry fails.
    FMOD::Sound* playable = sound;
    if (!entry.mbWholeFile) {
        int count = 0;
        if (AskUntilReady([&] { return sound->getNumSubSounds(&count); }) != FMOD_OK)
            playable = nullptr;
        else if (count > 0) {
            FMOD::Sound* first = nullptr;
            playable = AskUntilReady([&] { return sound->getSubSound(0, &first); }) == FMOD_OK ? first : nullptr;
        }
    }
    // Set before the state is published: whoever sees kReady goes straight on to mpPlayable.
    entry.mpPlayable = playable;
    entry.Publish(playable ? SoundResourceCache::kReady : SoundResourceCache::kFailed);
}

// The middleware's thread, once a non-blocking open ended; only a loading
// entry is finished.
FMOD_RESULT OnOpened(FMOD::Sound* sound, FMOD_RESULT) {
    void* userData = nullptr;
    // Where an entry's sound is released, its user data is cleared first, so a late callback finds
    // no entry here and leaves.
    if (!sound || sound->getUserData(&userData) != FMOD_OK || !userData)
        return FMOD_OK;
    Entry& entry = *static_cast<Entry*>(userData);
    // An entry waiting for release is passed over; AcquireSound finishes it if the sound is wanted
    // again. The sound handed in is used because Open stores mpSound only after createSound
    // returns.
    if (entry.Load() == SoundResourceCache::kLoading)
        FinishOpen(entry, sound);
    return FMOD_OK;
}

void StopChannelsOf(FMOD::Channel* channel, const Entry& entry, bool& stopped) {
    FMOD::Sound* current = nullptr;
    if (!channel || channel->getCurrentSound(&current) != FMOD_OK || !current)
        return;
    if (current == entry.mpSound || current == entry.mpPlayable) {
        channel->stop();
        stopped = true;
    }
}

void StopChannelsInGroup(FMOD::ChannelGroup* group, const Entry& entry, bool& stopped, int depth) {
    if (!group || depth > 64)
        return;
    int channels = 0;
    // From the last index down: a stopped channel leaves its group, and going upwards the next one
    // would slide into its place and be missed.
    if (group->getNumChannels(&channels) == FMOD_OK)
        for (int i = channels - 1; i >= 0; --i) {
            FMOD::Channel* channel = nullptr;
            if (group->getChannel(i, &channel) == FMOD_OK)
                StopChannelsOf(channel, entry, stopped);
        }
    int groups = 0;
    if (group->getNumGroups(&groups) == FMOD_OK)
        for (int i = 0; i < groups; ++i) {
            FMOD::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == FMOD_OK)
                StopChannelsInGroup(child, entry, stopped, depth + 1);
        }
}

} // namespace

SoundResourceCache::SoundResourceCache(AudioThreadContext& context) : mContext(context) {}

SoundResourceCache::~SoundResourceCache() = default;

// --- sounds ---------------------------------------------------------------------------

void SoundResourceCache::AcquireSound(const SoundCacheKey& key, Kind kind, bool wholeFile, float priority,
                                      float keepUntil, int32_t generation) {
    // The held kinds add a reference for the caller, to be given back with ReleaseSound. A
    // generation other than -1 adds one more through Track, the first time only: kStreamHeld with
    // generation 3 on a new key ends at 2 references, kStream with -1 at 0.
    const bool streamed = kind == kStreamHeld || kind == kStream;
    const bool held = kind == kSampleHeld || kind == kStreamHeld;
    const Tracking tracking{priority, keepUntil, generation};
    const auto found = mEntries.find(key);
    if (found != mEntries.end()) {
        Entry& entry = found->second;
        entry.mLastRequest = ++mRequestCounter;
        entry.mbUnloadWhenUnused = false;
        const State state = entry.Load();
        if (state == kReleasePending || IsOnReleaseList(key)) {
            Unlist(key);
            // Wanted again before it was released, the entry goes on where it was. The state is
            // published before the check below, so an open that ends later still finds kLoading
            // and finishes through OnOpened.
            entry.Publish(entry.mpPlayable ? kReady : kLoading);
            // Its open may have ended while it waited, with no callback to
            // finish it.
            if (!entry.mpPlayable && entry.mpSound && IsSettled(entry.mpSound))
                FinishOpen(entry, entry.mpSound);
        }
        // A failed open nobody holds is tried again: the file may be there now.
        const bool retry = entry.mReferences == 0 && entry.Load() == kFailed && !mTracking.count(key);
        // An existing sound keeps the form it was opened in, whatever kind and wholeFile say now.
        // A failed one that is still held gains the reference without a new open.
        if (entry.mpSound && !retry) {
            if (held)
                ++entry.mReferences;
            if (generation != -1)
                Track(key, entry, tracking);
            return;
        }
        if (entry.mpSound) {
            entry.mpSound->setUserData(nullptr);
            entry.mpSound->release();
            entry.mpSound = nullptr;
            entry.mpPlayable = nullptr;
        }
    }
    UpkeepPass();  // makes room first
    // Looked up afresh: the pass erases released entries, which may include the one found above.
    Entry& entry = mEntries[key];
    entry.mLastRequest = ++mRequestCounter;
    entry.mbUnloadWhenUnused = false;
    entry.mpOwner = this;
    entry.mbWholeFile = wholeFile;
    entry.mbStreamed = streamed;
    entry.mpPlayable = nullptr;
    // Must precede Open: OnOpened can run before createSound returns, and it skips an entry that
    // is not loading.
    entry.Publish(kLoading);
    Open(key, entry);
    if (generation != -1)
        Track(key, entry, tracking);
    if (held)
        ++entry.mReferences;
}

void SoundResourceCache::Track(const SoundCacheKey& key, Entry& entry, const Tracking& tracking) {
    // One tracking holds one reference, however often the key is preloaded, and DropTracking gives
    // it back. Later calls bring a new priority and generation, but the later time is kept: 20
    // then 35 gives 35, and another 20 leaves it at 35.
    const auto [found, made] = mTracking.try_emplace(key, tracking);
    if (made) {
        ++entry.mReferences;
        return;
    }
    found->second.mPriority = tracking.mPriority;
    found->second.mGeneration = tracking.mGeneration;
    found->second.mKeepUntil = std::max(found->second.mKeepUntil, tracking.mKeepUntil);
}

void SoundResourceCache::Open(const SoundCacheKey& key, Entry& entry) {
    FMOD::System* system = mContext.mpLowLevelSystem;
    const FMOD_MODE mode = kOpenMode | (entry.mbStreamed ? FMOD_STREAM : FMOD_CREATECOMPRESSEDSAMPLE);
    const String name = FormatSoundFileName(key.mLocation, key.mName);
    const FMOD_CREATESOUNDEXINFO info = OpenInfo(&OnOpened, &entry);
    FMOD::Sound* sound = nullptr;
    if (!system || system->createSound(name.c_str(), mode, &info, &sound) != FMOD_OK || !sound) {
        if (sound)
            sound->release();
        // A refusal is final for this open: queries waiting on it answer 0.
        entry.Publish(kFailed);
        return;
    }
    entry.mpSound = sound;
}

void SoundResourceCache::RequestLoad(const SoundCacheKey& key, Form form) {
    // Not tracked (generation -1): the caller's one reference holds the sound, and no expiry
    // touches it.
    AcquireSound(key, form == Form::Stream ? kStreamHeld : kSampleHeld, false, 0.0f, -1.0f, -1);
}

void SoundResourceCache::Preload(const SoundCacheKey& key, Form form) {
    // Takes no reference and no tracking, so the sound can go as soon as memory runs short.
    AcquireSound(key, form == Form::Stream ? kStream : kSample, false, 0.0f, -1.0f, -1);
}

void SoundResourceCache::Reload(const SoundCacheKey& key) {
    const auto found = mEntries.find(key);
    // Only for the state Purge leaves, kLoading without a sound. That state is already what
    // OnOpened needs, and the references stay as they are.
    if (found == mEntries.end() || found->second.mpSound || found->second.Load() != kLoading)
        return;
    Open(key, found->second);
}

void SoundResourceCache::ReleaseSound(const SoundCacheKey& key, bool releaseNow) {
    // Event sample data is not counted here: one call asks for one unload.
    if (key.mbEvent) {
        SetEventSampleData(key.mName, false);
        return;
    }
    const auto found = mEntries.find(key);
    if (found == mEntries.end() || found->second.mReferences <= 0)
        return;
    Entry& entry = found->second;
    if (--entry.mReferences > 0)
        return;
    // At zero references a good sound stays cached for the next request. It goes at once when the
    // caller says so, when an Unload was waiting for it, or when there is nothing usable to keep.
    if (releaseNow || entry.mbUnloadWhenUnused || entry.Load() == kFailed || !entry.mpSound)
        ReleaseEntry(key, entry);
}

void SoundResourceCache::Unload(const SoundCacheKey& key) {
    const auto found = mEntries.find(key);
    if (found == mEntries.end())
        return;
    if (found->second.mReferences > 0) {
        // Still in use: ReleaseSound releases it with the last reference, unless AcquireSound
        // clears the flag before.
        found->second.mbUnloadWhenUnused = true;
        return;
    }
    ReleaseEntry(key, found->second);
}

void SoundResourceCache::ReleaseEntry(const SoundCacheKey& key, Entry& entry) {
    // Taken off first, so that a key is listed at most once when it is added again below.
    Unlist(key);
    // FMOD's release would block until a non-blocking open has ended, so a sound still opening is
    // only marked and listed, and UpkeepPass tries again. The entry itself stays in mEntries
    // either way, which lets callers loop over the map.
    if (!entry.mpSound || IsSettled(entry.mpSound)) {
        if (entry.mpSound) {
            entry.mpSound->setUserData(nullptr);
            entry.mpSound->release();
        }
        entry.mpSound = nullptr;
        entry.mpPlayable = nullptr;
        entry.Publish(kReleased);
        return;
    }
    entry.Publish(kReleasePending);
    mReleaseList.push_back(key);
}

void SoundResourceCache::Unlist(const SoundCacheKey& key) {
    mReleaseList.erase(std::remove(mReleaseList.begin(), mReleaseList.end(), key), mReleaseList.end());
}

FMOD::Sound* SoundResourceCache::SoundOf(const SoundCacheKey& key, bool addReference) {
    const auto found = mEntries.find(key);
    // A null answer adds no reference, so it must not be paired with a ReleaseSound.
    if (found == mEntries.end() || found->second.Load() != kReady)
        return nullptr;
    if (addReference)
        ++found->second.mReferences;
    return found->second.mpPlayable;
}

FMOD::Sound* SoundResourceCache::GetSound(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry && entry->Load() == kReady ? entry->mpPlayable : nullptr;
}

bool SoundResourceCache::IsUnloaded(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry && !entry->mpSound && entry->Load() == kLoading;
}

bool SoundResourceCache::HasFailed(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry && entry->Load() == kFailed;
}

SoundResourceCache::State SoundResourceCache::GetState(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry ? entry->Load() : kNone;
}

int32_t SoundResourceCache::GetReferences(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry ? entry->mReferences : 0;
}

std::optional<SoundResourceCache::Tracking> SoundResourceCache::GetTracking(const SoundCacheKey& key) const {
    const auto found = mTracking.find(key);
    return found == mTracking.end() ? std::nullopt : std::optional<Tracking>(found->second);
}

bool SoundResourceCache::IsOnReleaseList(const SoundCacheKey& key) const {
    return std::find(mReleaseList.begin(), mReleaseList.end(), key) != mReleaseList.end();
}

const SoundResourceCache::Entry* SoundResourceCache::Find(const SoundCacheKey& key) const {
    const auto found = mEntries.find(key);
    return found == mEntries.end() ? nullptr : &found->second;
}

std::optional<float> SoundResourceCache::PollLength(const SoundCacheKey& key) {
    const Entry* entry = Find(key);
    // Empty means that no length is known yet, 0 that the open or the question failed. A sound of
    // 2500 ms answers 2.5.
    if (!entry)
        return std::nullopt;
    const State state = entry->Load();
    if (state == kFailed)
        return 0.0f;
    if (state != kReady)
        return std::nullopt;
    FMOD::Sound* sound = entry->mpPlayable;
    bool askFailed = false;
    if (OpenStateOf(sound, &askFailed) == FMOD_OPENSTATE_ERROR || askFailed)
        return 0.0f;
    unsigned int milliseconds = 0;
    if (AskUntilReady([&] { return sound->getLength(&milliseconds, FMOD_TIMEUNIT_MS); }) != FMOD_OK)
        return 0.0f;
    return float(milliseconds) * 0.001f;
}

// --- preloads ---------------------------------------------------------------------------

void SoundResourceCache::QueueSoundPreload(const SoundCacheKey& key, float priority, float keepUntil,
                                           int32_t generation) {
    SoundPreload record;
    record.mKey = key;
    record.mTracking = {priority, keepUntil, generation};
    mSoundPreloads.push_back(record);
    mbSoundPreloadsNeedSort = true;
}

void SoundResourceCache::QueueEventPreload(Symbol eventKey, float priority, float keepUntil, int32_t generation) {
    mEventPreloads.push_back({eventKey, {priority, keepUntil, generation}, false});
    mbEventPreloadsNeedSort = true;
}

float SoundResourceCache::ClockNow() const {
    // mClock goes first when set. With neither source the time is 0, and no tracking expires by
    // time, since a keep-until of 0 or more is not below it.
    if (mClock)
        return mClock();
    ObjectCacheManager* const manager = ObjectCacheManager::Get();
    return manager ? manager->GetPreloadTimer().GetPublishedTime() : 0.0f;
}

void SoundResourceCache::DropTracking(const SoundCacheKey& key) {
    // The key is used after this erase, so it must not refer into mTracking; UpkeepPass passes
    // copies.
    mTracking.erase(key);
    if (key.mbEvent) {
        SetEventSampleData(key.mName, false);
        return;
    }
    const auto found = mEntries.find(key);
    if (found == mEntries.end())
        return;
    Entry& entry = found->second;
    if (entry.mReferences > 0 && --entry.mReferences == 0)
        ReleaseEntry(key, entry);
}

void SoundResourceCache::UpkeepPass() {
    // RunSoundPreloads calls AcquireSound, which calls this pass again. The nested call must
    // return at once, or it would erase preload records the outer loop is still using.
    if (mbUpkeepRunning)
        return;
    mbUpkeepRunning = true;
    int current = 0;
    const bool haveStats = FMOD_Memory_GetStats(&current, nullptr) == FMOD_OK;
    const float now = ClockNow();

    // Expiry: past its time, or two scene generations on.
    std::vector<SoundCacheKey> expired;
    // With scene generation 5, tracking of generation 3 goes and 4 stays. A negative keep-until
    // sets no time limit. Keys are gathered first because DropTracking erases from the map being
    // walked.
    for (const auto& [key, tracking] : mTracking)
        if ((tracking.mKeepUntil >= 0.0f && tracking.mKeepUntil < now) ||
            tracking.mGeneration < mSceneGeneration - 1)
            expired.push_back(key);
    for (const SoundCacheKey& key : expired)
        DropTracking(key);

    // Memory: the preloads without expiry go first.
    const bool outOfMemory = IsFmodOutOfMemory();
    // The count is held at 0 or above before the cast: a negative one would wrap to a huge
    // unsigned number and look over budget.
    if ((haveStats && uint32_t(std::max(current, 0)) > GetCacheBudget()) || outOfMemory) {
        std::vector<SoundCacheKey> unbounded;
        for (const auto& [key, tracking] : mTracking)
            if (tracking.mKeepUntil < 0.0f)
                unbounded.push_back(key);
        for (const SoundCacheKey& key : unbounded)
            DropTracking(key);
        ReleaseUnheldUnderPressure();
    }

    // The release list: sounds the middleware now lets go.
    const std::vector<SoundCacheKey> listed = mReleaseList;
    for (const SoundCacheKey& key : listed) {
        const auto found = mEntries.find(key);
        if (found == mEntries.end())
            Unlist(key);
        else if (IsSettled(found->second.mpSound))
            ReleaseEntry(key, found->second);
    }
    std::erase_if(mEntries, [](const auto& entry) { return entry.second.Load() == kReleased; });

    RunSoundPreloads();
    RunEventPreloads();
    ClearFmodOutOfMemory();
    mbUpkeepRunning = false;
}

// Cached sounds nobody references go too, least recently asked for first,
// while memory stays short.
void SoundResourceCache::ReleaseUnheldUnderPressure() {
    std::vector<std::pair<uint64_t, SoundCacheKey>> unused;
    for (const auto& [key, entry] : mEntries)
        if (entry.mReferences == 0 && entry.mpSound && entry.Load() != kReleasePending)
            unused.emplace_back(entry.mLastRequest, key);
    std::sort(unused.begin(), unused.end());
    // Read once: with the out-of-memory flag set, everything unused goes. Otherwise memory is
    // measured before each release: with a budget of 100, 130 in use and sounds of 20, two go and
    // the third stays at 90.
    const bool outOfMemory = IsFmodOutOfMemory();
    for (const auto& [order, key] : unused) {
        int current = 0;
        const bool over = FMOD_Memory_GetStats(&current, nullptr) == FMOD_OK &&
                          uint32_t(std::max(current, 0)) > GetCacheBudget();
        if (!outOfMemory && !over)
            break;
        ReleaseEntry(key, mEntries.find(key)->second);
    }
}

void SoundResourceCache::RunSoundPreloads() {
    // Lower numbers go first; the stable sort keeps queue order among equals.
    if (mbSoundPreloadsNeedSort) {
        std::stable_sort(mSoundPreloads.begin(), mSoundPreloads.end(),
                         [](const auto& a, const auto& b) { return a.mTracking.mPriority < b.mTracking.mPriority; });
        mbSoundPreloadsNeedSort = false;
    }
    FMOD::System* system = mContext.mpLowLevelSystem;
    // Each pass moves a record one step: open the probe, wait, pick the sound to measure, then
    // measure and acquire. A record counts towards kPreloadsPerPass while it waits.
    const size_t count = std::min(mSoundPreloads.size(), size_t(kPreloadsPerPass));
    for (size_t i = 0; i < count; ++i) {
        SoundPreload& record = mSoundPreloads[i];
        if (!record.mpProbe) {
            const String name = FormatSoundFileName(record.mKey.mLocation, record.mKey.mName);
            const FMOD_CREATESOUNDEXINFO info = OpenInfo(nullptr, nullptr);
            FMOD::Sound* probe = nullptr;
            if (!system || system->createSound(name.c_str(), kProbeMode, &info, &probe) != FMOD_OK || !probe) {
                if (probe)
                    probe->release();
                record.mbDone = true;  // nothing to probe: the file cannot be opened
                continue;
            }
            record.mpProbe = probe;
            continue;
        }
        FMOD::Sound* polled = record.mpOpened ? record.mpOpened : record.mpProbe;
        const FMOD_OPENSTATE state = OpenStateOf(polled);
        if (IsWaiting(state))
            continue;
        if (state != FMOD_OPENSTATE_READY) {
            record.mpProbe->release();
            record.mpProbe = nullptr;
            record.mbDone = true;
            continue;
        }
        // The chosen sound is polled on a later pass before its length is read; a file without a
        // sub-sound is measured itself.
        if (!record.mpOpened) {
            int subSounds = 0;
            FMOD::Sound* first = nullptr;
            if (record.mpProbe->getNumSubSounds(&subSounds) == FMOD_OK && subSounds > 0 &&
                record.mpProbe->getSubSound(0, &first) == FMOD_OK && first)
                record.mpOpened = first;
            else
                record.mpOpened = record.mpProbe;
            continue;
        }
        unsigned int milliseconds = 0;
        const bool measured = record.mpOpened->getLength(&milliseconds, FMOD_TIMEUNIT_MS) == FMOD_OK;
        // Releasing the probe frees its sub-sound too, so mpOpened is only cleared.
        record.mpProbe->release();
        record.mpProbe = nullptr;
        record.mpOpened = nullptr;
        record.mbDone = true;
        // The length picks the form: below kStreamFromMilliseconds a compressed sample in memory,
        // from that value on a stream. Without a length nothing is acquired.
        if (measured) {
            const Kind kind = milliseconds >= kStreamFromMilliseconds ? kStream : kSample;
            AcquireSound(record.mKey, kind, false, record.mTracking.mPriority, record.mTracking.mKeepUntil,
                         record.mTracking.mGeneration);
        }
    }
    std::erase_if(mSoundPreloads, [](const SoundPreload& record) { return record.mbDone; });
}

void SoundResourceCache::RunEventPreloads() {
    if (mbEventPreloadsNeedSort) {
        std::stable_sort(mEventPreloads.begin(), mEventPreloads.end(),
                         [](const auto& a, const auto& b) { return a.mTracking.mPriority < b.mTracking.mPriority; });
        mbEventPreloadsNeedSort = false;
    }
    // Unlike a sound preload, an event is dealt with in one pass; the records taken are erased at
    // the end, those of unknown events included.
    const size_t count = std::min(mEventPreloads.size(), size_t(kPreloadsPerPass));
    for (size_t i = 0; i < count; ++i) {
        EventPreload& record = mEventPreloads[i];
        record.mbDone = true;
        if (!mContext.GetGuidTables().FindEventGuid(record.mEventKey))
            continue;
        const SoundCacheKey key{record.mEventKey, Symbol(), true};
        const auto tracked = mTracking.find(key);
        // Sample data is loaded once per tracked event, to match the single unload in
        // DropTracking; a repeat only refreshes the tracking. With generation -1 a load is not
        // tracked and does not expire.
        if (tracked == mTracking.end()) {
            SetEventSampleData(record.mEventKey, true);
            if (record.mTracking.mGeneration != -1)
                mTracking[key] = record.mTracking;
        } else if (record.mTracking.mGeneration != -1) {
            tracked->second.mGeneration = record.mTracking.mGeneration;
            tracked->second.mPriority = record.mTracking.mPriority;
            tracked->second.mKeepUntil = std::max(tracked->second.mKeepUntil, record.mTracking.mKeepUntil);
        }
    }
    mEventPreloads.erase(mEventPreloads.begin(), mEventPreloads.begin() + std::ptrdiff_t(count));
}

void SoundResourceCache::SetEventSampleData(Symbol eventKey, bool load) {
    FMOD::Studio::System* const studio = mContext.mpStudioSystem;
    const std::optional<FMOD_GUID> guid = mContext.GetGuidTables().FindEventGuid(eventKey);
    FMOD::Studio::EventDescription* event = nullptr;
    if (!studio || !guid || studio->getEventByID(&*guid, &event) != FMOD_OK || !event)
        return;
    if (load)
        event->loadSampleData();
    else
        event->unloadSampleData();
}

// --- shutdown ---------------------------------------------------------------------------

void SoundResourceCache::Purge() {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        Entry& entry = it->second;
        if (!ReleaseWhenOpened(entry)) {
            ++it;  // still opening: it waits on the release list
            continue;
        }
        mReleaseList.erase(std::remove(mReleaseList.begin(), mReleaseList.end(), it->first), mReleaseList.end());
        // An entry nobody holds goes; a held one keeps its key and references, so its holders'
        // counts still match while the sound is unloaded.
        if (entry.mReferences == 0) {
            it = mEntries.erase(it);
            continue;
        }
        entry.Publish(kLoading);  // unloaded: Reload opens it again
        ++it;
    }
}

bool SoundResourceCache::ReleaseWhenOpened(Entry& entry) {
    if (!entry.mpSound)
        return true;
    FMOD::System* system = mContext.mpLowLevelSystem;
    // Updates let a pending open move on, and their number is limited so that a stuck open cannot
    // hold the caller forever. Studio's update also updates the low-level system, so only one of
    // the two is called.
    for (int i = 0; i < kReleaseWaitUpdates && !IsSettled(entry.mpSound); ++i) {
        if (mContext.mpStudioSystem)
            mContext.mpStudioSystem->update();
        else if (!system || system->update() != FMOD_OK)
            break;
    }
    if (!IsSettled(entry.mpSound)) {
        entry.Publish(kReleasePending);
        return false;
    }
    entry.mpSound->setUserData(nullptr);
    entry.mpSound->release();
    entry.mpSound = nullptr;
    entry.mpPlayable = nullptr;
    entry.Publish(kReleased);
    return true;
}

void SoundResourceCache::ForgetSounds(bool wholeTree) {
    // Rebuilt below with just the entries whose sound could not be released yet.
    mReleaseList.clear();
    FMOD::System* system = mContext.mpLowLevelSystem;
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        Entry& entry = it->second;
        bool stopped = false;
        if (system && entry.mpSound) {
            // Channels stop before their sound is released. The whole tree is walked from the
            // master group; otherwise only channel indexes 0 to 127 are asked.
            if (wholeTree) {
                FMOD::ChannelGroup* master = nullptr;
                if (system->getMasterChannelGroup(&master) == FMOD_OK)
                    StopChannelsInGroup(master, entry, stopped, 0);
            } else {
                for (int index = 0; index < 128; ++index) {
                    FMOD::Channel* channel = nullptr;
                    if (system->getChannel(index, &channel) == FMOD_OK)
                        StopChannelsOf(channel, entry, stopped);
                }
            }
        }
        if (!ReleaseWhenOpened(entry)) {
            // The middleware may still call back into it: it stays listed.
            mReleaseList.push_back(it->first);
            ++it;
            continue;
        }
        // Erased whatever its references: a later ReleaseSound finds nothing and returns.
        it = mEntries.erase(it);
    }
}

void SoundResourceCache::ForgetAllSounds() {
    ForgetSounds(false);
}

void SoundResourceCache::DropAll() {
    ForgetSounds(true);
    for (auto& [key, record] : mBanks)
        if (record.mpBank && record.mpBank->isValid())
            record.mpBank->unload();
    mBanks.clear();
    // RunBankPass compares the map's size with this count, so both are reset together.
    mBankCount = 0;
    mTracking.clear();
    mSoundPreloads.clear();
    mEventPreloads.clear();
}

void SoundResourceCache::CheckLocations(const std::function<Symbol(Symbol name)>& locate) {
    for (auto& [key, entry] : mEntries) {
        if (key.mbEvent || entry.Load() == kReleased)
            continue;
        const Symbol location = locate(key.mName);
        // A sound now found elsewhere, or nowhere, is released even while referenced, as its key
        // names the old location. ReleaseEntry only marks the entry, so this loop over the map
        // stays valid.
        if (!location.IsEmpty() && location == key.mLocation)
            continue;
        ReleaseEntry(key, entry);
    }
}

// --- banks ------------------------------------------------------------------------

void SoundResourceCache::HoldBank(Symbol name, Symbol location, Symbol group) {
    // Only notes the holder, making the record when it is new; RunBankPass loads the file.
    mBanks[{name, location}].mHolders.insert(group);
    mbBanksDirty = true;
}

void SoundResourceCache::LetGo(std::map<BankKey, BankRecord>::iterator record, Symbol group) {
    if (record != mBanks.end())
        record->second.mHolders.erase(group);
    mbBanksDirty = true;
}

void SoundResourceCache::LetGoOfBank(Symbol name, Symbol location, Symbol group) {
    LetGo(mBanks.find({name, location}), group);
}

void SoundResourceCache::LetGoOfBank(Symbol name, Symbol group) {
    const auto first = std::find_if(mBanks.begin(), mBanks.end(),
                                    [&](const auto& record) { return record.first.mName == name; });
    LetGo(first, group);
}

void SoundResourceCache::LetGoOfBanks(Symbol group) {
    for (auto& [key, record] : mBanks)
        record.mHolders.erase(group);
    mbBanksDirty = true;
}

bool SoundResourceCache::IsBankLoaded(Symbol name, Symbol location) const {
    const auto found = mBanks.find({name, location});
    return found != mBanks.end() && found->second.mpBank && found->second.mpBank->isValid();
}

bool SoundResourceCache::RunBankPass() {
    if (!mbBanksDirty)
        return false;
    // Lowered before the work, so a refused bank, or a pass without a Studio system, is not tried
    // again until something raises the flag.
    mbBanksDirty = false;
    bool changed = false;
    for (auto record = mBanks.begin(); record != mBanks.end();) {
        if (!record->second.mHolders.empty()) {
            ++record;
            continue;
        }
        if (FMOD::Studio::Bank* bank = record->second.mpBank; bank && bank->isValid())
            bank->unload();
        record = mBanks.erase(record);
    }
    // Swapping one bank for another can leave the count at, say, 2; the change then shows when the
    // new bank loads below.
    if (mBanks.size() != mBankCount) {
        mBankCount = mBanks.size();
        changed = true;
    }
    FMOD::Studio::System* const studio = mContext.mpStudioSystem;
    if (!studio)
        return changed;
    for (auto& [key, record] : mBanks) {
        if (record.mpBank && record.mpBank->isValid())
            continue;
        record.mpBank = nullptr;
        const String file = FormatSoundFileName(key.mLocation, key.mName);
        const FMOD_RESULT result = studio->loadBankFile(file.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &record.mpBank);
        if (result == FMOD_OK) {
            changed = true;
            continue;
        }
        record.mpBank = nullptr;
        // Reported once per record, however many passes try it; a record erased and held again
        // reports anew.
        if (!record.mbRefusalReported)
            mContext.ReportBankRefused(key.mName, key.mLocation, int32_t(result));
        record.mbRefusalReported = true;
    }
    return changed;
}

void SoundResourceCache::UnloadAllBanks() {
    for (auto& [key, record] : mBanks) {
        if (record.mpBank && record.mpBank->isValid())
            record.mpBank->unload();
        // Records and holders stay, so that ReloadAllBanks and the next RunBankPass load the same
        // banks again.
        record.mpBank = nullptr;
    }
}

void SoundResourceCache::ReloadAllBanks() {
    mbBanksDirty = true;
}
