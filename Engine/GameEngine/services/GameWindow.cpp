/*
 * Wraps the platform window that the game draws in: it makes and frees the window, answers size,
 * cursor and pick questions, and turns window messages into pause, resize and quit actions.
 * Messages arrive at HandleMessage with the object as owner; those it has no case for go to the
 * current mode. The device, scene, input and pause layers are looked up as services at each use
 * and may be absent, so the code falls back to the client area, one mouse or no result. Two
 * pointers track lifetime: one is cleared with the modes, the other keeps the object until Destroy
 * deletes it, since the platform window can go first.
 */
#include "GameEngine/services/GameWindow.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindowMode.h"
#include "GameEngine/services/ViewSizeService.h"

#include "Platform/window/Window.h"

#include <cmath>

namespace {

// The game window while it exists (cleared when its modes are released).
GameWindow* spGameWindow = nullptr;
// The object made by Create until Destroy deletes it; it outlives the
// pointer above when the window goes first.
GameWindow* spMadeWindow = nullptr;
// Kept outside the object, so the value carries over when one window is destroyed and another is
// made. It starts as true, so a first activation message is no change and the device is not told
// of it.
bool sbApplicationActive = true;

// Create reads this key, SaveWindowPosition compares with it and WriteDefaultSettings fills it, so
// they must share one spelling.
const Symbol kWindowSizeKey("Window Size");
const Symbol kWindowPositionKey("Game Window Position");
const Symbol kWindowNameKey("Game Window Name");

// Without a pause service the request is dropped, not kept for later.
void SetPaused(bool bPaused) {
    if (GamePauseService* const game = Service<GamePauseService>::Get())
        game->SetPaused(bPaused);
}

// The preferences while they are loaded, else null.
PropertySet* LoadedPreferences() {
    // Callers must test for null: the window can be created, named, moved and saved while no
    // preferences are loaded.
    return ArePreferencesLoaded() ? GetPreferences() : nullptr;
}

// Without a device the answer is true. GetViewportRect depends on this, as it uses the device
// unchecked once the answer is false.
bool IsWindowed() {
    WindowDeviceService* const device = Service<WindowDeviceService>::Get();
    return !device || device->IsWindowed();
}

// Drops the fraction toward zero, so 12.9 gives 12 and -12.9 gives -12. NaN, infinities and
// magnitudes from 2147483648 up give 0, because converting such a float to int32_t is undefined in
// C++.
int32_t Truncate(float value) {
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? int32_t(value) : 0;
}

// Tied to the game window, so the picks and agent tests below find nothing once the modes are
// released, even if the scene service is still there.
GameWindowSceneService* Scenes() {
    return GameWindow::Get() ? Service<GameWindowSceneService>::Get() : nullptr;
}

} // namespace

// Set from the start of the constructor until ReleaseModes, so a non-null result does not promise
// that the platform window exists.
GameWindow* GameWindow::Get() {
    return spGameWindow;
}

// Publishes the object before the mode is created and entered, so code reached from there can
// already find it through Get.
GameWindow::GameWindow() {
    spGameWindow = this;
    mpModes = new GameWindow_GameMode();
    mpCurrentMode = mpModes;
    mpCurrentMode->Enter();
}

// Returns the existing window when there is one, so repeated calls make no second window. Null
// means that the platform window could not be made, and then nothing of the attempt is kept.
GameWindow* GameWindow::Create() {
    if (spGameWindow)
        return spGameWindow;
    // An object whose platform window was destroyed first is no longer returned by Get but is
    // still held in spMadeWindow. It is deleted here, before the pointer is overwritten below.
    Destroy();
    GameWindow* const gameWindow = new GameWindow();
    const ui::Rect rect{kCreateLeft, kCreateTop, kCreateRight, kCreateBottom};
    gameWindow->mpWindow = ui::Window::Create(rect, true, kIconId, &GameWindow::HandleMessage, gameWindow);
    if (!gameWindow->mpWindow) {
        // The destructor does not delete the modes, so they are released first. spMadeWindow is
        // not set yet, so Destroy could not free this object later.
        gameWindow->ReleaseModes();
        delete gameWindow;
        return nullptr;
    }
    gameWindow->mpWindow->SetTitle(kInitialTitle);
    // The built-in size applies when no preferences are loaded; a loaded "Window Size" replaces
    // it.
    Vector2 size{float(kDefaultClientWidth), float(kDefaultClientHeight)};
    if (PropertySet* const preferences = LoadedPreferences())
        preferences->GetKeyValue<Vector2>(kWindowSizeKey, size);
    gameWindow->SetClientSize(Truncate(size.x), Truncate(size.y));
    spMadeWindow = gameWindow;
    return gameWindow;
}

void GameWindow::Destroy() {
    GameWindow* const gameWindow = spMadeWindow;
    if (!gameWindow)
        return;
    // Cleared before the platform window is destroyed, so a nested call made while its messages
    // run returns at once instead of deleting the object twice.
    spMadeWindow = nullptr;
    // The window's Destroy message releases the modes and clears the handle.
    if (gameWindow->mpWindow)
        ui::Window::Destroy(gameWindow->mpWindow);
    // Has no effect if the Destroy message already released the modes; it covers an object whose
    // window was gone or never sent one.
    gameWindow->ReleaseModes();
    delete gameWindow;
}

bool GameWindow::IsApplicationActive() {
    return sbApplicationActive;
}

String GameWindow::GetGameWindowName() {
    String name(kDefaultName);
    if (PropertySet* const preferences = LoadedPreferences())
        preferences->GetKeyValue<String>(kWindowNameKey, name);
    return name;
}

void GameWindow::WriteDefaultSettings(ResourceConcreteLocation& location) {
    PropertySet settings;
    // RestoreWindowPosition uses just the first two numbers, so these defaults place the window at
    // x 20, y 124. The size comes from "Window Size".
    settings.SetKeyValue<Rect>(kWindowPositionKey, Rect{20, 124, 800, 450});
    settings.SetKeyValue<Color>(Symbol("Background Color"), Color(0.0f, 0.0f, 0.0f, 1.0f));
    settings.SetKeyValue<bool>(Symbol("Windowed"), false);
    settings.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1024.0f, 768.0f));
    settings.SetKeyValue<Vector2>(kWindowSizeKey, Vector2(800.0f, 450.0f));
    settings.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), 0);
    settings.SetKeyValue<bool>(Symbol("FX anti-aliasing"), true);
    settings.SetKeyValue<int32_t>(Symbol("FX anti-aliasing Type"), 0);
    settings.SetKeyValue<int32_t>(Symbol("FX Brush Quality"), 2);
    settings.SetKeyValue<int32_t>(Symbol("Texture Quality"), 0);
    settings.SetKeyValue<bool>(Symbol("Force software vertex processing"), false);
    settings.SetKeyValue<String>(kWindowNameKey, String(kDefaultName));
    settings.SetKeyValue<int32_t>(Symbol("Debug Render Mode"), 0);
    settings.SetKeyValue<bool>(Symbol("Low Quality Render"), false);
    settings.SetKeyValue<bool>(Symbol("Progressive Mode"), false);
    LoadPropertySetFromLocation(location, String(kSettingsFileName), settings, 0);
}

// The modes are not deleted here: whoever deletes the object calls ReleaseModes first, as Create
// and Destroy do.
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

// ---- Geometry -----------------------------------------------------------------------------

void GameWindow::ReadClientRect() {
    // The last known rectangle stays in place when the window is gone.
    if (!mpWindow)
        return;
    const ui::Rect client = mpWindow->GetClientRect();
    mClientRect = Rect{client.mLeft, client.mTop, client.mRight, client.mBottom};
}

// Windowed, this is the client rectangle as last read by ReadClientRect, not a fresh query. In
// full screen it starts at 0, 0 and has the device's full-screen size.
Rect GameWindow::GetViewportRect() const {
    if (IsWindowed())
        return mClientRect;
    // IsWindowed is true when no device exists, so one is present on this path.
    const WindowPixels size = Service<WindowDeviceService>::Get()->GetFullscreenSize();
    return Rect{0, 0, size.mX, size.mY};
}

bool GameWindow::GetScreenRect(Rect& out) const {
    if (!mpWindow)
        return false;
    const ui::Rect rect = mpWindow->GetWindowRect();
    out = Rect{rect.mLeft, rect.mTop, rect.mRight, rect.mBottom};
    return true;
}

void GameWindow::GetWindowPosition(int32_t& x, int32_t& y) const {
    Rect rect;
    GetScreenRect(rect);
    x = rect.left;
    y = rect.top;
}

void GameWindow::SetWindowPosition(int32_t x, int32_t y) {
    if (mpWindow)
        mpWindow->SetPosition(x, y);
}

void GameWindow::SetClientSize(int32_t width, int32_t height) {
    if (mpWindow)
        mpWindow->SetClientSize(width, height);
}

void GameWindow::FocusWindow() {
    if (mpWindow)
        mpWindow->Focus();
}

void GameWindow::UpdateTitle() {
    if (mpWindow)
        mpWindow->SetTitle(GetGameWindowName().c_str());
}

void GameWindow::CaptureMouse() {
    ui::Pointer::SetCapture(mpWindow);
}

void GameWindow::ClipCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!mpWindow)
        return;
    // The rectangle comes in client pixels while the clip is set in screen pixels, so both corners
    // are converted. With the client area at screen 100, 50, the corner 0, 0 becomes 100, 50.
    const ui::Point topLeft = mpWindow->ClientToScreen(ui::Point{left, top});
    const ui::Point bottomRight = mpWindow->ClientToScreen(ui::Point{right, bottom});
    const ui::Rect clip{topLeft.mX, topLeft.mY, bottomRight.mX, bottomRight.mY};
    ui::Pointer::ClipCursor(&clip);
}

// The clip is a fixed screen rectangle computed at the time of the call; nothing here moves it
// along with the window, so a later move or resize needs another call.
void GameWindow::ConfineCursorToWindow(bool bConfine) {
    if (!bConfine) {
        ui::Pointer::ClipCursor(nullptr);
        return;
    }
    WindowPixels offset;
    // Used when there is no device. With one, its viewport counts instead: offset 0, 60 and size
    // 1280 by 600 confine the cursor to 0, 60, 1280, 660.
    WindowPixels size{mClientRect.right - mClientRect.left, mClientRect.bottom - mClientRect.top};
    if (WindowDeviceService* const device = Service<WindowDeviceService>::Get()) {
        offset = device->GetViewportOffset();
        size = device->GetViewportSize();
    }
    ClipCursorToRect(offset.mX, offset.mY, offset.mX + size.mX, offset.mY + size.mY);
}

void GameWindow::SaveWindowPosition() {
    PropertySet* const preferences = LoadedPreferences();
    if (!preferences || !mpWindow)
        return;
    int32_t x = 0;
    int32_t y = 0;
    GetWindowPosition(x, y);
    // Only the corner is stored, with zeros in the other two fields; the size has its own key.
    preferences->SetKeyValue<Rect>(kWindowPositionKey, Rect{x, y, 0, 0});
    // The comparison below needs the present client size, not the one cached at the last size
    // message.
    ReadClientRect();
    Vector2 stored(0.0f, 0.0f);
    preferences->GetKeyValue<Vector2>(kWindowSizeKey, stored);
    const int32_t width = mClientRect.right - mClientRect.left;
    const int32_t height = mClientRect.bottom - mClientRect.top;
    // Skips the device when the size is unchanged, as after a plain move. With 800 by 450 stored,
    // a client area of 800 by 450 returns here, while 1024 by 768 goes on to the device.
    if (float(width) == stored.x && float(height) == stored.y)
        return;
    // The device stores the size as "Window Size".
    if (WindowDeviceService* const device = Service<WindowDeviceService>::Get())
        device->OnClientSizeChanged(width, height);
}

void GameWindow::RestoreWindowPosition() {
    PropertySet* const preferences = LoadedPreferences();
    Rect position;
    if (preferences && preferences->GetKeyValue<Rect>(kWindowPositionKey, position))
        SetWindowPosition(position.left, position.top);
}

// ---- Modes --------------------------------------------------------------------------------

bool GameWindow::IsGameInputOn() const {
    return mpModes && mpModes->GetMode() == GameWindow_GameMode::kPlayMode;
}

void GameWindow::DrawMode(RenderView& view) {
    if (mpCurrentMode)
        mpCurrentMode->Draw(view);
}

// May be called more than once, since deleting null does nothing. The current mode points at the
// object in mpModes, so it is cleared before that object is deleted. Get returns null from here
// on, though the GameWindow itself still exists.
void GameWindow::ReleaseModes() {
    mpCurrentMode = nullptr;
    delete mpModes;
    mpModes = nullptr;
    if (spGameWindow == this)
        spGameWindow = nullptr;
}

// ---- Mice ---------------------------------------------------------------------------------

namespace {

// The input layer while several mice drive several cursors; null otherwise.
GameInputService* RawMice() {
    GameWindowSceneService* const scenes = Service<GameWindowSceneService>::Get();
    if (!scenes || !scenes->IsMultipleCursorsEnabled())
        return nullptr;
    return Service<GameInputService>::Get();
}

// The input layer while the controller's left stick moves a cursor.
GameInputService* GamepadCursor() {
    GameInputService* const input = Service<GameInputService>::Get();
    return input && !input->AreSticksEnabled() ? input : nullptr;
}

} // namespace

// Mouse indices run from 0 to this count less one. Without several cursors the system pointer
// counts as the single mouse 0.
int32_t GameWindow::GetMouseCount() const {
    if (!mpWindow)
        return 0;
    GameInputService* const raw = RawMice();
    return raw ? raw->GetRawMouseCount() : 1;
}

int32_t GameWindow::GetMouseCursorIndex(int32_t mouse) const {
    if (mouse < 0 || mouse >= GetMouseCount())
        return -1;
    GameInputService* const raw = RawMice();
    return raw ? raw->GetRawMouseCursorIndex(mouse) : 0;
}

// Reverses GetMouseCursorIndex by trying each mouse; the lowest index wins when two share a
// cursor. Without several cursors, cursor 0 gives mouse 0 and any other gives -1.
int32_t GameWindow::FindMouseIndex(int32_t cursorIndex) const {
    for (int32_t mouse = 0; mouse < GetMouseCount(); ++mouse) {
        if (GetMouseCursorIndex(mouse) == cursorIndex)
            return mouse;
    }
    return -1;
}

// The result is in client pixels. Sources are tried in order: the controller's cursor for mouse 0,
// then the separate mice, then the system pointer, which stands for mouse 0 alone.
GameWindow::MousePoint GameWindow::GetMousePosition(int32_t mouse) const {
    if (!mpWindow)
        return {};
    float x = 0.0f;
    float y = 0.0f;
    if (GameInputService* const gamepad = GamepadCursor(); gamepad && mouse == 0) {
        gamepad->GetGamepadCursor(x, y);
        return {Truncate(x), Truncate(y)};
    }
    if (GameInputService* const raw = RawMice()) {
        raw->GetRawMousePosition(mouse, x, y);
        return {Truncate(x), Truncate(y)};
    }
    if (mouse != 0)
        return {};
    const ui::Point client = mpWindow->ScreenToClient(ui::Pointer::GetCursorPosition());
    return {client.mX, client.mY};
}

// Takes a cursor index, not a mouse index as GetMousePosition does, and ignores a cursor that no
// mouse drives.
void GameWindow::SetMousePosition(int32_t cursorIndex, int32_t x, int32_t y) {
    const int32_t mouse = FindMouseIndex(cursorIndex);
    if (mouse < 0)
        return;
    GameInputService* const input = Service<GameInputService>::Get();
    // Set whether or not the stick is moving the cursor now, so the controller's position is
    // updated along with the mouse's.
    if (mouse == 0 && input)
        input->SetGamepadCursor(float(x), float(y));
    // A mouse was found, which GetMouseCount allows only with a platform window, so mpWindow is
    // not null in the last branch.
    if (GameInputService* const raw = RawMice())
        raw->SetRawMousePosition(mouse, float(x), float(y));
    else if (mouse == 0)
        ui::Pointer::SetCursorPosition(mpWindow->ClientToScreen(ui::Point{x, y}));
}

// ---- Conversions --------------------------------------------------------------------------

GameWindow::MousePoint GameWindow::GetRenderWindowSize() {
    const GameWindow* const window = Get();
    if (!window)
        return {};
    if (WindowDeviceService* const device = Service<WindowDeviceService>::Get()) {
        const WindowPixels size = device->GetRenderWindowSize();
        // A size with a zero or negative side is passed over in favour of the cached client
        // rectangle.
        if (size.mX > 0 && size.mY > 0)
            return {size.mX, size.mY};
    }
    const Rect& client = window->mClientRect;
    return {client.right - client.left, client.bottom - client.top};
}

Vector2 GameWindow::ToNormalized(float x, float y) {
    const MousePoint size = GetRenderWindowSize();
    // Prevents a division by zero, for example with no window. Otherwise pixel 640, 180 in a 1280
    // by 720 window gives 0.5, 0.25.
    if (size.mX <= 0 || size.mY <= 0)
        return Vector2(0.0f, 0.0f);
    return Vector2(x / float(size.mX), y / float(size.mY));
}

// Opposite of ToNormalized, with the fraction dropped: 0.5 of a width of 1281 is 640.5 and gives
// 640. An empty size gives 0, 0.
GameWindow::MousePoint GameWindow::NormalizedToPixels(const Vector2& position) {
    const MousePoint size = GetRenderWindowSize();
    return {Truncate(position.x * float(size.mX)), Truncate(position.y * float(size.mY))};
}

// Scales by the viewport rectangle instead of the render window size. The result is relative to
// the viewport's corner, as left and top are not added.
GameWindow::MousePoint GameWindow::NormalizedToViewportPixels(const Vector2& position) {
    const GameWindow* const window = Get();
    if (!window)
        return {};
    const Rect viewport = window->GetViewportRect();
    return {Truncate(position.x * float(viewport.right - viewport.left)),
            Truncate(position.y * float(viewport.bottom - viewport.top))};
}

Vector2 GameWindow::GetNormalizedMousePosition(int32_t mouse) {
    const GameWindow* const window = Get();
    if (!window)
        return Vector2(0.0f, 0.0f);
    const MousePoint pixel = window->GetMousePosition(mouse);
    return ToNormalized(float(pixel.mX), float(pixel.mY));
}

// ---- Picks --------------------------------------------------------------------------------

Agent* GameWindow::PickAgentAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene) {
    const GameWindow* const window = Get();
    GameWindowSceneService* const scenes = Scenes();
    // The player looks at another application: the pointer is not over the game.
    if (!window || !scenes || !window->IsActive())
        return nullptr;
    return scenes->PickAgentAtPixel(x, y, bGameOnly, scene);
}

// Unlike the pixel pick, this one does not ask whether the window is active.
Agent* GameWindow::PickAgentAtLogicalPosition(float x, float y, bool bGameOnly, const Scene* scene) {
    GameWindowSceneService* const scenes = Scenes();
    return scenes ? scenes->PickAgentAtLogical(x, y, bGameOnly, scene) : nullptr;
}

// Goes through PickAgentAtPixel and so also finds nothing while the window is inactive.
Agent* GameWindow::PickAgentAtCursor(int32_t cursor, bool bGameOnly) {
    GameWindowSceneService* const scenes = Scenes();
    WindowPixels position;
    if (!scenes || !scenes->GetCursorWindowPosition(cursor, position))
        return nullptr;
    return PickAgentAtPixel(position.mX, position.mY, bGameOnly);
}

bool GameWindow::IsAgentAtPixel(const Agent* agent, int32_t x, int32_t y) {
    GameWindowSceneService* const scenes = Scenes();
    return scenes && agent && scenes->IsAgentAtPixel(*agent, x, y);
}

bool GameWindow::IsAgentAtLogicalPosition(const Agent* agent, float x, float y) {
    GameWindowSceneService* const scenes = Scenes();
    return scenes && agent && scenes->IsAgentAtLogical(*agent, x, y);
}

// Tests this one agent at the cursor's pixel and, unlike PickAgentAtCursor, does not depend on the
// window being active.
bool GameWindow::IsAgentUnderCursor(const Agent* agent, int32_t cursor) {
    GameWindowSceneService* const scenes = Scenes();
    WindowPixels position;
    if (!scenes || !scenes->GetCursorWindowPosition(cursor, position))
        return false;
    return IsAgentAtPixel(agent, position.mX, position.mY);
}

// ---- Messages -----------------------------------------------------------------------------

intptr_t GameWindow::HandleMessage(void* owner, const ui::Message& message) {
    GameWindow* const self = static_cast<GameWindow*>(owner);
    switch (message.mId) {
    case ui::MessageId::Create:
        // Has no effect if the message arrives while Create is still waiting for the window,
        // because mpWindow is not assigned until that call returns.
        self->UpdateTitle();
        return 1;
    case ui::MessageId::Move:
        return 1;
    case ui::MessageId::Size:
        // The device follows every new client size, the game's own changes
        // included; the end of the player's resize also stores it.
        if (WindowDeviceService* const device = Service<WindowDeviceService>::Get())
            device->OnClientSizeChanged(ui::GetParamX(message.mLParam), ui::GetParamY(message.mLParam));
        NotifyViewSizeChanged();
        self->ReadClientRect();
        return 1;
    case ui::MessageId::SetCursor:
        // Full screen draws the game's own pointer only.
        ui::Pointer::SetCursorShape(IsWindowed());
        return 1;
    case ui::MessageId::ExitSizeMove:
        self->SaveWindowPosition();
        return 0;
    case ui::MessageId::ActivateApp: {
        const bool bActive = message.mWParam != 0;
        // The device hears of real changes only, while the pause below is set again on each
        // message. The flag is updated after the device call, so IsApplicationActive still gives
        // the old value during it.
        if (bActive != sbApplicationActive) {
            if (WindowDeviceService* const device = Service<WindowDeviceService>::Get())
                device->OnApplicationActivate(bActive);
        }
        sbApplicationActive = bActive;
        SetPaused(!bActive);
        return 1;
    }
    case ui::MessageId::Power:
        if (message.mWParam == ui::kPowerSuspend)
            SetPaused(true);
        else if (message.mWParam == ui::kPowerResume)
            SetPaused(false);
        return 1;
    case ui::MessageId::SystemKeyDown:
        if (message.mWParam == kKeyF4) {
            // Posts the quit with code 1 and leaves the window in place; destroying the window
            // posts 0.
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
        // The object itself survives this message. With the handle cleared, its methods see that
        // no window is left, and Destroy or the next Create deletes it.
        self->ReleaseModes();
        self->mpWindow = nullptr;
        ui::MessageQueue::PostQuit(0);
        return 1;
    default: {
        intptr_t result = 0;
        // The mode may be null, since messages can still arrive after ReleaseModes. Its result
        // counts only when it reports the message as handled; otherwise the answer is 0.
        if (self->mpCurrentMode && self->mpCurrentMode->HandleMessage(*self, message, result))
            return result;
        return 0;
    }
    }
}
