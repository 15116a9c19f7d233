#pragma once

// The effect preload recorder: while recording, every effect variant the
// renderer uses is kept once, with the time of its first use since the
// recording's first use, and the list is written as a preload pack once per
// frame when it changed. Loading a pack schedules each variant with the
// effect cache for creation at its recorded time plus the load's offset from
// now; the frames that follow create them as their times come.
//
// Each write replaces the pack through a temporary renamed over it, so a
// failed write leaves the last good pack; the list then stays changed, the
// failure is reported once, and the next frame tries again.
//
// Threads: uses may be recorded from any thread (the entry list is under
// the lock); beginning, flushing, ending and loading run on the main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/core/EffectPreloadPack.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <vector>

class ResourceAddressString;
class ResourceConcreteLocation;

class EffectPreloadRecorder {
public:
    EffectPreloadRecorder() = default;
    ~EffectPreloadRecorder();
    EffectPreloadRecorder(const EffectPreloadRecorder&) = delete;
    EffectPreloadRecorder& operator=(const EffectPreloadRecorder&) = delete;

    void SetEnabled(bool bEnabled) { mbEnabled = bEnabled; }
    bool IsRecording() const { return mbRecording; }
    // True while the list holds changes no write has stored.
    bool IsDirty() const;

    // Starts writing "<name>.k3fxpreloadpack" beside the named resource.
    // False when disabled or when the pack cannot be made there; true at
    // once when already recording. Entries of an earlier recording stay.
    bool Begin(const ResourceAddressString& address);
    // Keeps the variant with the time since the first use of the recording
    // (now is the engine clock); a variant seen before keeps its earliest
    // time. Nothing while not recording.
    void RecordUse(int32_t effectKind, uint32_t staticMask, uint32_t dynamicMask, int32_t blendMode, float now);
    // Writes the pack when recording and changed; false when a write failed.
    bool Flush();
    // Flushes, then stops recording.
    void End();

private:
    bool WritePack();

    mutable Win32::CriticalSection mLock{4000};
    std::vector<K3EffectPreloadEntry> mEntries;   // under mLock
    bool mbDirty = false;                         // under mLock
    float mStartTime = 0.0f;                      // under mLock
    bool mbClockStarted = false;                  // under mLock
    Ptr<ResourceConcreteLocation> mpLocation;
    String mPackName;
    bool mbEnabled = true;
    std::atomic<bool> mbRecording{false};
    bool mbReportedFailure = false;
};

// The recorder of the running renderer: made by Init (once) at renderer
// start and destroyed by Shutdown. The functions below do nothing (false)
// without it.
void InitEffectPreloadRecorder();
void ShutdownEffectPreloadRecorder();
void SetEffectPreloadRecordingEnabled(bool bEnabled);
bool IsEffectPreloadRecording();
bool BeginEffectPreloadRecording(const ResourceAddressString& address);
// Timed with the frame loop's clock. The effect cache reports every
// program request of a variant without an extra key.
void RecordEffectUse(int32_t effectKind, uint32_t staticMask, uint32_t dynamicMask, int32_t blendMode);
// Once per frame from the main loop: flushes a running recording, then has
// the effect cache start the preloads whose time has come.
void UpdateEffectPreloads();
void EndEffectPreloadRecording();

// Schedules every variant of the pack with the effect cache, each due at
// the game clock now plus its time plus the offset (a sum below zero or not
// finite: due now); of a pack cut short, the whole entries it holds (the cut
// is reported). False when the pack cannot be found or read or is not a pack.
bool LoadEffectPreloadPack(const ResourceAddressString& address, float timeOffset);
// The same for a pack's bytes already read; `name` is for messages. False
// when they are not a pack.
bool PreloadEffectPackBytes(const uint8_t* bytes, size_t size, const char* name, float timeOffset);
