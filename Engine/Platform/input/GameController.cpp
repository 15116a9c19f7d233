/*
 * Simulates controllers and the devices opened on them, all kept in one process-wide System. A
 * device holds just an instance id and its format flag and looks its controller up on each call,
 * so injected changes show at once and two devices on one controller share its acquisition. A
 * successful read needs the interface, a device, the state format and an acquisition, in that
 * order.
 */
#include "Platform/input/GameController.h"

#include <memory>

namespace input {
namespace {

struct Controller {
    ControllerInfo mInfo;
    ControllerState mState;
    // Acquisitions still to be answered with InputLost; Acquire counts it down.
    uint32_t mLostAcquisitions = 0;
    // Counts refused attempts too, and tells Poll and GetState whether an acquisition was ever
    // tried.
    uint32_t mAcquireCount = 0;
    bool mbAcquired = false;
    bool mbAcquireFails = false;
    bool mbReadFails = false;
};

struct System {
    std::vector<Controller> mControllers;
    // Held by pointer so that the addresses handed out by CreateDevice survive growth of the
    // vector.
    std::vector<std::unique_ptr<ControllerDevice>> mDevices;
    uint32_t mNextInstanceId = 1;
    bool mbInterface = false;
    bool mbInterfaceFails = false;
};

System& TheSystem() {
    static System system;
    return system;
}

// The result points into the vector, so it must not be kept across InjectAttach, which may move
// the controllers.
Controller* FindController(uint32_t instanceId) {
    for (Controller& controller : TheSystem().mControllers) {
        if (controller.mInfo.mInstanceId == instanceId)
            return &controller;
    }
    return nullptr;
}

} // namespace

namespace Controllers {

bool CreateInterface() {
    System& system = TheSystem();
    // A failing call also drops an interface that was created before.
    system.mbInterface = !system.mbInterfaceFails;
    return system.mbInterface;
}

bool HasInterface() { return TheSystem().mbInterface; }

std::vector<ControllerInfo> EnumerateAttached() {
    std::vector<ControllerInfo> attached;
    if (!HasInterface())
        return attached;
    for (const Controller& controller : TheSystem().mControllers)
        attached.push_back(controller.mInfo);
    return attached;
}

ControllerDevice* CreateDevice(uint32_t instanceId) {
    if (!HasInterface() || !FindController(instanceId))
        return nullptr;
    System& system = TheSystem();
    // The constructor is private and CreateDevice is its friend; std::make_unique could not call
    // it.
    system.mDevices.push_back(std::unique_ptr<ControllerDevice>(new ControllerDevice(instanceId)));
    return system.mDevices.back().get();
}

uint32_t InjectAttach(const std::string& productName, uint32_t deviceType) {
    System& system = TheSystem();
    Controller controller;
    controller.mInfo = {system.mNextInstanceId++, productName, deviceType};
    system.mControllers.push_back(controller);
    return controller.mInfo.mInstanceId;
}

void InjectState(uint32_t instanceId, const ControllerState& state) {
    if (Controller* const controller = FindController(instanceId))
        controller->mState = state;
}

void InjectInputLost(uint32_t instanceId, uint32_t lostAcquisitions) {
    if (Controller* const controller = FindController(instanceId)) {
        // With lostAcquisitions 2, the next Acquire calls answer InputLost, InputLost, then Ok.
        controller->mbAcquired = false;
        controller->mLostAcquisitions = lostAcquisitions;
    }
}

void InjectAcquireFailure(uint32_t instanceId, bool bFail) {
    if (Controller* const controller = FindController(instanceId))
        controller->mbAcquireFails = bFail;
}

void InjectReadFailure(uint32_t instanceId, bool bFail) {
    if (Controller* const controller = FindController(instanceId))
        controller->mbReadFails = bFail;
}

void InjectInterfaceFailure(bool bFail) { TheSystem().mbInterfaceFails = bFail; }

uint32_t GetAcquireCount(uint32_t instanceId) {
    const Controller* const controller = FindController(instanceId);
    return controller ? controller->mAcquireCount : 0;
}

// Destroys the devices as well, so pointers from CreateDevice dangle afterwards, and instance ids
// start at 1 again.
void Reset() { TheSystem() = System(); }

} // namespace Controllers

DeviceResult ControllerDevice::Acquire() {
    Controller* const controller = FindController(mInstanceId);
    if (!controller)
        return DeviceResult::Failed;
    ++controller->mAcquireCount;
    // Tested before the countdown, so an injected failure uses up none of the lost acquisitions.
    // It also leaves mbAcquired alone: a controller already acquired stays so.
    if (controller->mbAcquireFails)
        return DeviceResult::Failed;
    if (controller->mLostAcquisitions > 0) {
        --controller->mLostAcquisitions;
        return DeviceResult::InputLost;
    }
    controller->mbAcquired = true;
    return DeviceResult::Ok;
}

DeviceResult ControllerDevice::Poll() {
    const Controller* const controller = FindController(mInstanceId);
    if (!controller)
        return DeviceResult::Failed;
    // The attempt count picks the answer: 0 attempts give NotAcquired, 1 or more give InputLost,
    // even when each attempt was refused.
    if (!controller->mbAcquired)
        return controller->mAcquireCount == 0 ? DeviceResult::NotAcquired : DeviceResult::InputLost;
    return DeviceResult::Ok;
}

DeviceResult ControllerDevice::GetState(ControllerState& out) {
    const Controller* const controller = FindController(mInstanceId);
    // Without the state format the answer is Failed whether or not the controller is acquired. The
    // caller's state is written just on Ok.
    if (!controller || !mbFormatSet || controller->mbReadFails)
        return DeviceResult::Failed;
    if (!controller->mbAcquired)
        return controller->mAcquireCount == 0 ? DeviceResult::NotAcquired : DeviceResult::InputLost;
    out = controller->mState;
    return DeviceResult::Ok;
}

} // namespace input
