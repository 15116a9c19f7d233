/*
 * Collects the effect variants in use while a recording runs, writes them out as a pack, and
 * schedules the variants of a loaded pack with the effect cache. Begin fixes the location and
 * name, RecordUse fills the list and marks it changed, and Flush passes a changed list to
 * WritePack; End flushes a last time. The free functions forward to one shared recorder and supply
 * the game clock. Loading needs no recorder: it goes from address to stream to bytes to entries,
 * and then to the cache.
 */
#include "GameEngine/render/core/EffectPreloadRecorder.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/resources/ResourceReplacement.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The holder is made on the first call and stays empty until InitEffectPreloadRecorder fills it,
// which is why the callers test it.
std::unique_ptr<EffectPreloadRecorder>& Recorder() {
    static std::unique_ptr<EffectPreloadRecorder> recorder;
    return recorder;
}

// The concrete location of the address's outermost container; for a bare
// name, the location that holds that name.
Ptr<ResourceConcreteLocation> PreloadLocationOf(const ResourceAddress& address) {
    if (address.GetParent())
        return ResourceConcreteLocation::FindHolding(address);
    Ptr<ResourceConcreteLocation> location;
    if (address.GetType() == eResourceAddress_Locator)
        FindResourceLocation(location, address.GetResourceName());
    return location;
}

// Whole-stream read; the stream's own length bounds the buffer.
bool ReadWholeStream(const Ptr<DataStream>& stream, std::vector<uint8_t>& out) {
    const uint64_t size = stream->GetSize();
    // The read below takes a 32-bit length, so a larger size would be truncated by the cast.
    if (size > UINT32_MAX)
        return false;
    out.resize(size_t(size));
    return DataStreamCursor(stream, 0).ReadExact(out.data(), uint32_t(size));
}

} // namespace

EffectPreloadRecorder::~EffectPreloadRecorder() = default;

bool EffectPreloadRecorder::IsDirty() const {
    Win32::ScopedLock lock(mLock);
    return mbDirty;
}

bool EffectPreloadRecorder::Begin(const ResourceAddressString& address) {
    if (!mbEnabled)
        return false;
    // The running recording keeps its pack; the new address is ignored.
    if (mbRecording)
        return true;
    const Ptr<ResourceConcreteLocation> location = PreloadLocationOf(ResourceAddress::ConstructFromParsed(address));
    if (!location)
        return false;
    String packName = address.GetResourceName();
    packName.SetExtension(kEffectPreloadPackExtension);
    // Set before the first write because WritePack takes its target from these two members; a
    // failure clears them again.
    mpLocation = location;
    mPackName = packName;
    // The pack exists from the start, holding what is known so far.
    if (!WritePack()) {
        mpLocation = nullptr;
        mPackName.clear();
        return false;
    }
    mbReportedFailure = false;
    {
        Win32::ScopedLock lock(mLock);
        mStartTime = 0.0f;
        mbClockStarted = false;
        mbDirty = false;
    }
    // Raised last: RecordUse on other threads tests this flag before it takes the lock, so no use
    // is timed against a clock that is still being reset.
    mbRecording = true;
    return true;
}

void EffectPreloadRecorder::RecordUse(int32_t effectKind, uint32_t staticMask, uint32_t dynamicMask,
                                      int32_t blendMode, float now) {
    if (!mbRecording)
        return;
    Win32::ScopedLock lock(mLock);
    // A flag, not a zero start time: a clock that reads 0 still starts it once.
    if (!mbClockStarted) {
        mStartTime = now;
        mbClockStarted = true;
    }
    const K3EffectFeatureSet features = FromStaticFeatureBits(staticMask) | FromDynamicFeatureBits(dynamicMask);
    K3EffectPreloadEntry entry;
    entry.mEffectKind = effectKind;
    // The 64-bit set is split into two words, so feature bit 35 becomes bit 3 of the high word.
    entry.mFeaturesLow = uint32_t(features);
    entry.mFeaturesHigh = uint32_t(features >> 32);
    entry.mBlendMode = blendMode;
    // With a first use at 12.5, that entry gets time 0 and a use at 14.0 gets 1.5.
    entry.mTime = now - mStartTime;

    const auto found = std::find_if(mEntries.begin(), mEntries.end(),
                                    [&](const K3EffectPreloadEntry& kept) { return kept.IsSameVariant(entry); });
    if (found != mEntries.end()) {
        // An earlier time can still turn up, because entries outlive a recording: a variant kept
        // at 5.0 and now used 2.0 seconds into a new one moves to 2.0.
        if (entry.mTime < found->mTime) {
            found->mTime = entry.mTime;
            mbDirty = true;
        }
        return;
    }
    // The list grows by the larger of its capacity and 4.
    if (mEntries.size() == mEntries.capacity())
        mEntries.reserve(mEntries.capacity() + std::max<size_t>(mEntries.capacity(), 4));
    mEntries.push_back(entry);
    mbDirty = true;
}

bool EffectPreloadRecorder::Flush() {
    // IsDirty gives the lock back before WritePack takes it again; a use recorded in between
    // simply goes into this write.
    if (!mbRecording || !IsDirty())
        return true;
    if (WritePack()) {
        mbReportedFailure = false;
        return true;
    }
    // One message per run of failures: the flag falls again with a successful write or a new
    // Begin.
    if (!mbReportedFailure)
        ConsolePrintf("Effect preload recording: could not write %s; trying again next frame\n", mPackName.c_str());
    mbReportedFailure = true;
    return false;
}

// The lock is held from the sort to the clearing of the changed flag, so no use can slip in after
// the bytes are made and lose its mark. The price is that RecordUse on another thread waits for
// the file write. The sort reorders the list itself, so positions in it do not last; equal times
// keep their order.
bool EffectPreloadRecorder::WritePack() {
    Win32::ScopedLock lock(mLock);
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const K3EffectPreloadEntry& a, const K3EffectPreloadEntry& b) { return a.mTime < b.mTime; });
    const std::vector<uint8_t> bytes = WriteEffectPreloadPack(mEntries);
    ResourceReplacement replacement(mpLocation, mPackName);
    // Commit is reached only after all bytes are written. Any failure returns with the changed
    // flag untouched, which makes the next Flush try again.
    if (!replacement.Begin() || !DataStreamCursor(replacement.GetStream(), 0).WriteExact(bytes.data(), uint32_t(bytes.size())) ||
        !replacement.Commit())
        return false;
    mbDirty = false;
    return true;
}

void EffectPreloadRecorder::End() {
    // Has to come first, as Flush does nothing once recording is off and needs the location
    // cleared below. If it fails, the entries stay in the list and the next Begin writes them.
    Flush();
    mbRecording = false;
    mpLocation = nullptr;
    mPackName.clear();
    Win32::ScopedLock lock(mLock);
    mbClockStarted = false;
    mStartTime = 0.0f;
}

// ---- The renderer's recorder -----------------------------------------------------------

void InitEffectPreloadRecorder() {
    // A second call keeps the existing recorder with its entries.
    if (!Recorder())
        Recorder() = std::make_unique<EffectPreloadRecorder>();
}

// Destroying the recorder writes nothing, so EndEffectPreloadRecording must come before it for the
// last changes to be stored.
void ShutdownEffectPreloadRecorder() { Recorder().reset(); }

void SetEffectPreloadRecordingEnabled(bool bEnabled) {
    if (Recorder())
        Recorder()->SetEnabled(bEnabled);
}

bool IsEffectPreloadRecording() { return Recorder() && Recorder()->IsRecording(); }

bool BeginEffectPreloadRecording(const ResourceAddressString& address) {
    return Recorder() && Recorder()->Begin(address);
}

void RecordEffectUse(int32_t effectKind, uint32_t staticMask, uint32_t dynamicMask, int32_t blendMode) {
    if (Recorder())
        Recorder()->RecordUse(effectKind, staticMask, dynamicMask, blendMode, FrameTimer::GetGameTime());
}

void UpdateEffectPreloads() {
    if (Recorder())
        Recorder()->Flush();
    // Runs without a recorder too, since loaded packs depend on this call to be started.
    if (K3EffectCache* const cache = GetEffectCache())
        cache->StartDuePreloads(FrameTimer::GetGameTime());
}

void EndEffectPreloadRecording() {
    if (Recorder())
        Recorder()->End();
}

bool LoadEffectPreloadPack(const ResourceAddressString& address, float timeOffset) {
    const ResourceAddress resolved = ResourceAddress::ConstructFromParsed(address);
    const Ptr<ResourceConcreteLocation> location = PreloadLocationOf(resolved);
    if (!location)
        return false;
    Ptr<DataStream> stream;
    location->OpenResource(stream, resolved.GetResourceName(), kResourceOpenRead, 0);
    std::vector<uint8_t> bytes;
    if (!stream || !ReadWholeStream(stream, bytes))
        return false;
    return PreloadEffectPackBytes(bytes.data(), bytes.size(), address.GetResourceName().c_str(), timeOffset);
}

// Both the loader above and callers that already hold the bytes end here. A cut-short pack is
// reported but still scheduled.
bool PreloadEffectPackBytes(const uint8_t* bytes, size_t size, const char* name, float timeOffset) {
    std::vector<K3EffectPreloadEntry> entries;
    uint32_t storedCount = 0;
    if (const char* const fault = ParseEffectPreloadPack(bytes, size, entries, &storedCount)) {
        ConsolePrintf("Effect preload pack %s: %s\n", name, fault);
        return false;
    }
    if (storedCount > entries.size())
        ConsolePrintf("Effect preload pack %s: cut short after %u of its %u entries\n", name,
                      uint32_t(entries.size()), storedCount);
    K3EffectCache* const cache = GetEffectCache();
    // The result tells whether the bytes were a pack, so it is true even though nothing can be
    // scheduled without a cache.
    if (!cache)
        return true;
    const bool bBrush = IsRenderFeatureEnabled(eRenderFeature_Brush);
    // Extra key 0: uses are recorded from variants without one (an extra
    // key of -1 would name buckets no pack holds).
    const float now = FrameTimer::GetGameTime();
    for (const K3EffectPreloadEntry& entry : entries) {
        const float delay = entry.mTime + timeOffset;
        // With the clock at 100, time 3 and offset -1 give a delay of 2 and a due time of 102;
        // offset -5 gives -2, so it is due at 100. The finite test matters because times come from
        // the file bit for bit and may be NaN or infinite.
        const float due = std::isfinite(delay) && delay > 0.0f ? now + delay : now;
        cache->PreloadProgram(entry.mEffectKind, GetEffectPreloadFeatures(entry, bBrush), due, 0);
    }
    return true;
}
