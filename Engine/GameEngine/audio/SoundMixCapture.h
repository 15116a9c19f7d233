#pragma once

// The middleware's mix as a sound file. With a path set (the executable's
// "--sound <file>"), the sound system turns the stand-in's capture on when it
// brings the middleware up, and before the middleware goes writes every
// frame mixed since the path was set (across restarts of the sound system)
// as a 16-bit stereo 48 kHz WAV file; a console line says where, or why not.
// Without a path nothing is kept.
//
// Main thread: SetPath before the sound system starts.

#include <string>

namespace FMOD {
class System;
} // namespace FMOD

class SoundMixCapture {
public:
    // An empty path turns the capture off.
    static void SetPath(const std::string& path);
    static const std::string& GetPath();

    // Starts keeping the system's mix when a path is set.
    static void Attach(FMOD::System* system);
    // Writes what was kept and stops; false when a path was set and the
    // file could not be written.
    static bool Detach(FMOD::System* system);
};
