/*
 * Translates keyboard, button, wheel and pointer messages into raw events for the input service,
 * and switches game input on and off as modes change. The holder passes a message to the mode in
 * its current slot; the play mode works out a code, a normalised position and, for buttons and the
 * wheel, the agent there, then queues them. The two modes keep no state of their own: Enter and
 * Exit change the input service and the window's system cursor flag, so they must run in pairs.
 * Services are looked up at each use, and a missing one means the step is skipped.
 */
#include "GameEngine/services/GameWindowMode.h"

#include "GameEngine/services/GameWindow.h"

#include "Platform/window/Window.h"

namespace {

// The codes the pointer's messages become: the platform's two clicks (each
// mapped to its engine codes on the way in) and the engine's mouse codes.
constexpr int32_t kLeftClick = 0x1080;
constexpr int32_t kRightClick = 0x1081;
constexpr int32_t kMouseMiddleButton = 770;
constexpr int32_t kMouseDoubleLeftButton = 772;
constexpr int32_t kMouseMove = 784;
constexpr int32_t kMouseWheelUp = 801;
constexpr int32_t kMouseWheelDown = 802;
// Splits the wheel delta's 16-bit range: 120 lies below it and counts as up, while a negative
// delta held unsigned, such as -120 as 65416, lies above it and counts as down.
constexpr uint16_t kWheelDownFrom = 0x7FFF;

// Keys and buttons queue a began and an ended event. The wheel and the double click have no
// duration and queue kEnded alone.
constexpr int32_t kBegan = 0;
constexpr int32_t kEnded = 1;
constexpr int32_t kSystemController = -1;

void SetInputEnabled(bool bEnabled) {
    if (GameInputService* const input = Service<GameInputService>::Get())
        input->SetInputEnabled(bEnabled);
}

bool IsMultipleCursorsEnabled() {
    GameWindowSceneService* const scenes = Service<GameWindowSceneService>::Get();
    return scenes && scenes->IsMultipleCursorsEnabled();
}

void Queue(int32_t code, int32_t event, const Vector2& position, Agent* agent) {
    if (GameInputService* const input = Service<GameInputService>::Get())
        input->QueueRawEvent(code, event, position.x, position.y, agent, kSystemController);
}

// A button or the wheel: at the system pointer, with the game-selectable
// agent under it.
void QueueAtPointer(const GameWindow& window, int32_t code, int32_t event) {
    const GameWindow::MousePoint pixel = window.GetMousePosition(0);
    Queue(code, event, GameWindow::GetNormalizedMousePosition(0),
          GameWindow::PickAgentAtPixel(pixel.mX, pixel.mY, true));
}

// The left button's press: at the first cursor, with the agent under it.
void QueueAtFirstCursor(int32_t code, int32_t event) {
    WindowPixels cursor;
    if (GameWindowSceneService* const scenes = Service<GameWindowSceneService>::Get())
        scenes->GetCursorWindowPosition(0, cursor);
    Queue(code, event, GameWindow::ToNormalized(float(cursor.mX), float(cursor.mY)),
          GameWindow::PickAgentAtCursor(0, true));
}

// A pointer message newly handled by the play mode must be listed here too, or it would still be
// reported while several cursors are enabled. RawInput stays out, since the early return would
// otherwise swallow it before its own case.
bool IsPointerMessage(ui::MessageId id) {
    switch (id) {
    case ui::MessageId::LeftButtonDown:
    case ui::MessageId::LeftButtonUp:
    case ui::MessageId::LeftButtonDoubleClick:
    case ui::MessageId::MiddleButtonDown:
    case ui::MessageId::MiddleButtonUp:
    case ui::MessageId::RightButtonDown:
    case ui::MessageId::RightButtonUp:
    case ui::MessageId::MouseWheel:
    case ui::MessageId::MouseMove:
    case ui::MessageId::MouseLeave:
        return true;
    default:
        return false;
    }
}

} // namespace

bool GameWindowMode::HandleMessage(GameWindow&, const ui::Message&, intptr_t&) {
    return false;
}

// ---- Play mode ------------------------------------------------------------------------------

void GameWindow_PlayMode::Enter() {
    SetInputEnabled(true);
    if (GameWindow* const window = GameWindow::Get())
        window->SetShowSystemCursor(0);
}

void GameWindow_PlayMode::Exit() {
    SetInputEnabled(false);
    if (GameWindow* const window = GameWindow::Get())
        window->SetShowSystemCursor(1);
}

void GameWindow_PlayMode::Draw(RenderView& view) {
    if (GameWindowSceneService* const scenes = Service<GameWindowSceneService>::Get())
        scenes->DrawCursors(view);
}

bool GameWindow_PlayMode::HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result) {
    const ui::MessageId id = message.mId;
    // Set up front so that each handled path answers 1, even when the message queues nothing; the
    // default case puts it back to 0.
    result = 1;
    // Raw input reports several mice; the system pointer's messages then
    // report nothing.
    if (IsPointerMessage(id) && IsMultipleCursorsEnabled())
        return true;
    // May be null. The key cases test it themselves because they need it to translate the key
    // before Queue makes its own check.
    GameInputService* const input = Service<GameInputService>::Get();
    switch (id) {
    case ui::MessageId::Activate:
        if (message.mWParam != 0)
            window.SetShowSystemCursor(0);
        return true;
    case ui::MessageId::KeyDown:
        // A held key repeats its key-down; the game hears the first only.
        if ((message.mLParam & ui::kKeyRepeatBit) == 0 && input)
            Queue(input->VirtualKeyToInputCode(int32_t(message.mWParam)), kBegan, Vector2(0.0f, 0.0f), nullptr);
        return true;
    case ui::MessageId::KeyUp:
        if (input)
            Queue(input->VirtualKeyToInputCode(int32_t(message.mWParam)), kEnded, Vector2(0.0f, 0.0f), nullptr);
        return true;
    case ui::MessageId::LeftButtonDown:
        // With the mouse captured, the release reaches this window even when the pointer has left
        // it by then; LeftButtonUp gives the capture back.
        window.CaptureMouse();
        QueueAtFirstCursor(kLeftClick, kBegan);
        return true;
    case ui::MessageId::LeftButtonUp:
        ui::Pointer::ReleaseCapture();
        QueueAtPointer(window, kLeftClick, kEnded);
        return true;
    case ui::MessageId::LeftButtonDoubleClick:
        // This message stands in for the second press, so it takes the capture as a press does;
        // the release that follows still queues kLeftClick with kEnded.
        window.CaptureMouse();
        QueueAtPointer(window, kMouseDoubleLeftButton, kEnded);
        return true;
    case ui::MessageId::RightButtonDown:
    case ui::MessageId::RightButtonUp:
        QueueAtPointer(window, kRightClick, id == ui::MessageId::RightButtonDown ? kBegan : kEnded);
        return true;
    case ui::MessageId::MiddleButtonDown:
    case ui::MessageId::MiddleButtonUp:
        QueueAtPointer(window, kMouseMiddleButton, id == ui::MessageId::MiddleButtonDown ? kBegan : kEnded);
        return true;
    case ui::MessageId::MouseWheel:
        QueueAtPointer(window, ui::GetWheelDelta(message.mWParam) < kWheelDownFrom ? kMouseWheelUp : kMouseWheelDown,
                       kEnded);
        return true;
    case ui::MessageId::MouseMove:
        if (!window.IsActive())
            return true;
        // For the pointer, kBegan means it is over the window at this position, and the kEnded
        // queued by MouseLeave means it has gone.
        Queue(kMouseMove, kBegan,
              GameWindow::ToNormalized(float(ui::GetParamX(message.mLParam)), float(ui::GetParamY(message.mLParam))),
              nullptr);
        // Asked for again on every move, because on Windows a leave request is used up once its
        // message is delivered.
        ui::Pointer::TrackMouseLeave(window.GetHandle());
        window.SetShowSystemCursor(0);
        return true;
    case ui::MessageId::MouseLeave:
        Queue(kMouseMove, kEnded, Vector2(0.0f, 0.0f), nullptr);
        window.SetShowSystemCursor(1);
        return true;
    case ui::MessageId::RawInput:
        if (input && IsMultipleCursorsEnabled())
            input->OnRawInput(message.mLParam);
        return true;
    default:
        result = 0;
        return false;
    }
}

// ---- System-message mode --------------------------------------------------------------------

void GameWindow_SystemMessageMode::Enter() {
    SetInputEnabled(false);
}

void GameWindow_SystemMessageMode::Exit() {
    SetInputEnabled(true);
}

// Leaves result untouched for the messages it declines, so the caller must go by the returned
// bool.
bool GameWindow_SystemMessageMode::HandleMessage(GameWindow&, const ui::Message& message, intptr_t& result) {
    if (message.mId != ui::MessageId::KeyUp)
        return false;
    result = 1;
    return true;
}

// ---- The holder -----------------------------------------------------------------------------

GameWindow_GameMode::GameWindow_GameMode() {
    // Slot 0 stays null from the array's initialiser, which is why the forwarding methods test
    // Current() first.
    mpSlots[kPlayMode] = new GameWindow_PlayMode();
    mpSlots[kSystemMessageMode] = new GameWindow_SystemMessageMode();
}

GameWindow_GameMode::~GameWindow_GameMode() {
    for (GameWindowMode*& mode : mpSlots) {
        delete mode;
        mode = nullptr;
    }
}

// The range check keeps mCurrent within 0 to 2, so Current() can index the slots unchecked.
void GameWindow_GameMode::SetMode(int32_t index) {
    if (index == mCurrent || index < 0 || index >= kSlotCount)
        return;
    // Exit and Enter both go through Current(), so the index has to change between them: going
    // from 1 to 2, Exit reaches the play mode and Enter the system-message mode.
    Exit();
    mCurrent = index;
    Enter();
}

void GameWindow_GameMode::Enter() {
    if (GameWindowMode* const mode = Current())
        mode->Enter();
}

void GameWindow_GameMode::Exit() {
    if (GameWindowMode* const mode = Current())
        mode->Exit();
}

void GameWindow_GameMode::Draw(RenderView& view) {
    if (GameWindowMode* const mode = Current())
        mode->Draw(view);
}

bool GameWindow_GameMode::HandleMessage(GameWindow& window, const ui::Message& message, intptr_t& result) {
    GameWindowMode* const mode = Current();
    return mode && mode->HandleMessage(window, message, result);
}
