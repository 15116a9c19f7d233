#pragma once

// A device-context record that owns one object until it is released: a GPU
// object of the engine (released through its own count), a device object
// (Release) or a block of the engine heap (freed). Releasing acts only on
// these three kinds; a record of any other kind is left as it is.
//
// The thread that issues device calls.

#include <cstdint>

class K3GFXResource;
namespace d3d9 {
class DeviceObject;
}

struct GFXDeferredRelease {
    enum Kind : int32_t {
        eKind_None = 0,
        eKind_EngineObject = 1,
        eKind_DeviceObject = 2,
        eKind_HeapBlock = 4,
    };

    int32_t mKind = eKind_None;
    union {
        K3GFXResource* mpEngineObject;
        d3d9::DeviceObject* mpDeviceObject;
        void* mpHeapBlock;
    };

    GFXDeferredRelease() : mpHeapBlock(nullptr) {}
};

// Releases the record's object by its kind and clears the pointer; other
// kinds stay untouched.
void ReleaseDeferredObject(GFXDeferredRelease& record);
