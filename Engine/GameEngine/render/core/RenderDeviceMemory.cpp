/*
 * Decides whether a failed Direct3D call is worth repeating: an out-of-memory result makes the
 * object cache give up memory, and the caller hears true only if that succeeded.
 */
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "Platform/d3d9/D3D9.h"

#include <algorithm>

bool RenderDevice::FreeMemoryForSize(int32_t sizeHint) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return false;
    // Asks for twice the hint. A negative hint counts as 0, and widening before doubling keeps
    // 1,500,000,000 from overflowing on its way to 3,000,000,000.
    const uint64_t bytes = 2 * uint64_t(std::max(sizeHint, 0));
    if (GetGFXMemoryStats().mGraphicsMemoryBudget != 0)
        return cache->FreeGraphicsMemory(bytes, true);
    return cache->FreeMemory(bytes, -1, nullptr, true);
}

// True means "try the call again"; success and unhandled errors both give false.
bool RenderDevice::HandleD3DError(int32_t result, int32_t sizeHint) {
    if (result == d3d9::D3D_OK)
        return false;
    ConsolePrintf("D3D reported error (0x%08X) \"%s\", sizeHint is %d, attempting to process...\n", uint32_t(result),
                  "Unknown Error", sizeHint);
    if (result != d3d9::E_OUTOFMEMORY && result != d3d9::D3DERR_OUTOFVIDEOMEMORY) {
        ConsolePrintf("  D3D error was NOT handled!\n");
        return false;
    }
    // Retrying after freeing nothing would fail the same way, for ever.
    if (!FreeMemoryForSize(sizeHint)) {
        ConsolePrintf("  D3D error was NOT handled: no memory could be freed\n");
        return false;
    }
    ConsolePrintf("  D3D error was processed, attempting to retry failed operation...\n");
    return true;
}
