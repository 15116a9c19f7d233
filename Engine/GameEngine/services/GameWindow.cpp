#include "GameEngine/services/GameWindow.h"

#include "GameEngine/services/ViewSizeService.h"

#include "Platform/window/Window.h"

namespace {

// The game window while it exists (cleared when its modes are released).
GameWindow* spGameWindow = nullptr;
// The object made by Create until Destroy deletes it; it outlives the
// pointer above when the window goes first.
GameWindow* spMadeWindow = nullptr;
bool sbApplicationActive = true;

constexpr int32_t kKeyF4 = 115;
constexpr int32_t kKeyReturn = 13;

void SetPaused(bool bPaused) {
    if (GamePauseService* const game = Service<GamePauseService>::Get())
        game->SetPaused(bPaused);
}

} // namespace

GameWindow* GameWindow::Get() {
    return spGameWindow;
}

GameWindow* GameWindow::Create() {
    if (spGameWindow)
        return spGameWindow;
    Destroy();
    GameWindow* const gameWindow = new GameWindow();
    const ui::Rect rect{kCreateLeft, kCreateTop, kCreateRight, kCreateBottom};
    gameWindow->mpWindow = ui::Window::Create(rect, true, kIconId, &GameWindow::HandleMessage, gameWindow);
    if (!gameWindow->mpWindow) {
        delete gameWindow;
        return nullptr;
    }
    spMadeWindow = gameWindow;
    spGameWindow = gameWindow;
    return gameWindow;
}

void GameWindow::Destroy() {
    GameWindow* const gameWindow = spMadeWindow;
    if (!gameWindow)
        return;
    spMadeWindow = nullptr;
    // The window's Destroy message releases the modes and clears the handle.
    if (gameWindow->mpWindow)
        ui::Window::Destroy(gameWindow->mpWindow);
    gameWindow->ReleaseModes();
    delete gameWindow;
}

bool GameWindow::IsApplicationActive() {
    return sbApplicationActive;
}

GameWindow::~GameWindow() {
    if (spGameWindow == this)
        spGameWindow = nullptr;
}

void GameWindow::Show(int32_t command) {
    if (mpWindow)
        mpWindow->Show(command);
}

bool GameWindow::IsVisible() const {
    return mpWindow && mpWindow->IsVisible();
}

bool GameWindow::IsActive() const {
    return mpWindow && mpWindow->IsActive();
}

// The position is stored as a described rectangle, which arrives with the
// window preferences; until then the window stays where it is.
void GameWindow::RestoreWindowPosition() {}

void GameWindow::ReleaseModes() {
    mpCurrentMode = nullptr;
    if (spGameWindow == this)
        spGameWindow = nullptr;
}

int32_t GameWindow::GetMouseCount() const { return mpWindow ? 1 : 0; }

int32_t GameWindow::GetMouseCursorIndex(int32_t mouse) const { return mouse == 0 && mpWindow ? 0 : -1; }

GameWindow::MousePoint GameWindow::GetMousePosition(int32_t mouse) const {
    if (mouse != 0 || !mpWindow)
        return {};
    const ui::Point client = mpWindow->ScreenToClient(ui::Pointer::GetCursorPosition());
    return {client.mX, client.mY};
}

void GameWindow::SetMousePosition(int32_t cursorIndex, int32_t x, int32_t y) {
    if (cursorIndex != 0 || !mpWindow)
        return;
    ui::Pointer::SetCursorPosition(mpWindow->ClientToScreen(ui::Point{x, y}));
}

intptr_t GameWindow::HandleMessage(void* owner, const ui::Message& message) {
    GameWindow* const self = static_cast<GameWindow*>(owner);
    switch (message.mId) {
    case ui::MessageId::Create:
    case ui::MessageId::Move:
        return 1;
    case ui::MessageId::Size:
        if (WindowDeviceService* const device = Service<WindowDeviceService>::Get())
            device->OnClientSizeChanged(int32_t(message.mLParam & 0xFFFF), int32_t(message.mLParam >> 16 & 0xFFFF));
        NotifyViewSizeChanged();
        return 1;
    case ui::MessageId::ActivateApp:
        sbApplicationActive = message.mWParam != 0;
        SetPaused(!sbApplicationActive);
        return 1;
    case ui::MessageId::Power:
        if (message.mWParam == ui::kPowerSuspend)
            SetPaused(true);
        else if (message.mWParam == ui::kPowerResume)
            SetPaused(false);
        return 1;
    case ui::MessageId::SystemKeyDown:
        if (message.mWParam == kKeyF4) {
            ui::MessageQueue::PostQuit(1);
        } else if (message.mWParam == kKeyReturn) {
            if (WindowDeviceService* const device = Service<WindowDeviceService>::Get())
                device->OnToggleWindowed();
        }
        return 1;
    case ui::MessageId::Close:
        // Deletes this object and its window: nothing of either is touched
        // after it.
        Destroy();
        return 0;
    case ui::MessageId::Destroy:
        self->ReleaseModes();
        self->mpWindow = nullptr;
        ui::MessageQueue::PostQuit(0);
        return 1;
    default:
        // The window modes take the rest once they exist.
        return 0;
    }
}
