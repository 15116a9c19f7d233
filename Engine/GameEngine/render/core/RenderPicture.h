#pragma once

// The last presented frame as a picture. With a path set (the executable's
// "--picture <file>"), the device's picture draws every frame into the back
// buffer's bytes and keeps a copy of each presented one; when the device goes
// the last copy is written as a PNG. Without a path nothing is drawn or kept.
//
// Main thread: SetPath before the device exists, Attach after it is made,
// Detach before it is released (the render thread stopped).

#include <string>

namespace d3d9 {
class IDirect3DDevice9;
}

class RenderPicture {
public:
    // An empty path turns the picture off.
    static void SetPath(const std::string& path);
    static const std::string& GetPath();

    // Connects the picture to the device when a path is set.
    static void Attach(d3d9::IDirect3DDevice9* device);
    // Writes the last presented frame (a console line says where, or why
    // not) and disconnects. False when a path was set and nothing could be
    // written.
    static bool Detach();
};
