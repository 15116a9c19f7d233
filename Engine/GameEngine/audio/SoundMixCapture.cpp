#include "GameEngine/audio/SoundMixCapture.h"

#include "GameEngine/core/Console.h"
#include "Platform/audio/StandIn.h"

namespace {
std::string gPath;
FMOD::System* gpCapturing = nullptr;
}

void SoundMixCapture::SetPath(const std::string& path) {
    gPath = path;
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
    const bool written = AudioStandIn::WriteCaptureWav(system, gPath);
    AudioStandIn::StopCapture(system);
    if (written)
        ConsolePrintf("The sound of the run written to %s\n", gPath.c_str());
    else
        ConsolePrintf("The sound of the run could not be written to %s\n", gPath.c_str());
    return written;
}
