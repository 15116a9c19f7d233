#include "GameEngine/render/core/Viewport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ViewSizeService.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Renderer.h"
#include "Platform/window/Window.h"

#include <cmath>

namespace {

float sAspectRatio = 0.0f;
const Symbol kWindowedKey("Windowed");

ui::Window* RenderWindow() {
    if (ui::Window* window = Renderer::GetWindow(); window && ui::Window::IsLive(window))
        return window;
    GameWindow* gameWindow = GameWindow::Get();
    return gameWindow ? gameWindow->GetHandle() : nullptr;
}

}  // namespace

bool HasRenderWindow() { return RenderWindow() != nullptr; }

ViewportExtent GetRenderWindowSize() {
    ui::Window* window = RenderWindow();
    if (!window)
        return {};
    const ui::Rect client = window->GetClientRect();
    return {client.Width(), client.Height()};
}

ViewportExtent GetViewportSize() {
    const ViewportExtent window = GetRenderWindowSize();
    if (sAspectRatio <= 0.0f || window.mX <= 0 || window.mY <= 0)
        return window;
    const float windowRatio = float(window.mX) / float(window.mY);
    if (windowRatio > sAspectRatio)
        return {int32_t(std::lround(float(window.mY) * sAspectRatio)), window.mY};
    return {window.mX, int32_t(std::lround(float(window.mX) / sAspectRatio))};
}

ViewportExtent GetViewportOffset() {
    const ViewportExtent window = GetRenderWindowSize();
    const ViewportExtent viewport = GetViewportSize();
    return {(window.mX - viewport.mX) / 2, (window.mY - viewport.mY) / 2};
}

void SetViewportAspectRatio(float ratio) {
    sAspectRatio = std::isfinite(ratio) && ratio > 0.0f ? ratio : 0.0f;
    NotifyViewSizeChanged();
}

float GetViewportAspectRatio() { return sAspectRatio; }

bool WindowedFlag() { return Renderer::IsWindowed(); }

void ToggleWindowMode(bool bSave) {
    const bool bWindowed = !Renderer::IsWindowed();
    if (bSave) {
        if (PropertySet* preferences = GetPreferences())
            preferences->SetKeyValue<bool>(kWindowedKey, bWindowed);
    }
    Renderer::SetWindowed(bWindowed);
}
