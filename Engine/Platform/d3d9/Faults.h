#pragma once

// Failures a test injects into the stand-in: Create* calls that fail with a
// chosen result (out of memory, out of video memory, an invalid shader),
// queries that answer "not yet" for a number of polls or until let go. One
// set belongs to each device; one more is process-wide (StandIn::Faults) and
// applies to every device, including those the code under test makes itself.
// Thread-safe.

#include "Platform/d3d9/D3D9.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace d3d9 {

enum class CreateCall : uint8_t {
    Any,
    Device,
    Texture,
    CubeTexture,
    RenderTarget,
    DepthStencilSurface,
    OffscreenPlainSurface,
    VertexBuffer,
    IndexBuffer,
    VertexShader,
    PixelShader,
    VertexDeclaration,
    Query
};

class Faults {
public:
    static constexpr uint32_t kAlways = UINT32_MAX;

    // The next `times` matching calls (after `skip` that succeed) fail with
    // `result` and create nothing. kAlways keeps failing.
    void FailCreate(CreateCall call, HRESULT result, uint32_t times = 1, uint32_t skip = 0);
    // The result the call fails with, consuming one failure; D3D_OK when none.
    HRESULT TakeCreateFailure(CreateCall call);

    // Every query issued from now on answers S_FALSE this many polls first.
    void DelayQueries(uint32_t polls) { mQueryDelay.store(polls); }
    uint32_t QueryDelay() const { return mQueryDelay.load(); }
    // While held, every poll answers S_FALSE (another thread lets go).
    void HoldQueries(bool bHold) { mbHoldQueries.store(bHold); }
    bool AreQueriesHeld() const { return mbHoldQueries.load(); }

    void Clear();

private:
    struct CreateFailure {
        CreateCall mCall;
        HRESULT mResult;
        uint32_t mTimes;
        uint32_t mSkip;
    };
    std::mutex mMutex;
    std::vector<CreateFailure> mCreateFailures;
    std::atomic<uint32_t> mQueryDelay{0};
    std::atomic<bool> mbHoldQueries{false};
};

} // namespace d3d9
