#include "GameEngine/input/InputServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/GameWindow.h"

namespace {

class InputLayerServices final : public ScriptInputService, public GameInputService {
public:
    void ReleaseInputHandlers() override { InputMapper::ReleaseAllHandlerReferences(); }

    // The game window's modes feed the queue.
    void SetInputEnabled(bool bEnabled) override { InputMapper::SetInputEnabled(bEnabled); }
    int32_t VirtualKeyToInputCode(int32_t virtualKey) override { return ::VirtualKeyToInputCode(virtualKey); }
    void QueueRawEvent(int32_t code, int32_t event, float x, float y, Agent* agent, int32_t controller) override {
        InputMapper::QueueRawEvent(code, event, x, y, agent, controller, nullptr);
    }
    void OnRawInput(intptr_t handle) override { RawInput::OnInput(uintptr_t(handle)); }
};

InputLayerServices gInputLayerServices;

} // namespace

void InstallInputServices() {
    Service<ScriptInputService>::Install(gInputLayerServices);
    Service<GameInputService>::Install(gInputLayerServices);
    // The window (kept across restarts) entered its mode before this layer
    // could hear it.
    const GameWindow* const window = GameWindow::Get();
    InputMapper::SetInputEnabled(window && window->IsGameInputOn());
}

void RemoveInputServices() {
    Service<ScriptInputService>::Remove(gInputLayerServices);
    Service<GameInputService>::Remove(gInputLayerServices);
}
