#include "GameEngine/render/core/RenderPicture.h"

#include "GameEngine/core/Console.h"
#include "Platform/d3d9/PictureObserver.h"

#include <memory>

namespace {

struct PictureState {
    std::string mPath;
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    std::unique_ptr<d3d9::PictureObserver> mpObserver;
};

PictureState& Picture() {
    static PictureState state;
    return state;
}

} // namespace

void RenderPicture::SetPath(const std::string& path) { Picture().mPath = path; }

const std::string& RenderPicture::GetPath() { return Picture().mPath; }

void RenderPicture::Attach(d3d9::IDirect3DDevice9* device) {
    PictureState& state = Picture();
    if (state.mPath.empty() || !device || state.mpDevice == device)
        return;
    if (state.mpDevice)
        state.mpDevice->SetDrawObserver(nullptr);
    if (!state.mpObserver) {
        state.mpObserver = std::make_unique<d3d9::PictureObserver>();
        state.mpObserver->SetKeepLastFrame(true);
    }
    device->SetDrawObserver(state.mpObserver.get());
    state.mpDevice = device;
}

bool RenderPicture::Detach() {
    PictureState& state = Picture();
    if (!state.mpObserver)
        return true;
    if (state.mpDevice)
        state.mpDevice->SetDrawObserver(nullptr);
    state.mpDevice = nullptr;
    const bool bWritten = state.mpObserver->WriteLastPresentedPng(state.mPath);
    if (bWritten)
        ConsolePrintf("Last presented frame written to %s\n", state.mPath.c_str());
    else
        ConsolePrintf("No picture written to %s: no frame was presented or the file cannot be written\n",
                      state.mPath.c_str());
    state.mpObserver.reset();
    return bWritten;
}
