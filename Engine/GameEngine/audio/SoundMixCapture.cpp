/*
 * Collects the mix of one FMOD system at a time through AudioStandIn and writes it to a WAV file.
 * Attach notes the system; Detach with that same system ends the capture and writes everything
 * kept so far, so several Attach and Detach pairs build one growing file.
 */
#include "GameEngine/audio/SoundMixCapture.h"

#include "GameEngine/core/Console.h"
#include "Platform/audio/StandIn.h"

#include <cstdint>
#include <vector>

namespace {
std::string gPath;
FMOD::System* gpCapturing = nullptr;
// What the systems before the current one mixed.
std::vector<int16_t> gKept;
}

void SoundMixCapture::SetPath(const std::string& path) {
    gPath = path;
    gKept.clear();
}

const std::string& SoundMixCapture::GetPath() {
    return gPath;
}

void SoundMixCapture::Attach(FMOD::System* system) {
    if (gPath.empty() || !system)
        return;
    AudioStandIn::StartCapture(system);
    gpCapturing = system;
}

bool SoundMixCapture::Detach(FMOD::System* system) {
    if (!system || system != gpCapturing)
        return true;
    gpCapturing = nullptr;
    const std::vector<int16_t> mixed = AudioStandIn::CapturedSamples(system);
    AudioStandIn::StopCapture(system);
    // The whole of gKept is written anew each time: after runs of 100 and 50 samples the second
    // file holds 150.
    gKept.insert(gKept.end(), mixed.begin(), mixed.end());
    const bool written = AudioStandIn::WriteStereoWav(gKept, gPath);
    if (written)
        ConsolePrintf("The sound of the run written to %s\n", gPath.c_str());
    else
        ConsolePrintf("The sound of the run could not be written to %s\n", gPath.c_str());
    return written;
}
