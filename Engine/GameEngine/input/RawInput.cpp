/*
 * Turns raw packets from several mice into queued events, each carrying the cursor index of its
 * mouse. OnInput does the main work: it finds the mouse's record, moves it, decides whether the
 * pointer stays captured, and queues buttons and wheel at the new position. Movement is only
 * stored there; ReportMoves later compares each position with the last one reported and queues the
 * difference as one event. The records and the single capture flag, shared by all mice, live in
 * one state object that Shutdown resets.
 */
#include "GameEngine/input/RawInput.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/input/RawMouse.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <vector>

namespace {

// One mouse: its position in client pixels, the position last reported by ReportMoves, and the
// cursor it drives. An index of -1 means that no cursor could be made for it.
struct RawMouseRecord {
    uintptr_t mDevice = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    float mPreviousX = 0.0f;
    float mPreviousY = 0.0f;
    int32_t mCursorIndex = -1;
};

struct RawInputState {
    // A mouse's place in this list is its device number in the public functions; records are added
    // at the end and not removed one by one, so numbers hold until Shutdown.
    std::vector<RawMouseRecord> mRecords;
    bool mbCaptured = false;
};

RawInputState gRawInput;

// Read as an unsigned 16-bit number, a wheel movement of 120 stays below this and counts as up,
// while -120 becomes 65416 and counts as down.
constexpr uint16_t kWheelDownFrom = 0x7FFF;

// Edges count as inside.
bool Contains(const Rect& rect, float x, float y) {
    return x >= float(rect.left) && x <= float(rect.right) && y >= float(rect.top) && y <= float(rect.bottom);
}

ui::Point Centre(const Rect& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// std::clamp needs its lower bound not to exceed the upper, so the rectangle must not be inverted.
void ClampInto(const Rect& rect, RawMouseRecord& record) {
    record.mX = std::clamp(record.mX, float(rect.left), float(rect.right));
    record.mY = std::clamp(record.mY, float(rect.top), float(rect.bottom));
}

// The window's own setting and the system pointer are changed together so that they agree.
void ShowSystemPointer(GameWindow& window, bool bShow) {
    window.SetShowSystemCursor(bShow ? 1 : 0);
    ui::Pointer::ShowCursor(bShow);
}

// The returned reference points into the vector and holds only until another mouse is added.
RawMouseRecord& FindOrAddRecord(uintptr_t device, const Rect& client) {
    for (RawMouseRecord& record : gRawInput.mRecords) {
        if (record.mDevice == device)
            return record;
    }
    RawMouseRecord record;
    record.mDevice = device;
    const ui::Point centre = Centre(client);
    // Both positions start equal, so a new mouse is not reported as moved until its position
    // really changes.
    record.mX = record.mPreviousX = float(centre.mX);
    record.mY = record.mPreviousY = float(centre.mY);
    const int32_t order = int32_t(gRawInput.mRecords.size());
    // The third mouse has order 2: with three or more cursors it takes cursor 2, and with only two
    // a cursor is created and the last index, 2, is used.
    if (order < Cursor::GetCount()) {
        record.mCursorIndex = order;
    } else if (Cursor::Create()) {
        record.mCursorIndex = Cursor::GetCount() - 1;
    }
    gRawInput.mRecords.push_back(record);
    return gRawInput.mRecords.back();
}

// The packet's buttons and wheel, at the mouse's pixel and for its cursor.
// With the system's buttons swapped, the left button is the secondary one.
void QueueButtons(const input::RawPacket& packet, const RawMouseRecord& record) {
    // Truncated to whole pixels, so that the picked agent and the normalized position come from
    // the same point.
    const int32_t pixelX = int32_t(record.mX);
    const int32_t pixelY = int32_t(record.mY);
    const Vector2 position = GameWindow::ToNormalized(float(pixelX), float(pixelY));
    Agent* const agent = GameWindow::PickAgentAtPixel(pixelX, pixelY, true);
    const bool bSwapped = ui::Pointer::AreButtonsSwapped();
    const int32_t primary = bSwapped ? InputCode::kRightClick : InputCode::kLeftClick;
    const int32_t secondary = bSwapped ? InputCode::kLeftClick : InputCode::kRightClick;
    // Each press stands before its release, so a packet holding both queues begin, then end.
    // Buttons 4 and 5 share one code, and a packet with both pressed queues a single begin.
    const struct {
        uint16_t mFlags;
        int32_t mCode;
        int32_t mEvent;
    } buttons[] = {
        {input::kRawLeftDown, primary, InputEvent::kBegin},
        {input::kRawLeftUp, primary, InputEvent::kEnd},
        {input::kRawMiddleDown, InputCode::kMouseMiddleButton, InputEvent::kBegin},
        {input::kRawMiddleUp, InputCode::kMouseMiddleButton, InputEvent::kEnd},
        {input::kRawRightDown, secondary, InputEvent::kBegin},
        {input::kRawRightUp, secondary, InputEvent::kEnd},
        {input::kRawButton4Down | input::kRawButton5Down, InputCode::kMouseXButton, InputEvent::kBegin},
        {input::kRawButton4Up | input::kRawButton5Up, InputCode::kMouseXButton, InputEvent::kEnd},
    };
    for (const auto& button : buttons) {
        if (packet.mButtonFlags & button.mFlags)
            InputMapper::QueueRawEvent(button.mCode, button.mEvent, position.x, position.y, agent,
                                       record.mCursorIndex, nullptr);
    }
    if (packet.mButtonFlags & input::kRawWheel) {
        // A wheel step has no duration, so it is queued as a lone end event without a begin.
        const int32_t code = packet.mWheelData < kWheelDownFrom ? InputCode::kMouseWheelUp : InputCode::kMouseWheelDown;
        InputMapper::QueueRawEvent(code, InputEvent::kEnd, position.x, position.y, agent, record.mCursorIndex,
                                   nullptr);
    }
}

} // namespace

bool RawInput::Initialize() {
    if (!input::RawMouse::Register(input::kUsagePageGeneric, input::kUsageMouse)) {
        ConsolePrintf("Raw mouse input could not be registered\n");
        return false;
    }
    return true;
}

void RawInput::Shutdown() { gRawInput = RawInputState(); }

void RawInput::OnInput(uintptr_t rawInputHandle) {
    input::RawPacket packet;
    if (!input::RawMouse::GetPacket(rawInputHandle, packet)) {
        // Nothing was read, so there is nothing to go on with.
        ConsolePrintf("Raw input could not be read\n");
        return;
    }
    GameWindow* const window = GameWindow::Get();
    ui::Window* const handle = window ? window->GetHandle() : nullptr;
    if (!handle)
        return;
    // The viewport rectangle: the client area, or the full screen.
    const Rect client = window->GetViewportRect();
    const ui::Point pointer = handle->ScreenToClient(ui::Pointer::GetCursorPosition());
    // Capture starts only when the pointer is inside the viewport, the window is active and
    // nothing holds the system's mouse capture. Once captured these tests are skipped, as the
    // system pointer is then parked at the centre and says nothing about the mice.
    if (!gRawInput.mbCaptured &&
        (!Contains(client, float(pointer.mX), float(pointer.mY)) || !handle->IsActive() || ui::Pointer::GetCapture()))
        return;
    if (!packet.mbMouse)
        return;

    RawMouseRecord& record = FindOrAddRecord(packet.mDevice, client);
    if (!gRawInput.mbCaptured) {
        ShowSystemPointer(*window, false);
        // The packet that starts the capture takes over the system pointer's position and leaves
        // its own motion unused; later packets add theirs.
        record.mX = float(pointer.mX);
        record.mY = float(pointer.mY);
        gRawInput.mbCaptured = true;
    } else {
        record.mX += float(packet.mDeltaX);
        record.mY += float(packet.mDeltaY);
    }

    // The comparisons are strict to match Contains, where a position exactly on the edge is still
    // inside.
    const bool bOutside = record.mX < float(client.left) || record.mY < float(client.top) ||
                          record.mX > float(client.right) || record.mY > float(client.bottom);
    if (bOutside) {
        // Uses the position before clamping. With a right edge of 800, a mouse at 795 that moves
        // by 10 puts the pointer at 805, outside, so the next packet does not capture it again at
        // once. Buttons in this packet are not queued.
        ui::Pointer::SetCursorPosition(handle->ClientToScreen({int32_t(record.mX), int32_t(record.mY)}));
        gRawInput.mbCaptured = false;
        ShowSystemPointer(*window, true);
    } else {
        // Recentred after every captured packet, which keeps the hidden pointer from drifting out
        // of the window.
        ui::Pointer::SetCursorPosition(handle->ClientToScreen(Centre(client)));
        QueueButtons(packet, record);
    }
    // Comes last, because the exit test and the pointer's new place both need the unclamped
    // position.
    ClampInto(client, record);
}

void RawInput::ReportMoves() {
    if (!Cursor::IsMultipleEnabled() || !GameWindow::Get())
        return;
    for (RawMouseRecord& record : gRawInput.mRecords) {
        if (record.mX == record.mPreviousX && record.mY == record.mPreviousY)
            continue;
        const Vector2 position = GameWindow::ToNormalized(float(int32_t(record.mX)), float(int32_t(record.mY)));
        // Moves carry no agent, unlike buttons, for which QueueButtons picks one.
        InputMapper::QueueRawEvent(InputCode::kMouseMove, InputEvent::kBegin, position.x, position.y, nullptr,
                                   record.mCursorIndex, nullptr);
        // Remembered only after queuing, so several packets between two calls merge into one move
        // to the latest position.
        record.mPreviousX = record.mX;
        record.mPreviousY = record.mY;
    }
}

int32_t RawInput::GetDeviceCount() { return int32_t(gRawInput.mRecords.size()); }

int32_t RawInput::GetDeviceCursorIndex(int32_t device) {
    return device >= 0 && device < GetDeviceCount() ? gRawInput.mRecords[size_t(device)].mCursorIndex : -1;
}

void RawInput::GetDevicePosition(int32_t device, float& x, float& y) {
    // Set before the range check, so the outputs are defined for an unknown device too.
    x = y = 0.0f;
    if (device < 0 || device >= GetDeviceCount())
        return;
    x = gRawInput.mRecords[size_t(device)].mX;
    y = gRawInput.mRecords[size_t(device)].mY;
}

void RawInput::SetDevicePosition(int32_t device, float x, float y) {
    if (device < 0 || device >= GetDeviceCount())
        return;
    RawMouseRecord& record = gRawInput.mRecords[size_t(device)];
    // The previous position is left alone, so ReportMoves reports a placement made here as a move.
    record.mX = x;
    record.mY = y;
    if (const GameWindow* const window = GameWindow::Get())
        ClampInto(window->GetViewportRect(), record);
}
