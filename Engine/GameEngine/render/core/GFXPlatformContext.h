#pragma once

// The device context: the thin layer between the renderer and the Direct3D 9
// device. It makes and releases the four kinds of platform objects (shaders,
// programs, buffers, vertex states), keeps what is bound on the device so
// that unchanged state is never set again, submits draws, and counts how far
// the GPU has got with a ring of four event queries (the fences that decide
// when a deleted resource may go).
//
// One context per process, made after the device and given it
// (GFXPlatformContext::Create), destroyed before the device goes.
// Objects may be made and released on job threads (the device is
// multithreaded); the dynamic buffer list is under the context's lock.
// Binding, drawing and EndFrame run on the thread holding the device token.
// Vertex states are made and released on the render side only (the
// declaration map has no lock). The fence ring is under its own lock:
// other threads ask whether a fence is complete and wait for one.
//
// Fence numbers start at 1 and grow by one per ended frame; the completed
// fence starts at 0, so only an object never drawn (fence 0) is idle
// before the first frame's query has answered.

#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/meta/TypeName.h"
#include "Platform/d3d9/D3D9.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>
#include <map>

class MetaClassDescription;
template <class T>
struct MetaClassBuilder;

namespace d3d9 {
class IDirect3DDevice9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IDirect3DVertexDeclaration9;
class IDirect3DQuery9;
class IDirect3DBaseTexture9;
} // namespace d3d9

enum GFXPlatformObjectKind : int32_t {
    eGFXObject_Shader = 0,
    eGFXObject_Program = 1,
    eGFXObject_Buffer = 2,
    eGFXObject_VertexState = 3,
};

// Effect parameters a shader may bind.
constexpr int32_t kGFXParameterCount = 69;
constexpr int32_t kGFXMaxStreams = 16;
constexpr int32_t kGFXMaxAttributes = 32;
// Attribute kinds (position to texture coordinate) and vertex formats.
constexpr int32_t kGFXAttributeKindCount = 7;
constexpr int32_t kGFXAttributeFormatCount = 27;
// Pixel samplers 0 to 15, then the four vertex samplers.
constexpr int32_t kGFXSamplerSlotCount = 20;
constexpr int32_t kGFXFenceCount = 4;

struct GFXPlatformObject {
    explicit GFXPlatformObject(int32_t kind) : mKind(kind) {}
    const int32_t mKind;
};

struct GFXPlatformShader : GFXPlatformObject {
    struct Binding {
        uint32_t mFirstRegister = 0;
        uint32_t mRegisterCount = 0;
    };
    GFXPlatformShader() : GFXPlatformObject(eGFXObject_Shader) {}
    GFXMemoryEntry mMemory;
    int32_t mShaderType = 0;   // 0 vertex, 1 pixel
    // Bit (attribute kind + 8 x attribute index) per input read.
    uint64_t mVertexInputMask = 0;
    Binding mBindings[kGFXParameterCount];
    d3d9::IDirect3DVertexShader9* mpVertexShader = nullptr;
    d3d9::IDirect3DPixelShader9* mpPixelShader = nullptr;
};

struct GFXPlatformProgram : GFXPlatformObject {
    struct Row {
        uint32_t mVertexRegister = 0;
        uint32_t mVertexCount = 0;
        uint32_t mPixelRegister = 0;
        uint32_t mPixelCount = 0;
    };
    GFXPlatformProgram() : GFXPlatformObject(eGFXObject_Program) {}
    d3d9::IDirect3DVertexShader9* mpVertexShader = nullptr;   // one reference
    d3d9::IDirect3DPixelShader9* mpPixelShader = nullptr;     // one reference
    uint64_t mVertexInputMask = 0;
    Row mRows[kGFXParameterCount];
};

enum GFXBufferUsage : int32_t { eGFXUsage_Static = 0, eGFXUsage_Updatable = 1, eGFXUsage_Dynamic = 2 };
enum GFXBufferType : int32_t { eGFXBuffer_Vertex = 1, eGFXBuffer_Index = 2, eGFXBuffer_SystemMemory = 4 };

struct GFXPlatformBufferDesc {
    int32_t mKind = 0;   // 0: derived from usage and type
    int32_t mUsage = eGFXUsage_Static;
    int32_t mIndexFormat = 0;   // 0 16-bit, 1 32-bit
    int32_t mBufferType = eGFXBuffer_Vertex;
    const void* mpInitialData = nullptr;
    uint32_t mSize = 0;
};

struct GFXPlatformBuffer : GFXPlatformObject, ListNode<GFXPlatformBuffer> {
    GFXPlatformBuffer() : GFXPlatformObject(eGFXObject_Buffer) {}
    GFXMemoryEntry mMemory;
    int32_t mUsage = 0;
    int32_t mBufferType = 0;
    d3d9::D3DPOOL mPool = 0;
    uint32_t mUsageFlags = 0;
    d3d9::D3DFORMAT mIndexFormat = 0;
    uint32_t mSize = 0;
    d3d9::IDirect3DVertexBuffer9* mpVertexBuffer = nullptr;
    d3d9::IDirect3DIndexBuffer9* mpIndexBuffer = nullptr;
    uint8_t* mpMemory = nullptr;   // system-memory buffers
};

// One attribute binding. The default is a free slot: kind -1, four floats.
// The index, buffer and offset are stored as unsigned words; they are held
// signed so that checks against out-of-range values read plainly.
struct GFXPlatformAttributeParams {
    int32_t mAttribute = -1;   // kind: position, normal, ...; -1 free
    int32_t mFormat = 3;
    int32_t mPerInstance = 0;
    int32_t mAttributeIndex = 0;
    int32_t mBufferIndex = 0;
    int32_t mBufferOffset = 0;
};

ENGINE_STRUCT_TYPE_NAME(GFXPlatformAttributeParams);

// mAttribute, mFormat (enumerations), mAttributeIndex, mBufferIndex,
// mBufferOffset (unsigned words); the per-instance flag is not stored.
template <>
struct MetaClassBuilder<GFXPlatformAttributeParams> {
    static void Build(MetaClassDescription& description);
};

struct GFXPlatformVertexStateDesc {
    uint64_t mVertexInputMask = 0;
    GFXPlatformBuffer* mpIndexBuffer = nullptr;
    int32_t mIndexFormat = -1;
    GFXPlatformBuffer* mpVertexBuffers[kGFXMaxStreams] = {};
    uint32_t mStrides[kGFXMaxStreams] = {};
    GFXPlatformAttributeParams mAttributes[kGFXMaxAttributes];
    uint32_t mInstanceDataCount = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
};

struct GFXPlatformVertexState : GFXPlatformObject {
    GFXPlatformVertexState() : GFXPlatformObject(eGFXObject_VertexState) {}
    GFXMemoryEntry mMemory;
    uint32_t mCrc = 0;
    d3d9::IDirect3DVertexDeclaration9* mpDeclaration = nullptr;   // shared, see the context
    GFXPlatformBuffer* mpIndexBuffer = nullptr;
    GFXPlatformBuffer* mpStreams[kGFXMaxStreams] = {};
    uint32_t mStrides[kGFXMaxStreams] = {};
    uint32_t mStreamCount = 0;
    bool mbInstanced = false;
};

// Engine primitive types: 1 points, 2 lines, 3 line strip, 4 triangles,
// 5 triangle strip, 6 triangle fan, 7 quads (not drawn by this device).
struct GFXPlatformDrawRecord {
    GFXPlatformVertexState* mpVertexState = nullptr;
    K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
    int32_t mPrimitiveType = 4;
    int32_t mBaseVertex = 0;   // indexed draws: added to each index
    uint32_t mFirstVertex = 0;
    uint32_t mLastVertex = 0;
    uint32_t mStart = 0;
    uint32_t mPrimitiveCount = 0;
    uint32_t mInstanceCount = 0;
};

struct GFXAttributeKindInfo {
    const char* mSemanticName;
    int32_t mMaxIndexCount;
    uint8_t mDeclUsage;
};

struct GFXAttributeFormatInfo {
    int32_t mSize;
    int32_t mComponentType;
    int32_t mLog2ComponentSize;
    int32_t mComponentCount;
    int32_t mDeclType;   // -1: cannot be declared
};

// Index count from primitive count and back; 0 for unknown types.
uint32_t GetGFXIndexCount(int32_t primitiveType, uint32_t primitiveCount);
uint32_t GetGFXPrimitiveCount(int32_t primitiveType, uint32_t indexCount);

// The device memory an object counts (shaders and buffers); 0 for others
// and for null.
int32_t GetGFXObjectSize(const GFXPlatformObject* object);

// The memory kind a buffer counts under: the description's, else derived
// from its usage and type.
int32_t GetGFXBufferKind(const GFXPlatformBufferDesc& desc);
// Kind and bytes of a buffer from its description.
void SetMemoryEntryFromBufferDesc(GFXMemoryEntry& entry, const GFXPlatformBufferDesc& desc);

class GFXPlatformContext {
public:
    static constexpr int32_t kJobLimit = 8;

    // Makes the context for the device (one reference taken) and its fence
    // queries. Null without a device.
    static GFXPlatformContext* Create(d3d9::IDirect3DDevice9* device);
    static void Destroy();

    d3d9::IDirect3DDevice9* GetDevice() const { return mpDevice; }
    bool IsExtendedDevice() const { return mbExtendedDevice; }

    static const GFXAttributeKindInfo& GetAttributeKindInfo(int32_t kind);
    static uint32_t GetIndexSize(int32_t indexFormat);
    static const GFXAttributeFormatInfo& GetAttributeFormatInfo(int32_t format);
    // The format of that component type with the fewest components, at
    // least minimumCount (the first on ties); -1 when none.
    static int32_t FindAttributeFormat(int32_t componentType, int32_t minimumCount);
    static int32_t FindAttribute(const GFXPlatformVertexStateDesc& desc, int32_t kind, int32_t index);

    // ---- Objects (any thread) ----
    // The shader stream: u32 ignored header, u32 binding count, u32
    // bytecode size, u64 input mask (vertex shaders only), bindings of
    // {u32 parameter id, u32 first register, u32 register count}, bytecode.
    // Null for a stream that lies about its sizes or ids, or when the
    // device refuses the bytecode.
    GFXPlatformShader* CreateShader(int32_t shaderType, const uint8_t* data, uint32_t size);
    GFXPlatformProgram* CreateProgram(const GFXPlatformShader* vertexShader, const GFXPlatformShader* pixelShader);
    // Null when the device cannot make it (after the out-of-memory policy)
    // or the type is unknown.
    GFXPlatformBuffer* CreateBuffer(const GFXPlatformBufferDesc& desc);
    // True for a null buffer. False for a static buffer and for an offset
    // beyond the buffer; a write past the end is cut there.
    bool UpdateBuffer(GFXPlatformBuffer* buffer, const void* data, uint32_t size, uint32_t offset);
    // Copies the buffer's first size bytes into out, locked for reading;
    // false when the buffer holds fewer or the device refuses the lock.
    static bool ReadBuffer(GFXPlatformBuffer* buffer, void* out, uint32_t size);
    // Render side only. Equal element arrays share one declaration.
    GFXPlatformVertexState* CreateVertexState(const GFXPlatformVertexStateDesc& desc);

    void ReleaseShader(GFXPlatformShader* shader);
    void ReleaseProgram(GFXPlatformProgram* program);
    void ReleaseBuffer(GFXPlatformBuffer* buffer);
    // A buffer that outlived the context (a resource the object cache frees
    // after the renderer has shut down): its device objects and memory go.
    static void ReleaseOrphanBuffer(GFXPlatformBuffer* buffer);
    void ReleaseVertexState(GFXPlatformVertexState* state);
    // Any of the four; null ignored.
    void ReleaseObject(GFXPlatformObject* object);

    int32_t BeginCreationJob();
    void EndCreationJob();
    int32_t GetCreationJobsInProgress() const { return mCreationJobs.load(std::memory_order_acquire); }

    // ---- Binding and drawing (thread holding the device) ----
    // Nothing for the bound program. Another program unbinds everything
    // first and sets each shader only where it differs.
    void SetProgram(const GFXPlatformProgram* program);
    const GFXPlatformProgram* GetBoundProgram() const { return mpBoundProgram; }
    void SetShaderConstants(int32_t parameterId, const GFXPlatformBuffer* buffer, uint32_t offsetInFloats);
    void SetShaderConstantsFromMemory(int32_t parameterId, const float* data, uint32_t registerCount);
    // Binds at the program's sampler for the parameter with its sampler word
    // (K3SamplerStateBlock: address modes and filtering); textures and
    // states a slot already holds are not set again.
    // A texture newly bound on a stage also sets its sRGB read (bSRGB).
    void SetShaderTexture(int32_t parameterId, d3d9::IDirect3DBaseTexture9* texture,
                          uint32_t samplerState = K3SamplerStateBlock::kDefault, bool bSRGB = false);
    // Binds a texture (null: none) and its sampler word to a stage: 0 to
    // 15 the pixel samplers, 16 on the vertex samplers. Through the same
    // per-stage cache; a texture newly bound also sets the stage's sRGB read.
    void BindStageTexture(int32_t stage, int32_t parameterId, d3d9::IDirect3DBaseTexture9* texture,
                          uint32_t samplerState, bool bSRGB);
    void UnbindAll();
    // Binds the vertex state when it differs from the bound one and draws.
    // D3DERR_INVALIDCALL for a type the device cannot draw.
    d3d9::HRESULT Draw(const GFXPlatformDrawRecord& record);
    // Sets the device states of the block that differ from the block
    // applied last (GFXRenderStates.cpp).
    void ApplyRenderStates(const K3RenderStateBlock& block);
    // Sets every state of the default block, whatever the device held: at
    // creation and after the device is reset.
    void ResetRenderStateCache();
    // The renderer's depth direction, taken from the render device when the
    // context is made. With reversed depth the depth compare and the slope
    // bias reach the device mirrored; a change sets every state again, so
    // it is made on the thread holding the device.
    void SetReversedDepth(bool bReversedDepth);

    // ---- Frames and fences ----
    void BeginFrame() {}
    // After each executed frame: unbinds, then issues the next fence,
    // first waiting for the oldest when all four are in flight.
    void EndFrame();
    // The highest fence known complete, after one look at the queries.
    uint32_t GetCompletedFence(bool bFlush);
    // The number the next ended frame gets; objects drawn now carry it.
    uint32_t GetNextFence() const { return mNextFence.load(std::memory_order_acquire); }
    // A fence not issued yet counts as complete. Any thread.
    bool IsFenceComplete(uint32_t fence);
    // Returns at once for a fence not issued yet. Any thread.
    void WaitForFence(uint32_t fence);
    // Hears of every back-off step of the fence waits (how long the CPU
    // stalls on the GPU); null for none. Set while no thread waits.
    void SetWaitObserver(SpinWait::Observer* observer) { mpWaitObserver.store(observer, std::memory_order_release); }

    // Device reset: dynamic buffers lose their device objects and the
    // queries go; afterwards both are made again (contents not restored).
    void ReleaseDeviceObjects();
    bool RecreateDeviceObjects();

    GFXPlatformContext(const GFXPlatformContext&) = delete;
    GFXPlatformContext& operator=(const GFXPlatformContext&) = delete;

private:
    enum PollMode { ePoll_Immediate, ePoll_WhenFull, ePoll_All };

    // A state the device may not hold: the next bind sets every state.
    static constexpr uint32_t kUnknownSamplerState = ~0u;
    struct SamplerSlot {
        d3d9::IDirect3DBaseTexture9* mpTexture = nullptr;
        uint32_t mSamplerState = kUnknownSamplerState;
    };
    struct FenceQuery {
        d3d9::IDirect3DQuery9* mpQuery = nullptr;
        uint32_t mFence = 0;
    };

    explicit GFXPlatformContext(d3d9::IDirect3DDevice9* device);
    ~GFXPlatformContext();

    void CreateFenceQueries();
    void ReleaseFenceQueries();
    void PollFences(PollMode mode, bool bFlush);
    void SetSamplerTexture(int32_t slot, d3d9::IDirect3DBaseTexture9* texture);
    void SetSamplerState(int32_t slot, int32_t parameterId, uint32_t samplerState);
    void BindVertexState(const GFXPlatformVertexState& state);
    d3d9::HRESULT CreateDeviceBuffer(GFXPlatformBuffer& buffer);
    static void ReleaseDeviceBuffer(GFXPlatformBuffer& buffer);

    d3d9::IDirect3DDevice9* const mpDevice;
    bool mbExtendedDevice = false;
    std::atomic<uint32_t> mNextFence{1};
    // Declarations by the CRC-32 of their elements, each held once by the
    // map and counted by the vertex states using it; render side only.
    struct DeclarationEntry {
        d3d9::IDirect3DVertexDeclaration9* mpDeclaration;
        int32_t mUsers;
    };
    std::multimap<uint32_t, DeclarationEntry> mDeclarations;
    Win32::CriticalSection mLock;
    LinkedList<GFXPlatformBuffer> mDynamicBuffers;   // under mLock
    SamplerSlot mSamplers[kGFXSamplerSlotCount];

    Win32::CriticalSection mFenceLock;
    FenceQuery mFences[kGFXFenceCount];   // under mFenceLock
    int32_t mIssueHead = 0;               // under mFenceLock
    int32_t mPollTail = 0;                // under mFenceLock
    int32_t mQueriesPending = 0;          // under mFenceLock
    std::atomic<uint32_t> mCompletedFence{0};
    std::atomic<SpinWait::Observer*> mpWaitObserver{nullptr};

    K3RenderStateBlock mBoundRenderStates = K3RenderStateBlock::kDefault;
    bool mbReversedDepth = false;
    const GFXPlatformVertexState* mpBoundVertexState = nullptr;
    const GFXPlatformProgram* mpBoundProgram = nullptr;
    d3d9::IDirect3DVertexShader9* mpBoundVertexShader = nullptr;
    d3d9::IDirect3DPixelShader9* mpBoundPixelShader = nullptr;
    uint32_t mStreamsUsed = 0;
    std::atomic<int32_t> mCreationJobs{0};
};

// The context, or null before Create and after Destroy. Any thread.
GFXPlatformContext* GetGFXPlatformContext();
