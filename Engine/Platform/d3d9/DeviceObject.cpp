#include "Platform/d3d9/DeviceObject.h"

#include "Platform/d3d9/DeviceShared.h"

#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace d3d9 {

namespace {

std::array<std::atomic<int32_t>, static_cast<size_t>(ObjectKind::Count)> sLive{};
std::atomic<uint64_t> sMisuse{0};

} // namespace

// Released shells stay reachable for a while, so a late Release (even from a
// static destructor) finds a shell rather than freed memory. Only the latest
// kKeptShells are kept: a game that makes and drops textures all evening
// must not grow without end.
struct ShellKeeper {
    static void Keep(DeviceObject* object)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::deque<DeviceObject*>& shells = Shells();
        shells.push_back(object);
        while (shells.size() > DeviceObject::kKeptShells) {
            delete shells.front();
            shells.pop_front();
        }
    }

    static size_t Count()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Shells().size();
    }

private:
    // Never destroyed: releases may come from static destructors.
    static std::mutex& Mutex()
    {
        static std::mutex* const mutex = new std::mutex;
        return *mutex;
    }
    static std::deque<DeviceObject*>& Shells()
    {
        static std::deque<DeviceObject*>* const shells = new std::deque<DeviceObject*>;
        return *shells;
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

size_t DeviceObject::KeptShellCount() { return ShellKeeper::Count(); }

} // namespace d3d9
