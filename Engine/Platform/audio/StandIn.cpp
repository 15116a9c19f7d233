/*
 * Steers a system's clock, open delay, drivers and capture from outside, and writes mixed samples
 * out as a WAV file. Each control looks up the system's state and holds its lock for the whole
 * access. Captured samples are copied out under that lock, then built into a complete file image
 * in memory and written in one go.
 */
#include "Platform/audio/Objects.h"

#include <cstdio>

namespace AudioStandIn {
namespace {

// Least significant byte first whatever the host's order, as RIFF needs: 0x01020304 goes out as 04
// 03 02 01.
void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutHalf(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

} // namespace

void SetUpdateStep(FMOD::System* system, uint32_t frames)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    // Zero becomes 1, so the step stored here is at least one frame.
    self->mStepFrames = frames == 0 ? 1 : frames;
}

uint32_t UpdateStep(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    return self->mStepFrames;
}

uint64_t FramesMixed(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    return self->mFramesMixed;
}

void LeadClock(FMOD::System* system, double seconds)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    // Only the first call fixes the start. Calls with 10.0 and then 10.5 leave the start at 10.0
    // and the lead half a second past it.
    if (!self->mClockLed) {
        self->mClockLed = true;
        self->mLeadStart = seconds;
    }
    self->mLeadSeconds = seconds;
}

void SetOpenDelay(FMOD::System* system, int updates)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->mOpenDelay = updates < 0 ? 0 : updates;
}

void SetDriverCount(FMOD::System* system, int count)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->mDriverCount = count < 0 ? 0 : count;
    // With driver 2 selected, a drop to 2 drivers leaves only 0 and 1, so the selection falls back
    // to 0.
    if (self->mDriver >= self->mDriverCount)
        self->mDriver = 0;
}

void LoseDevice(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->RaiseCallback(FMOD_SYSTEM_CALLBACK_DEVICELOST);
}

void ChangeDeviceList(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->RaiseCallback(FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED);
}

void StartCapture(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->mCapturing = true;
}

void StopCapture(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    self->mCapturing = false;
}

std::vector<int16_t> CapturedSamples(FMOD::System* system)
{
    SystemState* self = StateOf(system);
    Guard guard(self->mLock);
    return self->mCapture;
}

bool WriteCaptureWav(FMOD::System* system, const std::string& path)
{
    // The lock is free again once the copy is made, so the file write does not hold it.
    return WriteStereoWav(CapturedSamples(system), path);
}

bool WriteStereoWav(const std::vector<int16_t>& samples, const std::string& path)
{
    const uint32_t dataBytes = uint32_t(samples.size() * sizeof(int16_t));
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. For 960 frames, 3840 data bytes give 3876.
    PutWord(file, 36 + dataBytes);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutWord(file, 16);
    PutHalf(file, 1);                 // PCM
    PutHalf(file, 2);                 // stereo
    PutWord(file, kMixRate);
    PutWord(file, kMixRate * 4);      // bytes per second
    PutHalf(file, 4);                 // bytes per frame
    PutHalf(file, 16);                // bits
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutWord(file, dataBytes);
    for (const int16_t sample : samples)
        PutHalf(file, uint16_t(sample));
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The close is tested first so that it happens even after a short write, and a failed flush at
    // closing also answers false.
    return std::fclose(out) == 0 && written;
}

} // namespace AudioStandIn
