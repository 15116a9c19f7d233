#pragma once

// Controls of the audio middleware stand-in for tests: the call log, failure
// injection, device and memory events, the virtual clock's step, the delay
// of non-blocking opens and the capture of the mix. None of them exists in
// the real middleware; engine code calls only the capture (the run's sound
// file) and the clock's lead (the mix in game time, as a device would play
// it in real time).
//
// The call log and the injections are process-wide (a failure of
// System::create must be injectable before any system exists) and guarded
// by their own lock. Every call of both halves is logged as
// "<Class>::<method>" followed by its arguments, e.g.
// "Channel::setVolume 0.5" or "System::createSound a/b 0x10000".

#include "Platform/audio/Types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace AudioStandIn {

constexpr int kAlways = -1;

// --- call log ---------------------------------------------------------------
// The newest calls, at least 32,768 of them: the oldest half is dropped when
// the log reaches 65,536 entries.
std::vector<std::string> CallLog();
void ClearCallLog();
// Log entries whose call name ("Channel::setVolume") equals `call`.
std::vector<std::string> CallsOf(const std::string& call);

// --- failure injection -------------------------------------------------------
// The next `times` calls named `call` (kAlways: every call) answer `result`
// without acting. Special names:
//   "Memory::allocate"  an allocation fails as if the pool were full;
//   "Sound::open"       a non-blocking open ends in ERROR with `result`
//                       (a blocking open fails with it).
void InjectResult(const std::string& call, FMOD_RESULT result, int times = 1);
void ClearInjections();

// Logs a call and answers its injected result, FMOD_OK when none: every
// entry point of both halves starts with it.
FMOD_RESULT EnterCall(std::string entry);

// --- memory ------------------------------------------------------------------
// Drops the pool given to FMOD_Memory_Initialize (only while no system
// exists), so the next test starts on the heap; the stats restart at 0.
void ResetMemory();
// The pool and length FMOD_Memory_Initialize was last given; null and 0
// before any, or after ResetMemory.
std::pair<const void*, size_t> GivenPool();

// --- per system --------------------------------------------------------------
// The number of output frames each update mixes (default 960, 20 ms).
void SetUpdateStep(FMOD::System* system, uint32_t frames);
uint32_t UpdateStep(FMOD::System* system);
// Output frames mixed since init: the virtual clock.
uint64_t FramesMixed(FMOD::System* system);
// The virtual clock led by the caller's clock instead of the step: the
// first call takes `seconds` as that clock's start, and from then on each
// update mixes the frames from where the mix stands up to `seconds` after
// the start (none when it is there already). A suspended mixer lets the
// frames due pass unmixed.
void LeadClock(FMOD::System* system, double seconds);
// A non-blocking open finishes during the n-th update after createSound
// (default 2; 0 and 1 both mean the next update).
void SetOpenDelay(FMOD::System* system, int updates);

// Output drivers the system reports (default 1); device events call the
// system callback when its mask asks for them, on the calling thread.
void SetDriverCount(FMOD::System* system, int count);
void LoseDevice(FMOD::System* system);
void ChangeDeviceList(FMOD::System* system);

// Capture of the mix: while on, every mixed frame is kept as int16 stereo.
void StartCapture(FMOD::System* system);
void StopCapture(FMOD::System* system);
std::vector<int16_t> CapturedSamples(FMOD::System* system);
// The captured frames as a 16-bit stereo 48 kHz WAV file; false when the
// file cannot be written.
bool WriteCaptureWav(FMOD::System* system, const std::string& path);
// Interleaved stereo frames of the mix's rate, as such a file.
bool WriteStereoWav(const std::vector<int16_t>& samples, const std::string& path);

} // namespace AudioStandIn
