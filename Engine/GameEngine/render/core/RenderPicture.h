#pragma once

// The presented frames as pictures. With a path set (the executable's
// "--picture <file>"), the device's picture draws every frame into the back
// buffer's bytes and keeps a copy of each presented one; when the device goes
// the last copy is written to the file as a PNG. Each scene the run opens
// also leaves its own picture beside it: the last frame presented while it
// was open (before the open scenes close, as the next scene opens or the
// engine restarts, or the run ends), in "<stem>-<n>-<scene>.png"
// (demo.png: demo-1-harbour.png, demo-2-lighthouse.png, ...), n counting the
// run's openings from 1. A scene added to an open one shares its picture; a
// scene during which no frame was presented leaves none. Without a path
// nothing is drawn or kept.
//
// Main thread: SetPath before the device exists, Attach after it is made,
// Detach before it is released (the render thread stopped), SceneOpened
// when a scene opens, ScenesClosing before the open scenes close.

#include <cstdint>
#include <string>

namespace d3d9 {
class IDirect3DDevice9;
}

class RenderPicture {
public:
    // An empty path turns the picture off; a path set again counts the
    // scenes' openings from 1 again.
    static void SetPath(const std::string& path);
    static const std::string& GetPath();

    // Connects the picture to the device when a path is set.
    static void Attach(d3d9::IDirect3DDevice9* device);
    // Writes the last presented frame, and the picture of the scene last
    // opened (a console line says where, or why not), and disconnects.
    // False when a path was set and the last frame could not be written.
    static bool Detach();

    // Starts the picture of `sceneName` (leaving the one before, if still
    // open).
    static void SceneOpened(const std::string& sceneName);
    // Leaves the picture of the scene last opened, from the frames already
    // sent (once they are presented), before every open scene closes.
    static void ScenesClosing();

    // Where the run's nth opening of a scene leaves its picture: the
    // picture path less its ".png" (in any case), "-", the number, "-", the
    // scene's name without its extension (characters other than letters,
    // digits, '-' and '_' become '_'), and ".png".
    static std::string ScenePicturePath(const std::string& path, uint32_t number, const std::string& sceneName);
};
