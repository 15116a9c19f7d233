#pragma once

// The stand-in device. It keeps real objects, the bound state (targets,
// viewport, scissor, render and sampler states, textures, streams, indices,
// declaration, shaders and their constants) and a log of every call, so tests
// can assert what was set and that nothing was set twice. Clears write the
// bound surfaces' bytes; draws are handed to an optional observer (the
// picture) with the whole bound state.
//
// Bindings hold a reference on what they bind and give it back when replaced
// or when the device goes. GetRenderTarget, GetDepthStencilSurface,
// GetBackBuffer, GetTexture and the other Get* calls that return an object
// add a reference for the caller.
//
// Loss: after LoseDevice (or StandIn::LoseAllDevices) Present answers
// D3DERR_DEVICELOST; TestCooperativeLevel answers D3DERR_DEVICELOST for the
// given number of polls, then D3DERR_DEVICENOTRESET until a Reset succeeds.
// Other calls keep succeeding, as on a lost device. A plain (not extended)
// device's Reset fails while default-pool objects made by it are alive or
// the caller still holds the back buffer or the automatic depth surface.
//
// Calls are serialised by the device's lock (the device is multithreaded),
// and so are locks, unlocks, issues and polls of the objects it made. The
// observer is called under that lock and must not call the device.

#include "Platform/d3d9/Faults.h"
#include "Platform/d3d9/Resources.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace d3d9 {

class IDirect3D9;

enum class DeviceCallKind {
    UpdateSurface,
    GetRenderTargetData,
    CreateOffscreenPlainSurface,
    TestCooperativeLevel,
    Reset,
    ResetEx,
    Present,
    PresentEx,
    BeginScene,
    EndScene,
    EvictManagedResources,
    SetRenderState,
    SetSamplerState,
    SetTexture,
    GetRenderTarget,
    SetRenderTarget,
    GetDepthStencilSurface,
    SetDepthStencilSurface,
    GetBackBuffer,
    Clear,
    SetViewport,
    SetScissorRect,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateTexture,
    CreateCubeTexture,
    CreateVertexShader,
    CreatePixelShader,
    SetVertexShader,
    SetPixelShader,
    SetVertexShaderConstantF,
    SetPixelShaderConstantF,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateVertexDeclaration,
    SetVertexDeclaration,
    SetStreamSource,
    SetStreamSourceFreq,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    CreateQuery,
    BeginEvent,
    EndEvent
};

// One logged call, with its result. What the fields hold depends on the call:
// - SetRenderState: mIndex the state, mValue the value;
// - SetSamplerState: mIndex the sampler, mFormat the state, mValue the value;
// - SetTexture: mIndex the sampler; Get/SetRenderTarget: mIndex the slot;
// - Clear: mIndex the flags, mValue the colour;
// - SetViewport: mIndex X, mValue Y, mWidth and mHeight the size;
// - SetScissorRect: mIndex left, mValue top, mWidth right, mHeight bottom;
// - Set*ShaderConstantF: mIndex the first register, mValue the count;
// - SetStreamSource: mIndex the stream, mValue the stride, mWidth the offset;
// - SetStreamSourceFreq: mIndex the stream, mValue the setting;
// - Draw*: mIndex the primitive type, mValue the primitive count;
// - Present*: mValue the flags; Reset*: mWidth, mHeight, mFormat the back
//   buffer, mValue whether windowed;
// - Create* of surfaces and textures: mWidth, mHeight, mFormat, mPool (and
//   for textures mIndex the levels, mValue the usage; a cube texture's
//   edge is mWidth and mHeight); of buffers: mWidth
//   the size, mValue the usage, mFormat the index format;
// - CreateVertexDeclaration: mIndex the element count; CreateQuery: mIndex
//   the type;
// - BeginEvent: mIndex the profiler event's name (EventName) -
//   D3DPERF_BeginEvent and D3DPERF_EndEvent reach every device the factory
//   made.
// mpObject is the object passed, returned or made (null when none).
struct DeviceCall {
    DeviceCallKind mKind = DeviceCallKind::UpdateSurface;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    D3DFORMAT mFormat = D3DFMT_UNKNOWN;
    D3DPOOL mPool = D3DPOOL_DEFAULT;
    uint32_t mIndex = 0;
    uint32_t mValue = 0;
    const DeviceObject* mpObject = nullptr;
    HRESULT mResult = D3D_OK;
};

// Sampler numbers as the state keeps them: 0 to 15 the pixel samplers, 16 to
// 19 the vertex samplers.
constexpr uint32_t kSamplerSlotCount = kPixelSamplerCount + kVertexSamplerCount;
// The slot of a sampler number (0 to 15 or D3DVERTEXTEXTURESAMPLER0 to 3);
// -1 for any other.
int32_t SamplerSlot(uint32_t sampler);

struct StreamBinding {
    IDirect3DVertexBuffer9* mpBuffer = nullptr;
    uint32_t mOffset = 0;
    uint32_t mStride = 0;
    uint32_t mFrequency = 1;
};

// Everything bound on the device. Pointers are the device's own references.
struct DeviceState {
    IDirect3DSurface9* mpRenderTargets[kMaxRenderTargets] = {};
    IDirect3DSurface9* mpDepthStencil = nullptr;
    D3DVIEWPORT9 mViewport;
    RECT mScissorRect;
    uint32_t mRenderStates[D3DRS_COUNT] = {};
    IDirect3DBaseTexture9* mpTextures[kSamplerSlotCount] = {};
    uint32_t mSamplerStates[kSamplerSlotCount][D3DSAMP_COUNT] = {};
    StreamBinding mStreams[kMaxStreams];
    IDirect3DIndexBuffer9* mpIndices = nullptr;
    IDirect3DVertexDeclaration9* mpDeclaration = nullptr;
    IDirect3DVertexShader9* mpVertexShader = nullptr;
    IDirect3DPixelShader9* mpPixelShader = nullptr;
    float mVertexConstants[kVertexShaderConstants][4] = {};
    float mPixelConstants[kPixelShaderConstants][4] = {};
    bool mbInScene = false;
};

struct ClearCall {
    uint32_t mRectCount = 0;
    const D3DRECT* mpRects = nullptr;
    uint32_t mFlags = 0;
    D3DCOLOR mColour = 0;
    float mZ = 0.0f;
    uint32_t mStencil = 0;
};

// A draw as asked: DrawPrimitive fills mStart (first vertex) and leaves the
// index fields 0; DrawIndexedPrimitive fills all (mStart is the first index).
struct DrawCall {
    D3DPRIMITIVETYPE mType = D3DPT_TRIANGLELIST;
    bool mbIndexed = false;
    int32_t mBaseVertex = 0;
    uint32_t mMinVertex = 0;
    uint32_t mVertexCount = 0;
    uint32_t mStart = 0;
    uint32_t mPrimitiveCount = 0;
};

// Where the picture connects: the device hands it every clear, draw and
// present with the state bound at the time. Set per device. What it is
// given is valid during the call only (the clear's rectangles are the
// caller's); the bound surfaces' bytes may be written (Surface.h has the
// pixel helpers). Nothing is handed over while the device is lost.
class DeviceDrawObserver {
public:
    virtual ~DeviceDrawObserver() = default;
    // After the device has written the cleared bytes of the bound targets
    // and depth surface (within viewport, rectangles and, when enabled, the
    // scissor rectangle): the picture need not clear again.
    virtual void OnClear(const DeviceState& state, const ClearCall& clear) = 0;
    // For every accepted draw (a rejected one returns D3DERR_INVALIDCALL and
    // is not handed over); the device itself draws nothing.
    virtual void OnDraw(const DeviceState& state, const DrawCall& draw) = 0;
    // For every Present/PresentEx that shows a frame (not on a lost device):
    // the back buffer holds the finished picture.
    virtual void OnPresent(const DeviceState& state, const IDirect3DSurface9& backBuffer) = 0;
};

class IDirect3DDevice9 : public DeviceObject {
public:
    // A device made without a factory (tests of the surface calls): shader
    // model 3 capabilities, a 64 x 64 X8R8G8B8 back buffer with a D24S8 depth
    // surface. It may live on the stack; never Release it to zero.
    IDirect3DDevice9();
    ~IDirect3DDevice9() override;

    HRESULT QueryInterface(REFIID id, void** object);
    HRESULT GetDirect3D(IDirect3D9** direct3D);
    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;

    // Frame and loss.
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    HRESULT Present(const RECT* sourceRect, const RECT* destinationRect, HWND overrideWindow,
                    const RGNDATA* dirtyRegion);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT EvictManagedResources();

    // States.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) const;
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
    HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) const;
    HRESULT SetTexture(uint32_t sampler, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(uint32_t sampler, IDirect3DBaseTexture9** texture);

    // Targets. Slot 0 may not be unbound (null).
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface);
    // ZBUFFER without a bound depth surface, or STENCIL on a depth format
    // without stencil, fails.
    HRESULT Clear(uint32_t rectCount, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                  uint32_t stencil);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect) const;

    // Surfaces and textures. sharedHandle must be null.
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               uint32_t multiSampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               void* sharedHandle);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, uint32_t multiSampleQuality, BOOL discard,
                                      IDirect3DSurface9** surface, void* sharedHandle);
    // levels 0: the whole chain down to 1 x 1. Render-target and depth usage
    // need the format's support in the capability profile. An extended
    // device has no managed pool.
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle);
    // The same rules, six faces of edge x edge; no depth usage.
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle);
    // Whole surfaces of equal size and format only: source rectangle and
    // destination point must be null or cover the whole surface from (0, 0).
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destinationPoint);
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle);

    // Shaders. The stand-in takes the bytecode's size with it.
    HRESULT CreateVertexShader(const uint32_t* function, uint32_t byteSize, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const uint32_t* function, uint32_t byteSize, IDirect3DPixelShader9** shader);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader);
    // count registers of four floats from startRegister; past the last
    // register fails.
    HRESULT SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t count);
    HRESULT GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t count) const;
    HRESULT SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t count);
    HRESULT GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t count) const;

    // Geometry.
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle);
    // Fails for an element of an unknown type or usage, elements that overlap
    // or more than kMaxDeclarationElements before the end marker.
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration);
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    HRESULT GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset, uint32_t* stride);
    HRESULT SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    HRESULT GetStreamSourceFreq(uint32_t stream, uint32_t* setting) const;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT GetIndices(IDirect3DIndexBuffer9** buffer);
    // Draws need a declaration and, for every stream it names, a bound
    // buffer; the indexed draw needs indices, and its index range must lie in
    // the index buffer. A locked buffer cannot be drawn.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minVertex,
                                 uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);

    // Queries; with a null query pointer, only tells whether the type exists.
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);

    // --- Stand-in: what tests read and inject ---

    const DeviceState& State() const { return mState; }
    // The log is capped (the oldest half goes when full); tests clear it.
    const std::vector<DeviceCall>& Calls() const { return mCalls; }
    uint32_t CountCalls(DeviceCallKind kind) const;
    // Calls of the kind whose mIndex is `index` (a state, a sampler, a slot).
    uint32_t CountCalls(DeviceCallKind kind, uint32_t index) const;
    void ClearCalls();
    // A profiler event begun or ended; logged like a call.
    void LogProfilerEvent(DeviceCallKind kind, const char* name);
    // The name a BeginEvent call's mIndex stands for.
    std::string EventName(uint32_t index) const;

    const D3DPRESENT_PARAMETERS& PresentParameters() const { return mParameters; }
    uint32_t BehaviorFlags() const { return mBehaviorFlags; }
    bool IsExtended() const { return mbExtended; }
    // Frames shown (presents that succeeded); any thread may ask while the
    // render thread presents.
    uint32_t PresentCount() const { return mPresentCount.load(std::memory_order_relaxed); }
    // The device's own references (not added for the caller).
    IDirect3DSurface9* BackBuffer() const { return mpBackBuffer; }
    IDirect3DSurface9* AutoDepthStencil() const { return mpAutoDepthStencil; }
    // Default-pool objects made by this device and not yet released.
    int32_t DefaultPoolObjectCount() const;

    void SetDrawObserver(DeviceDrawObserver* observer);
    Faults& GetFaults();
    void LoseDevice(uint32_t lostPolls = 0);
    bool IsLost() const;
    // The next `times` resets fail with D3DERR_INVALIDCALL (the device stays
    // lost and not reset).
    void FailResets(uint32_t times);

protected:
    friend class IDirect3D9;
    friend class IDirect3D9Ex;
    // Made by the factory; the device holds a reference on it.
    IDirect3DDevice9(IDirect3D9* direct3D, bool bExtended, const D3DCAPS9& caps, uint32_t behaviorFlags);
    // Makes the back buffer and depth surface; false when the parameters are
    // not acceptable.
    HRESULT ApplyParameters(const D3DPRESENT_PARAMETERS& parameters);
    HRESULT ResetDevice(DeviceCallKind kind, D3DPRESENT_PARAMETERS* parameters);
    HRESULT PresentFrame(DeviceCallKind kind, uint32_t flags);
    // Waits for the virtual display's next refresh (see StandIn::IsDisplayPaced).
    void WaitForRefresh();
    HRESULT SetInScene(DeviceCallKind kind, bool bInScene);
    HRESULT SubmitDraw(DeviceCallKind kind, const DrawCall& draw);
    void OnFinalRelease() override;

private:
    void Log(const DeviceCall& call);
    void SetDefaultState();
    void UnbindAll();
    HRESULT CheckCreate(CreateCall call);
    // Ends a Create call: logs it with its result and the object made, if any.
    template <class Object>
    HRESULT LogMade(DeviceCall& call, Object* const* out, HRESULT result);
    // Render targets and depth surfaces: one path, told apart by usage; logs the call.
    HRESULT CreateTargetSurface(DeviceCall call, CreateCall create, uint32_t usage, D3DMULTISAMPLE_TYPE multiSample,
                                uint32_t multiSampleQuality, IDirect3DSurface9** surface, void* sharedHandle);
    // Both texture kinds: checks the description, makes the levels; the
    // caller logs the call.
    HRESULT MakeTexture(CreateCall create, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        D3DFORMAT format, D3DPOOL pool, IDirect3DBaseTexture9* made);
    // Both shader kinds: checks the bytes' size, logs the call.
    template <class Shader>
    HRESULT CreateShader(DeviceCallKind kind, CreateCall create, const uint32_t* function, uint32_t byteSize,
                         Shader** shader);
    // Shaders, the declaration and the indices: refuses a released object, logs the call.
    template <class Object>
    HRESULT BindObject(DeviceCallKind kind, Object*& slot, Object* object);

    std::shared_ptr<DeviceShared> mpShared;
    // The lock in mpShared.
    std::recursive_mutex& mMutex;
    IDirect3D9* mpDirect3D = nullptr;
    const bool mbExtended = false;
    const bool mbFromFactory = false;
    D3DCAPS9 mCaps;
    uint32_t mBehaviorFlags = 0;
    D3DPRESENT_PARAMETERS mParameters;
    IDirect3DSurface9* mpBackBuffer = nullptr;
    IDirect3DSurface9* mpAutoDepthStencil = nullptr;
    DeviceState mState;
    std::vector<DeviceCall> mCalls;
    // Profiler event names, each kept once.
    std::vector<std::string> mEventNames;
    DeviceDrawObserver* mpObserver = nullptr;
    std::atomic<uint32_t> mPresentCount{0};
    // The refresh the last paced present or wait ended at.
    std::mutex mRefreshLock;
    std::chrono::steady_clock::time_point mLastRefresh;
};

// The device made by the extended factory: adds the Ex forms of reset and
// present.
class IDirect3DDevice9Ex : public IDirect3DDevice9 {
public:
    // fullScreenMode: required in full screen, ignored when windowed.
    HRESULT ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode);
    HRESULT PresentEx(const RECT* sourceRect, const RECT* destinationRect, HWND overrideWindow,
                      const RGNDATA* dirtyRegion, uint32_t flags);
    // Returns at the virtual display's next refresh.
    HRESULT WaitForVBlank(uint32_t swapChain);

private:
    friend class IDirect3D9;
    IDirect3DDevice9Ex(IDirect3D9* direct3D, const D3DCAPS9& caps, uint32_t behaviorFlags);
};

} // namespace d3d9
