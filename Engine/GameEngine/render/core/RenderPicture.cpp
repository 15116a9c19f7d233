/*
 * Hangs a draw observer on the device and writes the last frame it saw presented to PNG files, one
 * for a scene opening and one for the whole run. One static state holds the path, the observer and
 * the open scene. The path must be set before the device is attached, or attaching does nothing. A
 * scene's picture is decided by comparing the present count at its opening with the count when it
 * is left, so the observer has to outlive the last scene.
 */
#include "GameEngine/render/core/RenderPicture.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/d3d9/PictureObserver.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

namespace {

struct PictureState {
    std::string mPath;
    // Borrowed: no reference is taken, so the pointer is good only until Detach.
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    std::unique_ptr<d3d9::PictureObserver> mpObserver;
    // The scene last opened (empty once its picture is left), the run's
    // count of openings, and the presents seen before it opened.
    std::string mScene;
    uint32_t mOpenings = 0;
    uint64_t mPresentsBeforeScene = 0;
};

PictureState& Picture() {
    static PictureState state;
    return state;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// With no observer the count stays 0, so a scene opened and left in that time is reported as
// having no frame.
uint64_t PresentsSeen(const PictureState& state) {
    return state.mpObserver ? state.mpObserver->Report().mPresents : 0;
}

// The picture of the scene last opened, from the last frame presented since
// it opened.
void LeaveScenePicture(PictureState& state) {
    // An empty name means no picture is due, so Detach after ScenesClosing does not write the
    // scene twice.
    if (state.mScene.empty())
        return;
    const std::string scene = std::exchange(state.mScene, std::string());
    const std::string path = RenderPicture::ScenePicturePath(state.mPath, state.mOpenings, scene);
    // An unchanged count means the observer's last frame dates from before this scene, and writing
    // it would show the wrong picture.
    if (!state.mpObserver || PresentsSeen(state) == state.mPresentsBeforeScene)
        ConsolePrintf("No picture of the scene %s: no frame was presented while it was open\n", scene.c_str());
    else if (state.mpObserver->WriteLastPresentedPng(path))
        ConsolePrintf("Last presented frame of the scene %s written to %s\n", scene.c_str(), path.c_str());
    else
        ConsolePrintf("No picture of the scene %s written to %s: the file cannot be written\n", scene.c_str(),
                      path.c_str());
}

} // namespace

void RenderPicture::SetPath(const std::string& path) {
    PictureState& state = Picture();
    state.mPath = path;
    // A new path counts its openings from the first.
    state.mScene.clear();
    state.mOpenings = 0;
}

const std::string& RenderPicture::GetPath() { return Picture().mPath; }

void RenderPicture::Attach(d3d9::IDirect3DDevice9* device) {
    PictureState& state = Picture();
    // Attaching the same device again changes nothing; another device takes over the existing
    // observer with its last frame and count.
    if (state.mPath.empty() || !device || state.mpDevice == device)
        return;
    if (state.mpDevice)
        state.mpDevice->SetDrawObserver(nullptr);
    if (!state.mpObserver) {
        state.mpObserver = std::make_unique<d3d9::PictureObserver>();
        state.mpObserver->SetKeepLastFrame(true);
        state.mPresentsBeforeScene = 0;
    }
    device->SetDrawObserver(state.mpObserver.get());
    state.mpDevice = device;
}

bool RenderPicture::Detach() {
    PictureState& state = Picture();
    if (!state.mpObserver)
        return true;
    // The device holds only a raw pointer to the observer, so it is disconnected before the reset
    // below destroys it.
    if (state.mpDevice)
        state.mpDevice->SetDrawObserver(nullptr);
    state.mpDevice = nullptr;
    LeaveScenePicture(state);
    const bool bWritten = state.mpObserver->WriteLastPresentedPng(state.mPath);
    if (bWritten)
        ConsolePrintf("Last presented frame written to %s\n", state.mPath.c_str());
    else
        ConsolePrintf("No picture written to %s: no frame was presented or the file cannot be written\n",
                      state.mPath.c_str());
    state.mpObserver.reset();
    return bWritten;
}

void RenderPicture::ScenesClosing() {
    PictureState& state = Picture();
    if (state.mScene.empty())
        return;
    // The scene's last frames are still on their way.
    if (state.mpObserver)
        RenderThread::Flush();
    LeaveScenePicture(state);
}

void RenderPicture::SceneOpened(const std::string& sceneName) {
    PictureState& state = Picture();
    if (state.mPath.empty())
        return;
    // Must come first: it names the earlier scene's file with the old number and compares against
    // the old present count, both replaced below.
    ScenesClosing();
    // An empty mScene stands for no open scene, so a nameless one needs a substitute.
    state.mScene = sceneName.empty() ? std::string("scene") : sceneName;
    ++state.mOpenings;
    state.mPresentsBeforeScene = PresentsSeen(state);
}

// Path "Demo.PNG", number 2 and scene "old pier.scn" give "Demo-2-old_pier.png". A name without a
// dot is kept whole, as rfind then returns npos.
std::string RenderPicture::ScenePicturePath(const std::string& path, uint32_t number, const std::string& sceneName) {
    static const std::string kExtension = ".png";
    // The size test keeps the iterator arithmetic inside the string and leaves a path of just
    // ".png" as its own stem.
    const bool bPng = path.size() > kExtension.size() &&
                      std::equal(kExtension.begin(), kExtension.end(), path.end() - kExtension.size(),
                                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    const std::string stem = bPng ? path.substr(0, path.size() - kExtension.size()) : path;
    std::string name = sceneName.substr(0, sceneName.rfind('.'));
    for (char& c : name)
        if (!IsNameCharacter(c))
            c = '_';
    return stem + "-" + std::to_string(number) + "-" + name + kExtension;
}
