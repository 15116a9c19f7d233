#pragma once

// The reference-counted base of every stand-in object (the Direct3D object,
// devices, surfaces, textures, buffers, shaders, declarations, queries).
// Counts are atomic: objects are created and released from job threads as
// well as the render thread.
//
// When the count reaches zero the object gives back its contents at once
// (bytes, held references) but its shell stays while it is among the latest
// kKeptShells released, so an AddRef or Release on a released object is
// counted as misuse instead of touching freed memory. Tests read the live counts per kind for leaks and
// the misuse count for double releases.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace d3d9 {

class IDirect3DDevice9;

enum class ObjectKind : uint8_t {
    Direct3D,
    Device,
    Surface,
    Texture,
    VertexBuffer,
    IndexBuffer,
    VertexShader,
    PixelShader,
    VertexDeclaration,
    Query,
    Count
};

// What a device shares with the objects it made (its loss, its injected
// faults, its count of default-pool objects); outlives the device while an
// object holds it.
struct DeviceShared;

class DeviceObject {
public:
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    uint32_t AddRef();
    // The count left. At zero the contents go (see above); a release of a
    // released object returns 0 and counts as misuse.
    uint32_t Release();

    uint32_t RefCount() const { return mRefs.load(); }
    bool IsReleased() const { return mbReleased.load(); }
    ObjectKind Kind() const { return mKind; }

    // Objects of the kind not yet released.
    static int32_t LiveCount(ObjectKind kind);
    // AddRef or Release calls on released objects since the start.
    static uint64_t MisuseCount();

    // Released shells kept for late calls; the oldest go beyond the bound.
    static constexpr size_t kKeptShells = 1u << 16;
    static size_t KeptShellCount();

protected:
    explicit DeviceObject(ObjectKind kind);
    virtual ~DeviceObject();

    // Once, when the count reaches zero: free the contents and release the
    // objects held.
    virtual void OnFinalRelease() {}

    // Ties the object to the device that made it. A default-pool object
    // counts against the device's reset until it is released.
    void AttachToDevice(std::shared_ptr<DeviceShared> device, bool bDefaultPool);
    const std::shared_ptr<DeviceShared>& Device() const { return mpDevice; }

private:
    friend struct ShellKeeper;
    friend class IDirect3DDevice9;

    std::atomic<uint32_t> mRefs{1};
    std::atomic<bool> mbReleased{false};
    const ObjectKind mKind;
    bool mbCountsAgainstReset = false;
    std::shared_ptr<DeviceShared> mpDevice;
};

} // namespace d3d9
