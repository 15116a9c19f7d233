// The device's Create* calls and its surface copies.

#include "Platform/d3d9/Device.h"

#include "Platform/d3d9/DeviceShared.h"
#include "Platform/d3d9/Direct3D.h"

#include <cstring>
#include <set>

namespace d3d9 {

namespace {

// Compares format, width and height only; pool and usage are left to the callers, which each
// demand a different pair of pools.
bool SameLayout(const IDirect3DSurface9& a, const IDirect3DSurface9& b)
{
    return a.Desc().Format == b.Desc().Format && a.Desc().Width == b.Desc().Width &&
           a.Desc().Height == b.Desc().Height;
}

// Copies as many bytes as the source holds, so both callers check SameLayout first: a smaller
// destination would be overrun. The two surfaces must be distinct, which the callers' pool checks
// ensure, since one side must be in system memory and the other in the default pool.
void CopyBytes(IDirect3DSurface9& destination, const IDirect3DSurface9& source)
{
    std::memcpy(destination.Bits(), source.Bits(), source.ByteSize());
}

// Counts the levels from the given size down to 1 x 1, halving with rounding down. 64 x 16 gives
// 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, so 7; 5 x 3 gives 5x3, 2x1 and 1x1, so 3.
uint32_t FullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        // The shorter side stays at 1 while the longer one goes on halving; without the clamp it
        // would drop to 0.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

} // namespace

// Reads the caller's pointer at the moment of logging, so a Create call has to store or clear its
// result before it finishes. A null out pointer is allowed and logs no object. The result is
// passed through, which lets callers log and return in one statement.
template <class Object>
HRESULT IDirect3DDevice9::LogMade(DeviceCall& call, Object* const* out, HRESULT result)
{
    call.mResult = result;
    call.mpObject = out ? *out : nullptr;
    Log(call);
    return result;
}

// Copies from system memory to the default pool, the opposite direction to GetRenderTargetData.
// Accepted and refused calls are both logged, with the destination as the object and the size and
// format fields left at their defaults.
HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* destinationPoint)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::UpdateSurface, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT};
    call.mpObject = destination;
    // A null destination point counts as (0, 0).
    const bool atOrigin = !destinationPoint || (destinationPoint->x == 0 && destinationPoint->y == 0);
    // The null checks have to come first: SameLayout takes references, and the later terms read
    // both descriptions.
    const bool valid = source && destination && SameLayout(*source, *destination) &&
                       source->Desc().Pool == D3DPOOL_SYSTEMMEM && destination->Desc().Pool == D3DPOOL_DEFAULT &&
                       IsWholeRect(sourceRect, source->Desc()) && atOrigin;
    if (valid)
        CopyBytes(*destination, *source);
    else
        call.mResult = D3DERR_INVALIDCALL;
    Log(call);
    return call.mResult;
}

// Reads a render target back into a system-memory surface of the same size and format. The log
// names the render target, the source of the copy, whereas UpdateSurface logs its destination.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::GetRenderTargetData, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT};
    call.mpObject = renderTarget;
    // Being in the default pool is not enough for the source: it must also carry the render-target
    // usage, so a default-pool surface made for another use is refused.
    const bool valid = renderTarget && destination && SameLayout(*renderTarget, *destination) &&
                       renderTarget->Desc().Pool == D3DPOOL_DEFAULT &&
                       (renderTarget->Desc().Usage & D3DUSAGE_RENDERTARGET) &&
                       destination->Desc().Pool == D3DPOOL_SYSTEMMEM;
    if (valid)
        CopyBytes(*destination, *renderTarget);
    else
        call.mResult = D3DERR_INVALIDCALL;
    Log(call);
    return call.mResult;
}

// The pool decides what the surface can do in the copies above: one in system memory can be the
// source of UpdateSurface or the destination of GetRenderTargetData, one in the default pool the
// destination of UpdateSurface. The managed pool is refused.
HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** surface, void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateOffscreenPlainSurface, width, height, format, pool};
    // Captures by reference, so it logs the call's fields and the caller's pointer as they stand
    // when it runs, not as they are here.
    const auto finish = [&](HRESULT result) { return LogMade(call, surface, result); };
    if (!surface || sharedHandle || pool == D3DPOOL_MANAGED)
        return finish(D3DERR_INVALIDCALL);
    *surface = nullptr;
    // Asked only after the arguments have passed, so a call refused for its arguments never
    // reaches CheckCreate. The other Create calls keep the same order.
    if (const HRESULT failure = CheckCreate(CreateCall::OffscreenPlainSurface); failure != D3D_OK)
        return finish(failure);
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    *surface = IDirect3DSurface9::Create(desc);
    // A description that Create turns down comes back as null and is reported as an invalid call.
    if (!*surface)
        return finish(D3DERR_INVALIDCALL);
    (*surface)->AttachToDevice(mpShared, pool == D3DPOOL_DEFAULT);
    return finish(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, uint32_t multiSampleQuality,
                                             BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle)
{
    DeviceCall call{DeviceCallKind::CreateRenderTarget, width, height, format, D3DPOOL_DEFAULT};
    // Whether the target is lockable goes into the log only; the surface is made the same way for
    // either value.
    call.mValue = static_cast<uint32_t>(lockable);
    return CreateTargetSurface(call, CreateCall::RenderTarget, D3DUSAGE_RENDERTARGET, multiSample,
                               multiSampleQuality, surface, sharedHandle);
}

// The discard flag is neither used nor logged. The lock is taken in CreateTargetSurface, as for
// CreateRenderTarget.
HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, uint32_t multiSampleQuality,
                                                    BOOL, IDirect3DSurface9** surface, void* sharedHandle)
{
    const DeviceCall call{DeviceCallKind::CreateDepthStencilSurface, width, height, format, D3DPOOL_DEFAULT};
    return CreateTargetSurface(call, CreateCall::DepthStencilSurface, D3DUSAGE_DEPTHSTENCIL, multiSample,
                               multiSampleQuality, surface, sharedHandle);
}

// Takes the call by value and reads the size and format back from it, so the two callers must fill
// those fields before handing it over. No multisampling is accepted.
HRESULT IDirect3DDevice9::CreateTargetSurface(DeviceCall call, CreateCall create, uint32_t usage,
                                              D3DMULTISAMPLE_TYPE multiSample, uint32_t multiSampleQuality,
                                              IDirect3DSurface9** surface, void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const auto finish = [&](HRESULT result) { return LogMade(call, surface, result); };
    if (!surface || sharedHandle || multiSample != D3DMULTISAMPLE_NONE || multiSampleQuality != 0)
        return finish(D3DERR_INVALIDCALL);
    *surface = nullptr;
    const D3DFORMAT format = call.mFormat;
    // A depth surface needs a depth format as well as the profile's support: asking for one in
    // X8R8G8B8 stops at the first test. For a render target only the profile decides.
    if ((usage == D3DUSAGE_DEPTHSTENCIL && !IsDepthFormat(format)) ||
        !CurrentProfile().Supports(format, D3DRTYPE_SURFACE, usage))
        return finish(D3DERR_INVALIDCALL);
    if (const HRESULT failure = CheckCreate(create); failure != D3D_OK)
        return finish(failure);
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = call.mWidth;
    desc.Height = call.mHeight;
    *surface = IDirect3DSurface9::Create(desc);
    if (!*surface)
        return finish(D3DERR_INVALIDCALL);
    (*surface)->AttachToDevice(mpShared, true);
    return finish(D3D_OK);
}

// Works on a texture object the caller has already made, because the object's type tells flat from
// cube and the levels are built inside it. On failure the object is left to the caller to release;
// it is attached to the device only once everything has succeeded.
HRESULT IDirect3DDevice9::MakeTexture(CreateCall create, uint32_t width, uint32_t height, uint32_t levels,
                                      uint32_t usage, D3DFORMAT format, D3DPOOL pool, IDirect3DBaseTexture9* made)
{
    // Keeps only the two target bits, so that other usage bits, such as dynamic, do not disturb
    // the comparisons below.
    const uint32_t targetUsage = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    const D3DRESOURCETYPE type = made->GetType();
    // A level count of 0 passes the chain test and is resolved further down; for 64 x 64 anything
    // up to 7 is accepted and 8 is refused. A texture may be a render target or a depth surface
    // but not both, and either one needs the default pool. Dynamic textures cannot be managed. The
    // profile is asked about D3DRTYPE_TEXTURE for cube textures too.
    const bool valid = IsSurfaceSizeSupported(format, width, height) &&
                       levels <= FullChainLevels(width, height) &&
                       targetUsage != (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL) &&
                       (targetUsage == 0 || pool == D3DPOOL_DEFAULT) &&
                       !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) &&
                       !(mbExtended && pool == D3DPOOL_MANAGED) &&
                       (targetUsage != D3DUSAGE_DEPTHSTENCIL || (IsDepthFormat(format) && type == D3DRTYPE_TEXTURE)) &&
                       (targetUsage == 0 || CurrentProfile().Supports(format, D3DRTYPE_TEXTURE, targetUsage));
    if (!valid)
        return D3DERR_INVALIDCALL;
    if (const HRESULT failure = CheckCreate(create); failure != D3D_OK)
        return failure;
    // A failure here is reported as out of memory, unlike the invalid call returned for a bad
    // description.
    if (!made->MakeLevels(width, height, levels == 0 ? FullChainLevels(width, height) : levels))
        return E_OUTOFMEMORY;
    made->AttachToDevice(mpShared, pool == D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                        void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateTexture, width, height, format, pool};
    // Logged as asked: a request for 0 levels stays 0 in the log, although the whole chain is
    // made.
    call.mIndex = levels;
    call.mValue = usage;
    const auto finish = [&](HRESULT result) { return LogMade(call, texture, result); };
    if (!texture || sharedHandle)
        return finish(D3DERR_INVALIDCALL);
    *texture = new IDirect3DTexture9(format, usage, pool);
    const HRESULT result = MakeTexture(CreateCall::Texture, width, height, levels, usage, format, pool, *texture);
    // The pointer is cleared before the call is logged, so neither the log nor the caller keeps
    // the released texture.
    if (result != D3D_OK) {
        (*texture)->Release();
        *texture = nullptr;
    }
    return finish(result);
}

// Shares MakeTexture with CreateTexture, passing the edge as both width and height; the type of
// the object made here is what rules out depth usage.
HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9** texture, void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateCubeTexture, edge, edge, format, pool};
    call.mIndex = levels;
    call.mValue = usage;
    const auto finish = [&](HRESULT result) { return LogMade(call, texture, result); };
    if (!texture || sharedHandle)
        return finish(D3DERR_INVALIDCALL);
    *texture = new IDirect3DCubeTexture9(format, usage, pool);
    const HRESULT result = MakeTexture(CreateCall::CubeTexture, edge, edge, levels, usage, format, pool, *texture);
    if (result != D3D_OK) {
        (*texture)->Release();
        *texture = nullptr;
    }
    return finish(result);
}

template <class Shader>
HRESULT IDirect3DDevice9::CreateShader(DeviceCallKind kind, CreateCall create, const uint32_t* function,
                                       uint32_t byteSize, Shader** shader)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    // The bytecode's size in bytes goes into the log's width field.
    call.mWidth = byteSize;
    const auto finish = [&](HRESULT result) { return LogMade(call, shader, result); };
    if (!shader)
        return finish(D3DERR_INVALIDCALL);
    *shader = nullptr;
    // Bytecode is a run of 32-bit words, so a size that is not a multiple of 4 is refused: 12
    // bytes pass as three words, 10 do not.
    if (!function || byteSize == 0 || byteSize % 4 != 0)
        return finish(D3DERR_INVALIDCALL);
    if (const HRESULT failure = CheckCreate(create); failure != D3D_OK)
        return finish(failure);
    *shader = new Shader(function, byteSize);
    (*shader)->AttachToDevice(mpShared, false);
    return finish(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateVertexShader(const uint32_t* function, uint32_t byteSize,
                                             IDirect3DVertexShader9** shader)
{
    // The shader class is deduced from the type of the out pointer; the two enum values have to be
    // chosen to match it, as nothing checks that they agree.
    return CreateShader(DeviceCallKind::CreateVertexShader, CreateCall::VertexShader, function, byteSize, shader);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const uint32_t* function, uint32_t byteSize,
                                            IDirect3DPixelShader9** shader)
{
    return CreateShader(DeviceCallKind::CreatePixelShader, CreateCall::PixelShader, function, byteSize, shader);
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The length takes the width field and the height stays 0. The fvf is handed to the buffer but
    // not logged.
    DeviceCall call{DeviceCallKind::CreateVertexBuffer, length, 0, D3DFMT_UNKNOWN, pool};
    call.mValue = usage;
    const auto finish = [&](HRESULT result) { return LogMade(call, buffer, result); };
    if (!buffer || sharedHandle)
        return finish(D3DERR_INVALIDCALL);
    *buffer = nullptr;
    // Empty buffers, dynamic buffers in the managed pool and target usages are refused.
    if (length == 0 || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return finish(D3DERR_INVALIDCALL);
    if (const HRESULT failure = CheckCreate(CreateCall::VertexBuffer); failure != D3D_OK)
        return finish(failure);
    *buffer = new IDirect3DVertexBuffer9(length, usage, fvf, pool);
    (*buffer)->AttachToDevice(mpShared, pool == D3DPOOL_DEFAULT);
    return finish(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateIndexBuffer, length, 0, format, pool};
    call.mValue = usage;
    const auto finish = [&](HRESULT result) { return LogMade(call, buffer, result); };
    if (!buffer || sharedHandle)
        return finish(D3DERR_INVALIDCALL);
    *buffer = nullptr;
    // The same rules as for vertex buffers, and the format must be one of the two index formats.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return finish(D3DERR_INVALIDCALL);
    if (const HRESULT failure = CheckCreate(CreateCall::IndexBuffer); failure != D3D_OK)
        return finish(failure);
    *buffer = new IDirect3DIndexBuffer9(length, usage, format, pool);
    (*buffer)->AttachToDevice(mpShared, pool == D3DPOOL_DEFAULT);
    return finish(D3D_OK);
}

// Checks the elements one at a time while copying them, so the first bad element ends the call
// before any object is made. The declaration owns the copy, and the caller's array is not needed
// afterwards.
HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateVertexDeclaration};
    const auto finish = [&](HRESULT result) { return LogMade(call, declaration, result); };
    if (!declaration || !elements)
        return finish(D3DERR_INVALIDCALL);
    *declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> read;
    // Usage and usage index pairs seen so far, across all streams: a second texture coordinate 0
    // is refused even if it comes from another stream.
    std::set<std::pair<uint8_t, uint8_t>> usages;
    // Only the stream number marks the end, so the array must contain an end marker unless an
    // earlier element is refused. The marker itself is not copied, and an array holding nothing
    // else gives an empty declaration.
    for (const D3DVERTEXELEMENT9* element = elements; element->Stream != D3DDECL_END.Stream; ++element) {
        // Tested before the element is taken, so exactly kMaxDeclarationElements followed by the
        // end marker still pass.
        if (read.size() == kMaxDeclarationElements)
            return finish(D3DERR_INVALIDCALL);
        // 0 bytes stands for an unknown type, which is refused just below.
        const uint32_t bytes = DeclTypeBytes(element->Type);
        if (bytes == 0 || element->Stream >= kMaxStreams || element->Usage > D3DDECLUSAGE_POSITIONT ||
            element->Method != D3DDECLMETHOD_DEFAULT || !usages.insert({element->Usage, element->UsageIndex}).second)
            return finish(D3DERR_INVALIDCALL);
        for (const D3DVERTEXELEMENT9& other : read) {
            // Two byte ranges overlap when each starts before the other ends. After a 12-byte
            // element at offset 0, one at offset 12 fits, since 12 < 12 is false, while one at
            // offset 8 overlaps. Elements in different streams never do.
            const bool overlap = other.Stream == element->Stream &&
                                 element->Offset < other.Offset + DeclTypeBytes(other.Type) &&
                                 other.Offset < element->Offset + bytes;
            if (overlap)
                return finish(D3DERR_INVALIDCALL);
        }
        read.push_back(*element);
    }
    // Set only after the whole array has passed, so a declaration refused in the loop is logged
    // with a count of 0.
    call.mIndex = static_cast<uint32_t>(read.size());
    if (const HRESULT failure = CheckCreate(CreateCall::VertexDeclaration); failure != D3D_OK)
        return finish(failure);
    *declaration = new IDirect3DVertexDeclaration9(std::move(read));
    (*declaration)->AttachToDevice(mpShared, false);
    return finish(D3D_OK);
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::CreateQuery};
    call.mIndex = type;
    const auto finish = [&](HRESULT result) { return LogMade(call, query, result); };
    // Tested before the null check, so that a call without a query pointer still learns that a
    // type is not available.
    if (type != D3DQUERYTYPE_EVENT)
        return finish(D3DERR_NOTAVAILABLE);
    // The caller is only asking whether the type exists: this succeeds without consulting
    // CheckCreate and is logged with no object.
    if (!query)
        return finish(D3D_OK);
    *query = nullptr;
    if (const HRESULT failure = CheckCreate(CreateCall::Query); failure != D3D_OK)
        return finish(failure);
    *query = new IDirect3DQuery9(type);
    (*query)->AttachToDevice(mpShared, true);
    return finish(D3D_OK);
}

} // namespace d3d9
