/*
 * Gives up what one device-context record owns, choosing by its kind between a reference count, a
 * device release and a heap free, then clears its pointer.
 */
#include "GameEngine/render/core/GFXDeferredRelease.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "Platform/d3d9/DeviceObject.h"

void ReleaseDeferredObject(GFXDeferredRelease& record) {
    switch (record.mKind) {
    case GFXDeferredRelease::eKind_EngineObject:
        if (record.mpEngineObject)
            record.mpEngineObject->ModifyRefCount(-1);
        break;
    case GFXDeferredRelease::eKind_DeviceObject:
        if (record.mpDeviceObject)
            record.mpDeviceObject->Release();
        break;
    case GFXDeferredRelease::eKind_HeapBlock:
        EngineHeap::Free(record.mpHeapBlock);
        break;
    default:
        return;
    }
    // The three pointers share a union, so this empties the record whichever kind was released.
    record.mpHeapBlock = nullptr;
}
