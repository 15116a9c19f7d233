// The device context's vocabulary (attribute kinds and formats, primitive
// counts) and its objects: shaders, programs, buffers and vertex states.

#include "GameEngine/core/Crc.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "Platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns engine descriptions of shaders, buffers and vertex layouts into Direct3D 9 objects and
// frees them again, and answers small questions about index counts, attribute kinds and formats. A
// shader stream is parsed and bounds-checked before the device sees it, and a program then
// combines the register tables of a vertex and a pixel shader. Vertex states share device
// declarations through a counted cache keyed by a checksum of their sorted elements. Dynamic
// buffers are also kept on a list guarded by the context's lock, so releasing one has to take it
// off that list first. Creation reports failure by a null result, except that a vertex state is
// returned even without a declaration.
constexpr int32_t kNoDeclType = -1;
// What a format without a declaration type is declared with; the device
// refuses it, and the state then has no declaration.
constexpr uint8_t kUndeclarableType = 255;

// A kind number is simply a position in this table, so reordering rows changes what existing
// descriptions mean. The same number, 0 to 6, also picks the bit tested by IsAttributeEnabled.
const GFXAttributeKindInfo kAttributeKinds[] = {
    {"POSITION", 1, d3d9::D3DDECLUSAGE_POSITION},       {"NORMAL", 2, d3d9::D3DDECLUSAGE_NORMAL},
    {"TANGENT", 1, d3d9::D3DDECLUSAGE_TANGENT},         {"BLENDWEIGHT", 1, d3d9::D3DDECLUSAGE_BLENDWEIGHT},
    {"BLENDINDICES", 1, d3d9::D3DDECLUSAGE_BLENDINDICES}, {"COLOR", 2, d3d9::D3DDECLUSAGE_COLOR},
    {"TEXCOORD", 8, d3d9::D3DDECLUSAGE_TEXCOORD},
};

// Format numbers are positions in this table too. Rows marked kNoDeclType still describe their
// size and components, but CreateVertexState cannot declare them to the device.
const GFXAttributeFormatInfo kAttributeFormats[] = {
    {4, 1, 2, 1, d3d9::D3DDECLTYPE_FLOAT1},     {8, 1, 2, 2, d3d9::D3DDECLTYPE_FLOAT2},
    {12, 1, 2, 3, d3d9::D3DDECLTYPE_FLOAT3},    {16, 1, 2, 4, d3d9::D3DDECLTYPE_FLOAT4},
    {4, 2, 1, 2, d3d9::D3DDECLTYPE_FLOAT16_2},  {8, 2, 1, 4, d3d9::D3DDECLTYPE_FLOAT16_4},
    {4, 3, 2, 1, kNoDeclType},                  {4, 4, 2, 1, kNoDeclType},
    {8, 3, 2, 2, kNoDeclType},                  {8, 4, 2, 2, kNoDeclType},
    {12, 3, 2, 3, kNoDeclType},                 {12, 4, 2, 3, kNoDeclType},
    {16, 3, 2, 4, kNoDeclType},                 {16, 4, 2, 4, kNoDeclType},
    {4, 5, 1, 2, d3d9::D3DDECLTYPE_SHORT2},     {4, 7, 1, 2, kNoDeclType},
    {8, 5, 1, 4, d3d9::D3DDECLTYPE_SHORT4},     {8, 7, 1, 4, kNoDeclType},
    {4, 6, 1, 2, d3d9::D3DDECLTYPE_SHORT2N},    {4, 8, 1, 2, d3d9::D3DDECLTYPE_USHORT2N},
    {8, 6, 1, 4, d3d9::D3DDECLTYPE_SHORT4N},    {8, 8, 1, 4, d3d9::D3DDECLTYPE_USHORT4N},
    {4, 9, 0, 4, kNoDeclType},                  {4, 11, 0, 4, d3d9::D3DDECLTYPE_UBYTE4},
    {4, 10, 0, 4, kNoDeclType},                 {4, 12, 0, 4, d3d9::D3DDECLTYPE_UBYTE4N},
    {4, 13, 3, 3, kNoDeclType},
};
constexpr int32_t kAttributeFormatCount = int32_t(std::size(kAttributeFormats));
constexpr int32_t kAttributeKindCount = int32_t(std::size(kAttributeKinds));
// Adding or removing a row fails to compile until the matching count is changed as well, which
// keeps the clamps in the lookups below in step with the tables.
static_assert(kAttributeFormatCount == kGFXAttributeFormatCount && kAttributeKindCount == kGFXAttributeKindCount);

// Little-endian fields of a shader stream, each read checked against what
// remains.
class ShaderStreamReader {
public:
    // Null data counts as an empty stream, so the first field read fails instead of touching the
    // pointer.
    ShaderStreamReader(const uint8_t* data, uint32_t size) : mpData(data), mSize(data ? size : 0) {}
    bool Read(void* out, uint32_t bytes) {
        // The offset never passes the size, so this subtraction cannot wrap. Comparing the sum of
        // offset and bytes with the size could wrap for a huge byte count and let it through.
        if (bytes > mSize - mOffset)
            return false;
        std::memcpy(out, mpData + mOffset, bytes);
        mOffset += bytes;
        return true;
    }
    template <class T>
    bool Read(T& value) {
        return Read(&value, sizeof(T));
    }
    uint32_t Remaining() const { return mSize - mOffset; }
    const uint8_t* Here() const { return mpData + mOffset; }

private:
    const uint8_t* mpData;
    uint32_t mSize;
    uint32_t mOffset = 0;
};

// The shader's input mask has one bit for each kind and index pair, eight kinds to an index.
// TEXCOORD is kind 6, so its index 2 is bit 6 + 8 * 2 = 22.
bool IsAttributeEnabled(const GFXPlatformAttributeParams& attribute, uint64_t inputMask) {
    const int32_t bit = (attribute.mAttribute & 7) + 8 * attribute.mAttributeIndex;
    // The range test comes before the shift because shifting a 64-bit value by a negative amount
    // or by 64 and more is undefined. Attributes outside the mask count as disabled.
    return bit >= 0 && bit < 64 && (inputMask >> bit) & 1;
}

// Compares a cached declaration with a sorted element list that has no end marker. The comparison
// depends on order, so both lists must have gone through the same sort.
bool SameElements(d3d9::IDirect3DVertexDeclaration9& declaration, const std::vector<d3d9::D3DVERTEXELEMENT9>& elements) {
    // The extra place is for the end marker, which the device includes in the count it reports.
    // This is also why the count is compared with the list's size plus one.
    d3d9::D3DVERTEXELEMENT9 stored[d3d9::kMaxDeclarationElements + 1];
    uint32_t count = uint32_t(std::size(stored));
    if (declaration.GetDeclaration(stored, &count) != d3d9::D3D_OK || count != elements.size() + 1)
        return false;
    return std::memcmp(stored, elements.data(), elements.size() * sizeof(d3d9::D3DVERTEXELEMENT9)) == 0;
}

} // namespace

// An unknown type needs no indices. Types 5 and 6 share two indices between neighbours, so 10
// primitives take 12 indices, while type 4 takes 30 for the same number.
uint32_t GetGFXIndexCount(int32_t primitiveType, uint32_t primitiveCount) {
    switch (primitiveType) {
    case 1: return primitiveCount;
    case 2: return 2 * primitiveCount;
    case 3: return primitiveCount + 1;
    case 4: return 3 * primitiveCount;
    case 5:
    case 6: return primitiveCount + 2;
    case 7: return 4 * primitiveCount;
    default: return 0;
    }
}

// The reverse of GetGFXIndexCount, with leftover indices dropped: 11 indices of type 4 make 3
// primitives.
uint32_t GetGFXPrimitiveCount(int32_t primitiveType, uint32_t indexCount) {
    switch (primitiveType) {
    case 1: return indexCount;
    case 2: return indexCount / 2;
    // Counts are unsigned, so without the test an empty range would wrap to about four billion
    // primitives. Types 5 and 6 are guarded the same way below two indices.
    case 3: return indexCount > 0 ? indexCount - 1 : 0;
    case 4: return indexCount / 3;
    case 5:
    case 6: return indexCount > 1 ? indexCount - 2 : 0;
    case 7: return indexCount / 4;
    default: return 0;
    }
}

// Only shaders and buffers carry a memory entry. Null, programs and vertex states report zero
// bytes.
int32_t GetGFXObjectSize(const GFXPlatformObject* object) {
    if (!object)
        return 0;
    if (object->mKind == eGFXObject_Shader)
        return static_cast<const GFXPlatformShader*>(object)->mMemory.GetBytes();
    if (object->mKind == eGFXObject_Buffer)
        return static_cast<const GFXPlatformBuffer*>(object)->mMemory.GetBytes();
    return 0;
}

int32_t GetGFXBufferKind(const GFXPlatformBufferDesc& desc) {
    // A kind given by the creator wins. Zero means none was given, and the kind is then derived
    // from the buffer type first and the usage second.
    if (desc.mKind != 0)
        return desc.mKind;
    if (desc.mBufferType == eGFXBuffer_SystemMemory)
        return eGFXKind_EffectParameter;
    return desc.mUsage == eGFXUsage_Dynamic ? eGFXKind_DynamicMesh : eGFXKind_StaticMesh;
}

void SetMemoryEntryFromBufferDesc(GFXMemoryEntry& entry, const GFXPlatformBufferDesc& desc) {
    entry.Set(GetGFXBufferKind(desc), int32_t(desc.mSize));
}

const GFXAttributeKindInfo& GFXPlatformContext::GetAttributeKindInfo(int32_t kind) {
    // Out-of-range kinds are clamped, so the returned reference is valid for every input: -1 gives
    // POSITION and 99 gives TEXCOORD.
    return kAttributeKinds[std::clamp(kind, 0, kAttributeKindCount - 1)];
}

uint32_t GFXPlatformContext::GetIndexSize(int32_t indexFormat) {
    // Format 1 means 32-bit indices and everything else 16-bit, the same rule CreateBuffer uses
    // when it picks the device format.
    return indexFormat == 1 ? 4 : 2;
}

const GFXAttributeFormatInfo& GFXPlatformContext::GetAttributeFormatInfo(int32_t format) {
    return kAttributeFormats[std::clamp(format, 0, kAttributeFormatCount - 1)];
}

// Picks the narrowest format of the component type that still has enough components, or -1 if
// there is none. A type offered with two and four components gives the four when three are asked
// for. The declaration type is not looked at, so the result may be a format the device cannot
// declare.
int32_t GFXPlatformContext::FindAttributeFormat(int32_t componentType, int32_t minimumCount) {
    int32_t found = -1;
    for (int32_t format = 0; format < kAttributeFormatCount; ++format) {
        const GFXAttributeFormatInfo& info = kAttributeFormats[format];
        if (info.mComponentType != componentType || info.mComponentCount < minimumCount)
            continue;
        // The strict comparison keeps the earliest row when two have the same component count, so
        // table order decides ties.
        if (found < 0 || info.mComponentCount < kAttributeFormats[found].mComponentCount)
            found = format;
    }
    return found;
}

int32_t GFXPlatformContext::FindAttribute(const GFXPlatformVertexStateDesc& desc, int32_t kind, int32_t index) {
    // The count comes from the caller, so it is limited to the size of the attribute array before
    // the array is walked.
    const uint32_t count = std::min<uint32_t>(desc.mAttributeCount, kGFXMaxAttributes);
    for (uint32_t i = 0; i < count; ++i)
        if (desc.mAttributes[i].mAttribute == kind && desc.mAttributes[i].mAttributeIndex == index)
            return int32_t(i);
    return -1;
}

// ---- Shaders and programs ---------------------------------------------------

GFXPlatformShader* GFXPlatformContext::CreateShader(int32_t shaderType, const uint8_t* data, uint32_t size) {
    ShaderStreamReader reader(data, size);
    uint32_t header = 0;
    uint32_t bindingCount = 0;
    uint32_t bytecodeSize = 0;
    uint64_t inputMask = 0;
    if (!reader.Read(header) || !reader.Read(bindingCount) || !reader.Read(bytecodeSize))
        return nullptr;
    // Only vertex shaders, type 0, have the 64-bit input mask in their stream. For other types the
    // bindings follow the three header words directly.
    if (shaderType == 0 && !reader.Read(inputMask))
        return nullptr;
    // Each binding is three 32-bit words, 12 bytes. The sum is made in 64 bits so that a large
    // bytecode size cannot wrap past the check. Once this passes, the reads below cannot run out
    // of data, which is why their results are not tested.
    if (bindingCount > kGFXParameterCount || uint64_t(bindingCount) * 12 + bytecodeSize > reader.Remaining())
        return nullptr;
    GFXPlatformShader* const shader = new GFXPlatformShader;
    shader->mShaderType = shaderType;
    shader->mVertexInputMask = inputMask;
    for (uint32_t i = 0; i < bindingCount; ++i) {
        uint32_t fields[3] = {};
        reader.Read(fields, sizeof(fields));
        // The first word of a binding is the parameter it belongs to and is used as an array
        // index, so it must be checked before the store. If a parameter appears twice, the later
        // binding replaces the earlier one.
        if (fields[0] >= uint32_t(kGFXParameterCount)) {
            delete shader;
            return nullptr;
        }
        shader->mBindings[fields[0]] = {fields[1], fields[2]};
    }
    // The device takes whole words.
    std::vector<uint32_t> bytecode((bytecodeSize + 3) / 4);
    // The vector starts out zeroed, so a size that is not a multiple of four is padded with zeros:
    // 10 bytes fill two words and half of the third.
    reader.Read(bytecode.data(), bytecodeSize);
    shader->mMemory.Set(eGFXKind_Effect, int32_t(bytecodeSize));
    const d3d9::HRESULT result =
        shaderType == 0 ? mpDevice->CreateVertexShader(bytecode.data(), bytecodeSize, &shader->mpVertexShader)
                        : mpDevice->CreatePixelShader(bytecode.data(), bytecodeSize, &shader->mpPixelShader);
    if (result != d3d9::D3D_OK) {
        delete shader;
        return nullptr;
    }
    return shader;
}

// Merges the register tables of both stages into one row for each parameter. A shader that is null
// or has no device object for its stage leaves that half of the program at its initial values.
GFXPlatformProgram* GFXPlatformContext::CreateProgram(const GFXPlatformShader* vertexShader,
                                                      const GFXPlatformShader* pixelShader) {
    GFXPlatformProgram* const program = new GFXPlatformProgram;
    if (vertexShader && vertexShader->mpVertexShader) {
        program->mpVertexShader = vertexShader->mpVertexShader;
        // The program holds its own reference, so the shader objects it was made from may be
        // released before it.
        program->mpVertexShader->AddRef();
        program->mVertexInputMask = vertexShader->mVertexInputMask;
        for (int32_t id = 0; id < kGFXParameterCount; ++id) {
            program->mRows[id].mVertexRegister = vertexShader->mBindings[id].mFirstRegister;
            program->mRows[id].mVertexCount = vertexShader->mBindings[id].mRegisterCount;
        }
    }
    if (pixelShader && pixelShader->mpPixelShader) {
        program->mpPixelShader = pixelShader->mpPixelShader;
        program->mpPixelShader->AddRef();
        for (int32_t id = 0; id < kGFXParameterCount; ++id) {
            program->mRows[id].mPixelRegister = pixelShader->mBindings[id].mFirstRegister;
            program->mRows[id].mPixelCount = pixelShader->mBindings[id].mRegisterCount;
        }
    }
    return program;
}

// Gives up only this object's reference. Programs built from the shader keep the device shader
// alive with theirs.
void GFXPlatformContext::ReleaseShader(GFXPlatformShader* shader) {
    if (!shader)
        return;
    if (shader->mpVertexShader)
        shader->mpVertexShader->Release();
    if (shader->mpPixelShader)
        shader->mpPixelShader->Release();
    delete shader;
}

void GFXPlatformContext::ReleaseProgram(GFXPlatformProgram* program) {
    if (!program)
        return;
    if (program->mpVertexShader)
        program->mpVertexShader->Release();
    if (program->mpPixelShader)
        program->mpPixelShader->Release();
    delete program;
}

// ---- Buffers ----------------------------------------------------------------

d3d9::HRESULT GFXPlatformContext::CreateDeviceBuffer(GFXPlatformBuffer& buffer) {
    // The creating call is handed to CreateWithRetry together with the size. Anything that is not
    // a vertex buffer is created as an index buffer, so system-memory buffers must be kept away;
    // CreateBuffer does so with bDevice.
    return RenderDevice::CreateWithRetry(int32_t(buffer.mSize), [&]() -> int32_t {
        if (buffer.mBufferType == eGFXBuffer_Vertex)
            return mpDevice->CreateVertexBuffer(buffer.mSize, buffer.mUsageFlags, 0, buffer.mPool,
                                                &buffer.mpVertexBuffer, nullptr);
        return mpDevice->CreateIndexBuffer(buffer.mSize, buffer.mUsageFlags, buffer.mIndexFormat, buffer.mPool,
                                           &buffer.mpIndexBuffer, nullptr);
    });
}

// Clearing both pointers makes a second call harmless and lets UpdateBuffer and ReadBuffer see
// that there is no device object and return false. System memory is left alone.
void GFXPlatformContext::ReleaseDeviceBuffer(GFXPlatformBuffer& buffer) {
    if (buffer.mpVertexBuffer)
        buffer.mpVertexBuffer->Release();
    if (buffer.mpIndexBuffer)
        buffer.mpIndexBuffer->Release();
    buffer.mpVertexBuffer = nullptr;
    buffer.mpIndexBuffer = nullptr;
}

namespace {

// Locks a device buffer whole; null when the device refuses.
uint8_t* LockWhole(GFXPlatformBuffer& buffer, uint32_t flags) {
    void* data = nullptr;
    // An offset and size of zero lock the entire buffer in Direct3D 9. One of the two device
    // pointers must be set, which callers check or have just ensured.
    const d3d9::HRESULT result = buffer.mpVertexBuffer ? buffer.mpVertexBuffer->Lock(0, 0, &data, flags)
                                                       : buffer.mpIndexBuffer->Lock(0, 0, &data, flags);
    return result == d3d9::D3D_OK ? static_cast<uint8_t*>(data) : nullptr;
}

// Chooses between the pointers in the same order as LockWhole, so the buffer unlocked is the one
// that was locked.
void UnlockWhole(GFXPlatformBuffer& buffer) {
    if (buffer.mpVertexBuffer)
        buffer.mpVertexBuffer->Unlock();
    else
        buffer.mpIndexBuffer->Unlock();
}

constexpr uint32_t kSystemBufferAlignment = 32;

} // namespace

GFXPlatformBuffer* GFXPlatformContext::CreateBuffer(const GFXPlatformBufferDesc& desc) {
    const bool bDevice = desc.mBufferType == eGFXBuffer_Vertex || desc.mBufferType == eGFXBuffer_Index;
    // Unknown buffer types and empty buffers are refused before anything is allocated.
    if ((!bDevice && desc.mBufferType != eGFXBuffer_SystemMemory) || desc.mSize == 0)
        return nullptr;
    GFXPlatformBuffer* const buffer = new GFXPlatformBuffer;
    buffer->mUsage = desc.mUsage;
    buffer->mBufferType = desc.mBufferType;
    buffer->mSize = desc.mSize;
    buffer->mIndexFormat = desc.mIndexFormat == 1 ? d3d9::D3DFMT_INDEX32 : d3d9::D3DFMT_INDEX16;
    uint32_t lockFlags = 0;
    if (desc.mUsage == eGFXUsage_Dynamic) {
        buffer->mUsageFlags = d3d9::D3DUSAGE_DYNAMIC | d3d9::D3DUSAGE_WRITEONLY;
        // Direct3D 9 does not allow dynamic resources in the managed pool, so these live in the
        // default pool, whose contents do not survive a device reset.
        buffer->mPool = d3d9::D3DPOOL_DEFAULT;
        lockFlags = d3d9::D3DLOCK_DISCARD | d3d9::D3DLOCK_NOOVERWRITE;
    } else {
        // Extended Direct3D 9 devices have no managed pool, so static buffers go to the default
        // pool there.
        buffer->mPool = mbExtendedDevice ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED;
    }
    if (bDevice) {
        if (CreateDeviceBuffer(*buffer) != d3d9::D3D_OK) {
            delete buffer;
            return nullptr;
        }
        if (desc.mpInitialData) {
            if (uint8_t* const bytes = LockWhole(*buffer, lockFlags)) {
                std::memcpy(bytes, desc.mpInitialData, desc.mSize);
                UnlockWhole(*buffer);
            }
        }
    } else {
        buffer->mpMemory = static_cast<uint8_t*>(EngineHeap::AllocTagged(eGraphicsAlloc, desc.mSize, kSystemBufferAlignment));
        if (!buffer->mpMemory) {
            delete buffer;
            return nullptr;
        }
        if (desc.mpInitialData)
            std::memcpy(buffer->mpMemory, desc.mpInitialData, desc.mSize);
    }
    SetMemoryEntryFromBufferDesc(buffer->mMemory, desc);
    // The flag follows the usage alone, so a dynamic system-memory buffer is listed as well.
    // ReleaseBuffer tests the same flag, and the two tests must stay alike or the list would keep
    // a freed buffer.
    if (buffer->mUsageFlags & d3d9::D3DUSAGE_DYNAMIC) {
        Win32::ScopedLock lock(mLock);
        mDynamicBuffers.PushBack(buffer);
    }
    return buffer;
}

// A null buffer counts as success, since there is nothing to update. Static buffers are refused;
// their data is given at creation.
bool GFXPlatformContext::UpdateBuffer(GFXPlatformBuffer* buffer, const void* data, uint32_t size, uint32_t offset) {
    if (!buffer)
        return true;
    // An offset past the end would wrap the length below.
    if (buffer->mUsage == eGFXUsage_Static || offset > buffer->mSize)
        return false;
    // Data that would run past the end is cut off and the call still succeeds: 100 bytes at offset
    // 40 of a 64-byte buffer copy 24.
    const uint32_t length = std::min(size, buffer->mSize - offset);
    if (buffer->mBufferType == eGFXBuffer_SystemMemory) {
        std::memcpy(buffer->mpMemory + offset, data, length);
        return true;
    }
    if (!buffer->mpVertexBuffer && !buffer->mpIndexBuffer)
        return false;
    // Discard is valid only for buffers created with the dynamic usage, so others are locked
    // without flags.
    uint8_t* const bytes = LockWhole(*buffer, buffer->mUsage == eGFXUsage_Dynamic ? d3d9::D3DLOCK_DISCARD : 0);
    if (!bytes)
        return false;
    std::memcpy(bytes + offset, data, length);
    UnlockWhole(*buffer);
    return true;
}

bool GFXPlatformContext::ReadBuffer(GFXPlatformBuffer* buffer, void* out, uint32_t size) {
    // Unlike UpdateBuffer, a size larger than the buffer is refused instead of shortened, so on
    // success the caller's memory is filled completely.
    if (!buffer || !out || size > buffer->mSize)
        return false;
    if (buffer->mBufferType == eGFXBuffer_SystemMemory) {
        if (!buffer->mpMemory)
            return false;
        std::memcpy(out, buffer->mpMemory, size);
        return true;
    }
    if (!buffer->mpVertexBuffer && !buffer->mpIndexBuffer)
        return false;
    const uint8_t* const bytes = LockWhole(*buffer, d3d9::D3DLOCK_READONLY);
    if (!bytes)
        return false;
    std::memcpy(out, bytes, size);
    UnlockWhole(*buffer);
    return true;
}

void GFXPlatformContext::ReleaseBuffer(GFXPlatformBuffer* buffer) {
    if (!buffer)
        return;
    // The buffer leaves the list before its memory is freed, so nobody walking the list under the
    // lock can meet a deleted entry. The lock is dropped again before the device objects are
    // released.
    if (buffer->mUsageFlags & d3d9::D3DUSAGE_DYNAMIC) {
        Win32::ScopedLock lock(mLock);
        mDynamicBuffers.Remove(buffer);
    }
    ReleaseOrphanBuffer(buffer);
}

void GFXPlatformContext::ReleaseOrphanBuffer(GFXPlatformBuffer* buffer) {
    if (!buffer)
        return;
    // The context's list of dynamic buffers went with it.
    ReleaseDeviceBuffer(*buffer);
    if (buffer->mpMemory)
        EngineHeap::Free(buffer->mpMemory);
    delete buffer;
}

// ---- Vertex states ----------------------------------------------------------

GFXPlatformVertexState* GFXPlatformContext::CreateVertexState(const GFXPlatformVertexStateDesc& desc) {
    GFXPlatformVertexState* const state = new GFXPlatformVertexState;
    const uint32_t attributeCount = std::min<uint32_t>(desc.mAttributeCount, kGFXMaxAttributes);
    // Maps the caller's buffer slots to device streams, with -1 for a slot not used so far.
    int32_t streamOf[kGFXMaxStreams];
    std::fill(std::begin(streamOf), std::end(streamOf), -1);
    uint32_t streamCount = 0;
    // Streams are numbered without gaps in order of first use: attributes in buffers 3, 0 and 3
    // get streams 0, 1 and 0. A slot out of range yields -1, and its attribute is skipped.
    const auto useBuffer = [&](int32_t bufferIndex) {
        if (bufferIndex < 0 || bufferIndex >= kGFXMaxStreams)
            return -1;
        if (streamOf[bufferIndex] < 0)
            streamOf[bufferIndex] = int32_t(streamCount++);
        return streamOf[bufferIndex];
    };

    // Reserves stream 0 for per-vertex data before the main loop hands out numbers. If a
    // per-instance attribute in buffer 0 is listed ahead of a per-vertex one in buffer 1, buffer 1
    // still becomes stream 0 and buffer 0 stream 1. With several per-vertex buffers the last one
    // listed gets the place.
    if (desc.mInstanceDataCount != 0 && attributeCount != 0) {
        int32_t perVertexBuffer = -1;
        for (uint32_t i = 0; i < attributeCount; ++i)
            if (IsAttributeEnabled(desc.mAttributes[i], desc.mVertexInputMask) && desc.mAttributes[i].mPerInstance == 0)
                perVertexBuffer = desc.mAttributes[i].mBufferIndex;
        if (perVertexBuffer >= 0)
            useBuffer(perVertexBuffer);
        state->mbInstanced = true;
    }

    std::vector<d3d9::D3DVERTEXELEMENT9> elements;
    for (uint32_t i = 0; i < attributeCount; ++i) {
        const GFXPlatformAttributeParams& attribute = desc.mAttributes[i];
        // Inputs the vertex shader does not read are left out before useBuffer is called, so a
        // buffer that holds nothing else takes up no stream.
        if (!IsAttributeEnabled(attribute, desc.mVertexInputMask))
            continue;
        const int32_t stream = useBuffer(attribute.mBufferIndex);
        if (stream < 0)
            continue;
        const int32_t declType = GetAttributeFormatInfo(attribute.mFormat).mDeclType;
        d3d9::D3DVERTEXELEMENT9 element;
        element.Stream = uint16_t(stream);
        element.Offset = uint16_t(attribute.mBufferOffset);
        element.Type = declType == kNoDeclType ? kUndeclarableType : uint8_t(declType);
        element.Method = d3d9::D3DDECLMETHOD_DEFAULT;
        element.Usage = GetAttributeKindInfo(attribute.mAttribute).mDeclUsage;
        element.UsageIndex = uint8_t(attribute.mAttributeIndex);
        elements.push_back(element);
    }
    // Sorting brings the same layout listed in a different order to the same bytes, which both the
    // checksum and SameElements need in order to find a shared declaration. Elements with equal
    // stream and offset keep the caller's order.
    std::stable_sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) {
        return a.Stream != b.Stream ? a.Stream < b.Stream : a.Offset < b.Offset;
    });
    // The element is eight bytes without padding, so hashing and comparing raw memory sees only
    // values that were set. The end marker is not part of the checksum.
    state->mCrc = Crc32(0, elements.data(), elements.size() * sizeof(d3d9::D3DVERTEXELEMENT9));

    // Different layouts may share a checksum, so it only narrows the search and the elements
    // themselves are compared. A match gains one user in place of a new device object.
    const auto [first, last] = mDeclarations.equal_range(state->mCrc);
    for (auto it = first; it != last && !state->mpDeclaration; ++it) {
        if (SameElements(*it->second.mpDeclaration, elements)) {
            state->mpDeclaration = it->second.mpDeclaration;
            ++it->second.mUsers;
        }
    }
    if (!state->mpDeclaration) {
        std::vector<d3d9::D3DVERTEXELEMENT9> terminated = elements;
        terminated.push_back(d3d9::D3DDECL_END);
        // A new cache entry starts with one user, this state. If the device refuses the layout,
        // nothing is cached and the state is still returned.
        if (mpDevice->CreateVertexDeclaration(terminated.data(), &state->mpDeclaration) == d3d9::D3D_OK)
            mDeclarations.emplace(state->mCrc, DeclarationEntry{state->mpDeclaration, 1});
    }

    // An index format of -1 marks a layout drawn without indices, so a buffer left in the
    // description is ignored.
    if (desc.mIndexFormat != -1)
        state->mpIndexBuffer = desc.mpIndexBuffer;
    // Moves buffers and strides from the caller's slots to the stream numbers written into the
    // elements. The two must agree, or the device would fetch attributes from the wrong buffer.
    for (int32_t bufferIndex = 0; bufferIndex < kGFXMaxStreams; ++bufferIndex) {
        if (streamOf[bufferIndex] < 0)
            continue;
        state->mpStreams[streamOf[bufferIndex]] = desc.mpVertexBuffers[bufferIndex];
        state->mStrides[streamOf[bufferIndex]] = desc.mStrides[bufferIndex];
    }
    state->mStreamCount = streamCount;
    return state;
}

void GFXPlatformContext::ReleaseVertexState(GFXPlatformVertexState* state) {
    if (!state)
        return;
    if (d3d9::IDirect3DVertexDeclaration9* const declaration = state->mpDeclaration) {
        const auto [first, last] = mDeclarations.equal_range(state->mCrc);
        for (auto it = first; it != last; ++it) {
            // Entries with the same checksum are told apart by their declaration pointer. The last
            // user removes the entry and releases the device object; the loop then ends at once,
            // because erasing has made the iterator invalid.
            if (it->second.mpDeclaration == declaration) {
                if (--it->second.mUsers == 0) {
                    mDeclarations.erase(it);
                    declaration->Release();
                }
                break;
            }
        }
    }
    // Without this the context would go on holding a pointer to a deleted state.
    if (mpBoundVertexState == state)
        mpBoundVertexState = nullptr;
    delete state;
}

// The kind stored in the object decides the cast, so it must match the real type. Each branch uses
// the specific release, which also undoes list entries, cache counts and device references;
// unknown kinds are left untouched.
void GFXPlatformContext::ReleaseObject(GFXPlatformObject* object) {
    if (!object)
        return;
    switch (object->mKind) {
    case eGFXObject_Shader: ReleaseShader(static_cast<GFXPlatformShader*>(object)); break;
    case eGFXObject_Program: ReleaseProgram(static_cast<GFXPlatformProgram*>(object)); break;
    case eGFXObject_Buffer: ReleaseBuffer(static_cast<GFXPlatformBuffer*>(object)); break;
    case eGFXObject_VertexState: ReleaseVertexState(static_cast<GFXPlatformVertexState*>(object)); break;
    default: break;
    }
}

// Counts a running creation job, and each call needs a matching EndCreationJob to bring the count
// back. The result is -1 every time and does not identify the job.
int32_t GFXPlatformContext::BeginCreationJob() {
    mCreationJobs.fetch_add(1, std::memory_order_acq_rel);
    return -1;
}

void GFXPlatformContext::EndCreationJob() {
    mCreationJobs.fetch_sub(1, std::memory_order_acq_rel);
}
