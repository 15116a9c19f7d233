#include "Platform/d3d9/DeviceObject.h"

#include "Platform/d3d9/DeviceShared.h"

#include <array>
#include <mutex>
#include <vector>

namespace d3d9 {

namespace {

std::array<std::atomic<int32_t>, static_cast<size_t>(ObjectKind::Count)> sLive{};
std::atomic<uint64_t> sMisuse{0};

} // namespace

// Released shells stay reachable until the process ends, so a late Release
// (even from a static destructor) finds a shell rather than freed memory.
struct ShellKeeper {
    static void Keep(DeviceObject* object)
    {
        static std::mutex* const mutex = new std::mutex;
        static std::vector<DeviceObject*>* const shells = new std::vector<DeviceObject*>;
        std::lock_guard<std::mutex> lock(*mutex);
        shells->push_back(object);
    }
};

DeviceObject::DeviceObject(ObjectKind kind) : mKind(kind) { ++sLive[static_cast<size_t>(kind)]; }

DeviceObject::~DeviceObject()
{
    if (!mbReleased.load())
        --sLive[static_cast<size_t>(mKind)];
}

void DeviceObject::AttachToDevice(std::shared_ptr<DeviceShared> device, bool bDefaultPool)
{
    mpDevice = std::move(device);
    mbCountsAgainstReset = bDefaultPool && mpDevice;
    if (mbCountsAgainstReset)
        ++mpDevice->mDefaultPoolObjects;
}

uint32_t DeviceObject::AddRef()
{
    uint32_t current = mRefs.load();
    do {
        if (current == 0) {
            ++sMisuse;
            return 0;
        }
    } while (!mRefs.compare_exchange_weak(current, current + 1));
    return current + 1;
}

uint32_t DeviceObject::Release()
{
    uint32_t current = mRefs.load();
    do {
        if (current == 0) {
            ++sMisuse;
            return 0;
        }
    } while (!mRefs.compare_exchange_weak(current, current - 1));
    if (current != 1)
        return current - 1;
    mbReleased.store(true);
    --sLive[static_cast<size_t>(mKind)];
    OnFinalRelease();
    if (mbCountsAgainstReset)
        --mpDevice->mDefaultPoolObjects;
    mpDevice.reset();
    ShellKeeper::Keep(this);
    return 0;
}

int32_t DeviceObject::LiveCount(ObjectKind kind) { return sLive[static_cast<size_t>(kind)].load(); }

uint64_t DeviceObject::MisuseCount() { return sMisuse.load(); }

} // namespace d3d9
