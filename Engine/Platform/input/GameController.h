#pragma once

// Headless game controllers, shaped like the system's joystick interface:
// the interface is created, the attached controllers are listed, one is
// opened as a device that must be acquired before it can be polled and
// read. Tests attach controllers, set their states and make a device lose
// input or refuse acquisition. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace input {

// The low byte of a controller's device type.
constexpr uint32_t kDeviceTypeJoystick = 0x14;
constexpr uint32_t kDeviceTypeGamepad = 0x15;

constexpr int32_t kControllerButtonCount = 128;
constexpr int32_t kControllerPovCount = 4;
// An axis at rest: the middle of 0..65535.
constexpr int32_t kAxisCentre = 32767;
// A point-of-view hat that points nowhere.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// The extended joystick state: six axes, the point-of-view hats (hundredths
// of a degree clockwise from up) and 128 buttons (high bit: pressed).
struct ControllerState {
    int32_t mX = kAxisCentre;
    int32_t mY = kAxisCentre;
    int32_t mZ = kAxisCentre;
    int32_t mRotationX = kAxisCentre;
    int32_t mRotationY = kAxisCentre;
    int32_t mRotationZ = kAxisCentre;
    uint32_t mPov[kControllerPovCount] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t mButtons[kControllerButtonCount] = {};
};

enum class DeviceResult {
    Ok,
    // The device was taken from the process (another application, a
    // disconnect); acquiring again may help.
    InputLost,
    NotAcquired,
    Failed,
};

struct ControllerInfo {
    uint32_t mInstanceId = 0;
    std::string mProductName;
    uint32_t mDeviceType = 0;   // low byte: kDeviceTypeGamepad, kDeviceTypeJoystick, ...
};

class ControllerDevice;

namespace Controllers {

// The interface of the process; false when it cannot be had (injected).
bool CreateInterface();
bool HasInterface();
// The attached controllers in order of attachment.
std::vector<ControllerInfo> EnumerateAttached();
// Opens an attached controller; null for an unknown instance. The device
// lives until Reset.
ControllerDevice* CreateDevice(uint32_t instanceId);

// ---- What the user and the system do (tests) ----
// Attaches a controller at rest and answers its instance id.
uint32_t InjectAttach(const std::string& productName, uint32_t deviceType);
void InjectState(uint32_t instanceId, const ControllerState& state);
// The device loses input: polls and reads fail until it is acquired again,
// and the next `lostAcquisitions` acquisitions answer InputLost.
void InjectInputLost(uint32_t instanceId, uint32_t lostAcquisitions);
// Acquisitions answer Failed while set.
void InjectAcquireFailure(uint32_t instanceId, bool bFail);
// Reads answer Failed while set (the device stays acquired).
void InjectReadFailure(uint32_t instanceId, bool bFail);
void InjectInterfaceFailure(bool bFail);
// Acquisitions asked of the controller's device so far.
uint32_t GetAcquireCount(uint32_t instanceId);
// Detaches every controller, destroys the devices and the interface.
void Reset();

} // namespace Controllers

class ControllerDevice {
public:
    uint32_t GetInstanceId() const { return mInstanceId; }
    // Asks for the extended joystick state in reads.
    void SetExtendedStateFormat() { mbFormatSet = true; }
    DeviceResult Acquire();
    // NotAcquired before the first acquisition, InputLost after a loss.
    DeviceResult Poll();
    DeviceResult GetState(ControllerState& out);

private:
    friend ControllerDevice* Controllers::CreateDevice(uint32_t);
    explicit ControllerDevice(uint32_t instanceId) : mInstanceId(instanceId) {}

    uint32_t mInstanceId = 0;
    bool mbFormatSet = false;
};

} // namespace input
