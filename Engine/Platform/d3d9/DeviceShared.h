#pragma once

// What a device shares with the objects it made, and the helpers the
// device's files share. Internal to the stand-in.

#include "Platform/d3d9/Faults.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace d3d9 {

class IDirect3DDevice9;
struct AdapterProfile;

struct DeviceShared {
    // The device's lock: every device call and every lock, unlock, issue and
    // poll of its objects, as a multithreaded device serialises them.
    std::recursive_mutex mMutex;
    std::atomic<bool> mbLost{false};
    // Polls of TestCooperativeLevel that still answer "lost" before "not reset".
    std::atomic<uint32_t> mLostPolls{0};
    std::atomic<uint32_t> mFailedResetsLeft{0};
    std::atomic<int32_t> mDefaultPoolObjects{0};
    Faults mFaults;

    // The query delay in force: the device's or the process's, the longer.
    uint32_t QueryDelay() const;
    bool AreQueriesHeld() const;
    // The device's injected failure first, then the process's.
    HRESULT TakeCreateFailure(CreateCall call);
};

// Holds the lock of the device that made an object, when there is one.
class DeviceLock {
public:
    explicit DeviceLock(std::shared_ptr<DeviceShared> device) : mpDevice(std::move(device))
    {
        if (mpDevice)
            mpDevice->mMutex.lock();
    }
    ~DeviceLock()
    {
        if (mpDevice)
            mpDevice->mMutex.unlock();
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    std::shared_ptr<DeviceShared> mpDevice;
};

// Takes a reference on the new object and gives back the old one's.
template <typename T>
void Rebind(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// The devices factories made, for StandIn::LoseAllDevices.
void RegisterDevice(IDirect3DDevice9* device);
void UnregisterDevice(IDirect3DDevice9* device);

// The profile in force (a copy).
AdapterProfile CurrentProfile();
// Checks presentation parameters against the adapter: D3D_OK or
// D3DERR_INVALIDCALL. Full screen needs a listed mode and, on the extended
// path, a matching full-screen mode.
HRESULT CheckPresentParameters(const D3DPRESENT_PARAMETERS& parameters, const AdapterProfile& profile,
                               bool bExtended, const D3DDISPLAYMODEEX* fullScreenMode);

} // namespace d3d9
