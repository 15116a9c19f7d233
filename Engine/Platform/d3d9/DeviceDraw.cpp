// The device's shader, geometry and draw calls.

#include "Platform/d3d9/Device.h"

#include "Platform/d3d9/DeviceShared.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

namespace {

// Vertices or indices a draw of `count` primitives reads; 0 for an unknown type.
uint64_t ElementsForPrimitives(D3DPRIMITIVETYPE type, uint32_t count)
{
    // Widened to 64 bits before multiplying, so a huge count cannot wrap to a small result and
    // pass the size checks: 1,500,000,000 triangles need 4,500,000,000 elements, more than 32 bits
    // hold.
    const uint64_t n = count;
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    // The first line takes two vertices and each further one adds a single vertex, so 5 lines read
    // 6. A count of zero gives 1 here, not 0, which is why SubmitDraw tests the primitive count
    // separately.
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    // Strips and fans share the formula: three vertices for the first triangle, one for each after
    // it, so 4 triangles read 6.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

// The flag bits of a stream frequency setting; the bits outside this mask hold the number that
// goes with them.
constexpr uint32_t kFrequencyFlags = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;

// Copies whole registers of four floats, all or none: a range that runs past the end is refused,
// not clipped.
HRESULT SetConstants(float (*registers)[4], uint32_t registerCount, uint32_t start, const float* data,
                     uint32_t count)
{
    // The sum is taken in 64 bits because a start of 0xFFFFFFFF plus a count of 1 would wrap to 0
    // in 32 bits and pass. A null pointer is refused even when the count is zero.
    if (!data || static_cast<uint64_t>(start) + count > registerCount)
        return D3DERR_INVALIDCALL;
    std::memcpy(registers[start], data, sizeof(float) * 4 * count);
    return D3D_OK;
}

HRESULT GetConstants(const float (*registers)[4], uint32_t registerCount, uint32_t start, float* data,
                     uint32_t count)
{
    if (!data || static_cast<uint64_t>(start) + count > registerCount)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, registers[start], sizeof(float) * 4 * count);
    return D3D_OK;
}

// Hands out a bound object with a reference added for the caller, who must release it. Callers
// hold the device lock, so the object cannot be rebound and released between the read and the
// AddRef.
template <typename T>
HRESULT GetBound(T* bound, T** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = bound;
    // With nothing bound the caller gets null and the call still succeeds.
    if (bound)
        bound->AddRef();
    return D3D_OK;
}

// The draw reads only what the buffers hold: every stream the declaration
// names is bound and unlocked, and its last vertex (or instance) ends inside
// the buffer; the indices do too.
bool DrawFitsBuffers(const DeviceState& state, const DrawCall& draw)
{
    const IDirect3DVertexDeclaration9* const declaration = state.mpDeclaration;
    if (!declaration)
        return false;
    const uint64_t readCount = ElementsForPrimitives(draw.mType, draw.mPrimitiveCount);
    // For an unindexed draw the start and the element count are the vertex range itself; the
    // indexed branch below replaces both.
    uint64_t firstVertex = draw.mStart;
    uint64_t vertexCount = readCount;
    if (draw.mbIndexed) {
        const IDirect3DIndexBuffer9* const indices = state.mpIndices;
        if (!indices || indices->IsLocked() || indices->IsReleased())
            return false;
        const uint64_t indexBytes = indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
        // For an indexed draw mStart counts indices, not vertices. Two listed triangles from index
        // 6 with 16-bit indices need (6 + 6) * 2 = 24 bytes.
        if ((static_cast<uint64_t>(draw.mStart) + readCount) * indexBytes > indices->Size())
            return false;
        // Signed, because the base vertex may be negative: base -10 with minimum 12 starts at
        // vertex 2, while minimum 4 would start at -6 and is refused. The range comes from the
        // call's arguments; the indices themselves are not read.
        const int64_t first = static_cast<int64_t>(draw.mBaseVertex) + draw.mMinVertex;
        if (first < 0 || draw.mVertexCount == 0)
            return false;
        firstVertex = static_cast<uint64_t>(first);
        vertexCount = draw.mVertexCount;
    }
    // Stream 0 carries the instance count when its indexed-data flag is set: the flag combined
    // with 100 means 100 instances. Without the flag the draw counts as one instance.
    const uint32_t zeroFrequency = state.mStreams[0].mFrequency;
    const uint64_t instances =
        (zeroFrequency & D3DSTREAMSOURCE_INDEXEDDATA) ? (zeroFrequency & ~kFrequencyFlags) : 1;
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        // Finds the furthest byte any element reaches within one vertex: 12 bytes at offset 0 and
        // 4 bytes at offset 12 give 16. Zero means the declaration does not use the stream, which
        // may then stay unbound.
        uint64_t elementEnd = 0;
        for (const D3DVERTEXELEMENT9& element : declaration->Elements())
            if (element.Stream == stream)
                elementEnd = std::max<uint64_t>(elementEnd, element.Offset + DeclTypeBytes(element.Type));
        if (elementEnd == 0)
            continue;
        const StreamBinding& binding = state.mStreams[stream];
        if (!binding.mpBuffer || binding.mpBuffer->IsLocked() || binding.mpBuffer->IsReleased())
            return false;
        // Per-instance data is stepped by instance, so its range starts at 0 whatever the first
        // vertex is.
        const bool perInstance = (binding.mFrequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
        const uint64_t first = perInstance ? 0 : firstVertex;
        const uint64_t count = perInstance ? instances : vertexCount;
        // The last vertex needs only its elements, not a full stride. With offset 0, stride 32,
        // first vertex 10, count 4 and elements ending at 24, the end is 13 * 32 + 24 = 440. A
        // count of zero can wrap this sum, so the next line tests the count before it looks at the
        // end.
        const uint64_t end = binding.mOffset + (first + count - 1) * binding.mStride + elementEnd;
        if (count == 0 || end > binding.mpBuffer->Size())
            return false;
    }
    return true;
}

} // namespace

// The common path of the shader, declaration and index setters. Null clears the slot; a released
// object is refused and the previous binding stays. Either way the call is logged with its result.
template <class Object>
HRESULT IDirect3DDevice9::BindObject(DeviceCallKind kind, Object*& slot, Object* object)
{
    // Held across the check, the rebind and the log, so the log keeps the order in which the state
    // changed.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    call.mpObject = object;
    if (object && object->IsReleased())
        call.mResult = D3DERR_INVALIDCALL;
    else
        Rebind(slot, object);
    Log(call);
    return call.mResult;
}

// --- Shaders ---

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    return BindObject(DeviceCallKind::SetVertexShader, mState.mpVertexShader, shader);
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetBound(mState.mpVertexShader, shader);
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    return BindObject(DeviceCallKind::SetPixelShader, mState.mpPixelShader, shader);
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetBound(mState.mpPixelShader, shader);
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t startRegister, const float* data, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Refused calls are logged too, with the start register and count as the caller passed them.
    DeviceCall call{DeviceCallKind::SetVertexShaderConstantF};
    call.mIndex = startRegister;
    call.mValue = count;
    call.mResult = SetConstants(mState.mVertexConstants, kVertexShaderConstants, startRegister, data, count);
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(uint32_t startRegister, float* data, uint32_t count) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetConstants(mState.mVertexConstants, kVertexShaderConstants, startRegister, data, count);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetPixelShaderConstantF};
    call.mIndex = startRegister;
    call.mValue = count;
    call.mResult = SetConstants(mState.mPixelConstants, kPixelShaderConstants, startRegister, data, count);
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(uint32_t startRegister, float* data, uint32_t count) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetConstants(mState.mPixelConstants, kPixelShaderConstants, startRegister, data, count);
}

// --- Geometry bindings ---

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    return BindObject(DeviceCallKind::SetVertexDeclaration, mState.mpDeclaration, declaration);
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetBound(mState.mpDeclaration, declaration);
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetStreamSource};
    call.mIndex = stream;
    call.mValue = stride;
    call.mWidth = offset;
    call.mpObject = buffer;
    // A null buffer unbinds the stream, and its offset is not checked. An offset equal to the
    // buffer's size is accepted here; a draw that reads from it fails later in DrawFitsBuffers.
    if (stream >= kMaxStreams || (buffer && (buffer->IsReleased() || offset > buffer->Size()))) {
        call.mResult = D3DERR_INVALIDCALL;
    } else {
        StreamBinding& binding = mState.mStreams[stream];
        // Rebind adds the new reference before it drops the old one, so setting the buffer that is
        // already bound cannot take its count to zero. The stream's frequency is left as it was.
        Rebind(binding.mpBuffer, buffer);
        binding.mOffset = offset;
        binding.mStride = stride;
    }
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** buffer, uint32_t* offset,
                                          uint32_t* stride)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (stream >= kMaxStreams || !offset || !stride)
        return D3DERR_INVALIDCALL;
    *offset = mState.mStreams[stream].mOffset;
    *stride = mState.mStreams[stream].mStride;
    return GetBound(mState.mStreams[stream].mpBuffer, buffer);
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetStreamSourceFreq};
    call.mIndex = stream;
    call.mValue = setting;
    const bool bothKinds = (setting & kFrequencyFlags) == kFrequencyFlags;
    // The number outside the flags must not be zero: 1 is accepted, while 0 or a flag alone is
    // refused. An instance count set through here is therefore at least 1 when DrawFitsBuffers
    // reads it.
    if (stream >= kMaxStreams || (setting & ~kFrequencyFlags) == 0 || bothKinds)
        call.mResult = D3DERR_INVALIDCALL;
    else
        mState.mStreams[stream].mFrequency = setting;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(uint32_t stream, uint32_t* setting) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (stream >= kMaxStreams || !setting)
        return D3DERR_INVALIDCALL;
    *setting = mState.mStreams[stream].mFrequency;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    return BindObject(DeviceCallKind::SetIndices, mState.mpIndices, buffer);
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return GetBound(mState.mpIndices, buffer);
}

// --- Draws ---

HRESULT IDirect3DDevice9::SubmitDraw(DeviceCallKind kind, const DrawCall& draw)
{
    // Held through the checks and the observer's callback, so the observer sees the same bindings
    // that were checked.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    call.mIndex = draw.mType;
    call.mValue = draw.mPrimitiveCount;
    call.mpObject = mState.mpDeclaration;
    // The order matters: DrawFitsBuffers relies on a known type and a count above zero, since it
    // subtracts one from the vertex count.
    const bool valid = mState.mbInScene && draw.mPrimitiveCount > 0 &&
                       ElementsForPrimitives(draw.mType, draw.mPrimitiveCount) != 0 && DrawFitsBuffers(mState, draw);
    // On a lost device a valid draw is still logged and not turned into a failure; only the
    // observer is skipped.
    if (!valid)
        call.mResult = D3DERR_INVALIDCALL;
    else if (mpObserver && !mpShared->mbLost.load())
        mpObserver->OnDraw(mState, draw);
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    DrawCall draw;
    draw.mType = type;
    // Here mStart is a vertex number; in the indexed call below it is a position in the index
    // buffer.
    draw.mStart = startVertex;
    draw.mPrimitiveCount = primitiveCount;
    return SubmitDraw(DeviceCallKind::DrawPrimitive, draw);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minVertex,
                                               uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    DrawCall draw;
    draw.mType = type;
    draw.mbIndexed = true;
    // Added to the minimum vertex when the range is checked, so the minimum is relative to this
    // base.
    draw.mBaseVertex = baseVertex;
    draw.mMinVertex = minVertex;
    draw.mVertexCount = vertexCount;
    draw.mStart = startIndex;
    draw.mPrimitiveCount = primitiveCount;
    return SubmitDraw(DeviceCallKind::DrawIndexedPrimitive, draw);
}

} // namespace d3d9
