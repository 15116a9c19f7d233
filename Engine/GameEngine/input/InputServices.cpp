/*
 * One object without state of its own implements three service interfaces by forwarding each call
 * to the static input classes. Installing publishes that same object under all three interfaces
 * and then brings the mapper in line with the window; removing withdraws it from each.
 */
#include "GameEngine/input/InputServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/InputDeviceService.h"

namespace {

class InputLayerServices final : public ScriptInputService, public GameInputService, public InputDeviceService {
public:
    void ReleaseInputHandlers() override { InputMapper::ReleaseAllHandlerReferences(); }

    // The game window's modes feed the queue.
    void SetInputEnabled(bool bEnabled) override { InputMapper::SetInputEnabled(bEnabled); }
    // The leading :: picks the global function; without it the method would call itself.
    int32_t VirtualKeyToInputCode(int32_t virtualKey) override { return ::VirtualKeyToInputCode(virtualKey); }
    void QueueRawEvent(int32_t code, int32_t event, float x, float y, Agent* agent, int32_t controller) override {
        // Events from this service name no target mapper, so the last argument is null.
        InputMapper::QueueRawEvent(code, event, x, y, agent, controller, nullptr);
    }
    // The interface carries the handle as a signed integer; the cast restores the unsigned form
    // that RawInput takes, with the same bits.
    void OnRawInput(intptr_t handle) override { RawInput::OnInput(uintptr_t(handle)); }
    int32_t GetRawMouseCount() override { return RawInput::GetDeviceCount(); }
    int32_t GetRawMouseCursorIndex(int32_t mouse) override { return RawInput::GetDeviceCursorIndex(mouse); }
    void GetRawMousePosition(int32_t mouse, float& x, float& y) override { RawInput::GetDevicePosition(mouse, x, y); }
    void SetRawMousePosition(int32_t mouse, float x, float y) override { RawInput::SetDevicePosition(mouse, x, y); }
    bool AreSticksEnabled() override { return Gamepad::AreSticksEnabled(); }
    void GetGamepadCursor(float& x, float& y) override { Gamepad::GetCursorPosition(x, y); }
    void SetGamepadCursor(float x, float y) override { Gamepad::SetCursorPosition(x, y); }

    // The platform's controller and key answers.
    bool HasJoystick() override { return Gamepad::HasController(); }
    int32_t InputCodeToVirtualKey(int32_t code) override { return ::InputCodeToVirtualKey(code); }
};

// It has static storage because the services are installed by reference and must find it alive
// until they are removed.
InputLayerServices gInputLayerServices;

} // namespace

void InstallInputServices() {
    Service<ScriptInputService>::Install(gInputLayerServices);
    Service<GameInputService>::Install(gInputLayerServices);
    Service<InputDeviceService>::Install(gInputLayerServices);
    // The window (kept across restarts) entered its mode before this layer
    // could hear it.
    const GameWindow* const window = GameWindow::Get();
    // Without a window, game input starts disabled. Later changes of mode arrive through
    // SetInputEnabled, which is why the services are installed first.
    InputMapper::SetInputEnabled(window && window->IsGameInputOn());
}

// Removal passes the same object that was installed, once for each interface, so an interface
// added to the install list needs its line here too.
void RemoveInputServices() {
    Service<ScriptInputService>::Remove(gInputLayerServices);
    Service<GameInputService>::Remove(gInputLayerServices);
    Service<InputDeviceService>::Remove(gInputLayerServices);
}
