/*
 * Keeps a Direct3D 9 device in ordinary memory: bindings, states and constants live in one
 * DeviceState, and Clear writes surface pixels on the CPU. The setters take the recursive device
 * lock, fill a DeviceCall, validate, change mState and log the outcome, so a refused call is
 * recorded with its error. Loss and failing resets are driven by atomics in DeviceShared, which
 * LoseDevice and FailResets set and TestCooperativeLevel and ResetDevice use up. ApplyParameters
 * creates the back buffer and depth surface and must run before SetDefaultState, which binds them
 * and sizes the viewport from the parameters.
 */
#include "Platform/d3d9/Device.h"

#include "Platform/d3d9/DeviceShared.h"
#include "Platform/d3d9/Direct3D.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace d3d9 {

namespace {

// The log keeps at most this many calls; the oldest half goes when full.
constexpr size_t kCallLogLimit = 1u << 16;
// The virtual display's refresh rate when the device names none.
constexpr uint32_t kDefaultRefreshRate = 60;

// Render states are 32-bit words, so float states are stored by their bit pattern: 1.0f becomes
// 0x3F800000.
uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Used by the constructor that is given no parameters. The depth format includes stencil, so such
// a device can clear colour, depth and stencil from the start.
D3DPRESENT_PARAMETERS HeadlessParameters()
{
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 64;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    return parameters;
}

// The returned surface carries a reference that the caller owns. The result can be null, which
// ApplyParameters turns into an error.
IDirect3DSurface9* MakeImplicitSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t usage)
{
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = width;
    desc.Height = height;
    return IDirect3DSurface9::Create(desc);
}

// Counts bindings, not surfaces: one that is bound to two target slots counts twice, to match a
// reference held for each slot.
uint32_t BindingsOf(const DeviceState& state, const IDirect3DSurface9* surface)
{
    uint32_t count = state.mpDepthStencil == surface ? 1 : 0;
    for (const IDirect3DSurface9* target : state.mpRenderTargets)
        count += target == surface ? 1 : 0;
    return count;
}

// The caller still holds the surface beyond the device's own reference and
// its bindings.
bool HeldOutside(const DeviceState& state, const IDirect3DSurface9* surface)
{
    // Example: a back buffer bound as target 0 has one reference from the device and one from the
    // binding, so 2 is the normal count. A third means that a pointer, for instance one from
    // GetBackBuffer, has not been released yet.
    return surface && surface->RefCount() > 1 + BindingsOf(state, surface);
}

// A half-open rectangle: right and bottom are the first coordinates outside it. The 64-bit members
// hold negative rectangle edges as well as sums of two 32-bit viewport values without wrapping.
struct Area {
    int64_t mLeft, mTop, mRight, mBottom;
    bool IsEmpty() const { return mLeft >= mRight || mTop >= mBottom; }
    Area Intersect(const Area& other) const
    {
        // Disjoint areas give crossed edges, not a special value: 0 to 10 and 20 to 30 intersect
        // to left 20, right 10. IsEmpty catches this, so it must be asked before a width is
        // computed from the result.
        return {std::max(mLeft, other.mLeft), std::max(mTop, other.mTop), std::min(mRight, other.mRight),
                std::min(mBottom, other.mBottom)};
    }
};

// Every 32-bit pixel of the area, which lies inside the surface, set to
// the word: its first row is filled and copied to the others.
void FillWords(IDirect3DSurface9& surface, const Area& area, uint32_t word)
{
    // The area must not be empty, since a negative width would turn into a huge unsigned byte
    // count. The callers return early on empty areas.
    const size_t rowBytes = 4 * static_cast<size_t>(area.mRight - area.mLeft);
    const auto rowAt = [&](int64_t y) {
        return surface.Bits() + static_cast<size_t>(y) * surface.Pitch() + 4 * static_cast<size_t>(area.mLeft);
    };
    // Rows are addressed through the pitch, which can exceed the bytes of the visible pixels; the
    // padding is left untouched.
    uint8_t* const first = rowAt(area.mTop);
    for (size_t offset = 0; offset < rowBytes; offset += 4)
        std::memcpy(first + offset, &word, sizeof(word));
    for (int64_t y = area.mTop + 1; y < area.mBottom; ++y)
        std::memcpy(rowAt(y), first, rowBytes);
}

// Clips to this surface although Clear has already clipped to the viewport: SetViewport checks the
// viewport against target 0 alone, and other bound targets may be smaller.
void FillColour(IDirect3DSurface9& surface, const Area& area, D3DCOLOR colour)
{
    const Area clipped = area.Intersect({0, 0, surface.Desc().Width, surface.Desc().Height});
    const D3DFORMAT format = surface.Desc().Format;
    // A surface can have a description but no bytes; the fill must stop before it touches Bits.
    if (clipped.IsEmpty() || surface.ByteSize() == 0)
        return;
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // The stored word is the colour itself.
        FillWords(surface, clipped, colour);
        return;
    }
    // Other formats need the colour converted, so WriteColour handles them pixel by pixel.
    for (int64_t y = clipped.mTop; y < clipped.mBottom; ++y)
        for (int64_t x = clipped.mLeft; x < clipped.mRight; ++x)
            WriteColour(surface, static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour);
}

// Clears depth, stencil or both, as the flags say, and leaves the part not named as it was.
// Four-byte depth formats take a fast path that converts the values just once; other formats go
// through WriteDepth and WriteStencil for each pixel.
void FillDepth(IDirect3DSurface9& surface, const Area& area, uint32_t flags, float z, uint8_t stencil)
{
    const Area clipped = area.Intersect({0, 0, surface.Desc().Width, surface.Desc().Height});
    const auto clearPixel = [&](int64_t x, int64_t y) {
        if (flags & D3DCLEAR_ZBUFFER)
            WriteDepth(surface, static_cast<uint32_t>(x), static_cast<uint32_t>(y), z);
        if (flags & D3DCLEAR_STENCIL)
            WriteStencil(surface, static_cast<uint32_t>(x), static_cast<uint32_t>(y), stencil);
    };
    const D3DFORMAT format = surface.Desc().Format;
    if (clipped.IsEmpty() || surface.ByteSize() == 0)
        return;
    if (!IsDepthFormat(format) || FormatUnitBytes(format) != 4) {
        for (int64_t y = clipped.mTop; y < clipped.mBottom; ++y)
            for (int64_t x = clipped.mLeft; x < clipped.mRight; ++x)
                clearPixel(x, y);
        return;
    }
    // Words of depth above an 8-bit stencil: the first pixel is cleared as
    // any other, and every pixel then takes the bits that clear wrote.
    uint32_t written = 0;
    // The mask collects the bits this clear may change: 0xFFFFFF00 for depth alone, 0xFF for
    // stencil alone, and all bits for both. On a format without stencil the low byte stays out of
    // the mask and is preserved.
    if (flags & D3DCLEAR_ZBUFFER)
        written |= 0xFFFFFF00u;
    if ((flags & D3DCLEAR_STENCIL) && DepthFormatHasStencil(format))
        written |= 0xFFu;
    // Lets WriteDepth and WriteStencil do the encoding, so the fast path needs no conversion of
    // its own and agrees with the slow one. The finished word is then read back as the pattern.
    clearPixel(clipped.mLeft, clipped.mTop);
    const auto wordAt = [&](int64_t x, int64_t y) {
        return surface.Bits() + static_cast<size_t>(y) * surface.Pitch() + 4 * static_cast<size_t>(x);
    };
    uint32_t value;
    std::memcpy(&value, wordAt(clipped.mLeft, clipped.mTop), sizeof(value));
    // With all bits replaced nothing of the old words has to be read, so whole rows can be copied.
    if (written == ~0u) {
        FillWords(surface, clipped, value);
        return;
    }
    // Drops the bits of the first pixel that were not cleared; otherwise its old stencil would be
    // merged into its neighbours.
    value &= written;
    for (int64_t y = clipped.mTop; y < clipped.mBottom; ++y) {
        uint8_t* at = wordAt(clipped.mLeft, y);
        for (int64_t x = clipped.mLeft; x < clipped.mRight; ++x, at += 4) {
            uint32_t word;
            std::memcpy(&word, at, sizeof(word));
            // Example for depth alone, with a pattern of 0x80000000: a word 0x123456AB keeps its
            // low byte and becomes 0x800000AB.
            word = (word & ~written) | value;
            std::memcpy(at, &word, sizeof(word));
        }
    }
}

} // namespace

// Maps a sampler number to its index in the texture and sampler state arrays. Pixel samplers keep
// their number, and the four vertex samplers follow directly, so D3DVERTEXTEXTURESAMPLER0 lands on
// slot kPixelSamplerCount. Numbers in the gap or beyond give -1, which callers must test before
// indexing.
int32_t SamplerSlot(uint32_t sampler)
{
    if (sampler < kPixelSamplerCount)
        return static_cast<int32_t>(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int32_t>(kPixelSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// --- Life ---

IDirect3DDevice9::IDirect3DDevice9()
    : DeviceObject(ObjectKind::Device), mpShared(std::make_shared<DeviceShared>()), mMutex(mpShared->mMutex),
      mCaps(AdapterProfile::ShaderModel3().mCaps), mBehaviorFlags(D3DCREATE_HARDWARE_VERTEXPROCESSING)
{
    // The order matters: SetDefaultState binds the surfaces that ApplyParameters creates and takes
    // the viewport size from the parameters stored there.
    ApplyParameters(HeadlessParameters());
    SetDefaultState();
}

// Creates no surfaces and sets no states; ApplyParameters and then SetDefaultState do that. mMutex
// refers to the lock inside DeviceShared, so mpShared has to be declared, and thereby initialised,
// before it.
IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* direct3D, bool bExtended, const D3DCAPS9& caps,
                                   uint32_t behaviorFlags)
    : DeviceObject(ObjectKind::Device), mpShared(std::make_shared<DeviceShared>()), mMutex(mpShared->mMutex),
      mpDirect3D(direct3D),
      mbExtended(bExtended), mbFromFactory(true), mCaps(caps), mBehaviorFlags(behaviorFlags)
{
    // Keeps the parent alive as long as the device; OnFinalRelease gives this reference back. The
    // pointer must not be null here.
    mpDirect3D->AddRef();
}

IDirect3DDevice9Ex::IDirect3DDevice9Ex(IDirect3D9* direct3D, const D3DCAPS9& caps, uint32_t behaviorFlags)
    : IDirect3DDevice9(direct3D, true, caps, behaviorFlags)
{
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    // A device on the stack is never released to zero: give back here.
    if (!IsReleased())
        OnFinalRelease();
}

void IDirect3DDevice9::OnFinalRelease()
{
    // Before the device's lock: profiler events hold the registry's event
    // lock while they take the device's.
    if (mbFromFactory)
        UnregisterDevice(this);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The bindings hold references of their own, apart from the device's references to its two
    // implicit surfaces, so both kinds have to be given back.
    UnbindAll();
    if (mpBackBuffer)
        mpBackBuffer->Release();
    if (mpAutoDepthStencil)
        mpAutoDepthStencil->Release();
    mpBackBuffer = nullptr;
    mpAutoDepthStencil = nullptr;
    // Swapping with an empty vector frees the log's memory, whereas clear would keep the capacity.
    std::vector<DeviceCall>().swap(mCalls);
    if (mpDirect3D)
        mpDirect3D->Release();
    mpDirect3D = nullptr;
}

// Creates both implicit surfaces before it touches a member, so a failure leaves the device as it
// was. On success it overwrites the old pointers without releasing them: a caller that replaces
// surfaces must save them first and release them afterwards, as ResetDevice does.
HRESULT IDirect3DDevice9::ApplyParameters(const D3DPRESENT_PARAMETERS& parameters)
{
    // Works on a copy, so the defaults filled in below end up in mParameters but not in the
    // caller's structure.
    D3DPRESENT_PARAMETERS applied = parameters;
    if (applied.BackBufferFormat == D3DFMT_UNKNOWN)
        applied.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (applied.BackBufferCount == 0)
        applied.BackBufferCount = 1;
    IDirect3DSurface9* const backBuffer = MakeImplicitSurface(applied.BackBufferWidth, applied.BackBufferHeight,
                                                              applied.BackBufferFormat, D3DUSAGE_RENDERTARGET);
    if (!backBuffer)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* depth = nullptr;
    if (applied.EnableAutoDepthStencil) {
        depth = MakeImplicitSurface(applied.BackBufferWidth, applied.BackBufferHeight,
                                    applied.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL);
        if (!depth) {
            // The back buffer is not yet stored in a member, so nothing else would release it.
            backBuffer->Release();
            return D3DERR_INVALIDCALL;
        }
    }
    mpBackBuffer = backBuffer;
    mpAutoDepthStencil = depth;
    mParameters = applied;
    return D3D_OK;
}

// Rebinding each slot to null gives back the reference it held. The device's own references to the
// back buffer and depth surface are not affected.
void IDirect3DDevice9::UnbindAll()
{
    for (IDirect3DSurface9*& target : mState.mpRenderTargets)
        Rebind<IDirect3DSurface9>(target, nullptr);
    Rebind<IDirect3DSurface9>(mState.mpDepthStencil, nullptr);
    for (IDirect3DBaseTexture9*& texture : mState.mpTextures)
        Rebind<IDirect3DBaseTexture9>(texture, nullptr);
    for (StreamBinding& stream : mState.mStreams)
        Rebind<IDirect3DVertexBuffer9>(stream.mpBuffer, nullptr);
    Rebind<IDirect3DIndexBuffer9>(mState.mpIndices, nullptr);
    Rebind<IDirect3DVertexDeclaration9>(mState.mpDeclaration, nullptr);
    Rebind<IDirect3DVertexShader9>(mState.mpVertexShader, nullptr);
    Rebind<IDirect3DPixelShader9>(mState.mpPixelShader, nullptr);
}

// Puts the whole state back to Direct3D's starting values: arrays are zeroed first, then the
// entries whose default is not zero are set. Called after construction and after each reset that
// got as far as replacing the surfaces, whether it worked or not.
void IDirect3DDevice9::SetDefaultState()
{
    UnbindAll();
    DeviceState& s = mState;
    uint32_t* const rs = s.mRenderStates;
    std::fill(rs, rs + D3DRS_COUNT, 0u);
    // Depth testing starts enabled only if the device has its own depth surface.
    rs[D3DRS_ZENABLE] = mpAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (uint32_t* sampler : s.mSamplerStates) {
        std::fill(sampler, sampler + D3DSAMP_COUNT, 0u);
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Clears what is left of each binding besides the buffer. UnbindAll must have run before,
    // since overwriting a bound buffer pointer would lose its reference.
    for (StreamBinding& stream : s.mStreams)
        stream = StreamBinding{};
    for (auto& constants : s.mVertexConstants)
        std::fill(std::begin(constants), std::end(constants), 0.0f);
    for (auto& constants : s.mPixelConstants)
        std::fill(std::begin(constants), std::end(constants), 0.0f);
    // The bindings take their own references, which is why HeldOutside subtracts them.
    Rebind(s.mpRenderTargets[0], mpBackBuffer);
    Rebind(s.mpDepthStencil, mpAutoDepthStencil);
    s.mViewport = D3DVIEWPORT9{0, 0, mParameters.BackBufferWidth, mParameters.BackBufferHeight, 0.0f, 1.0f};
    s.mScissorRect = RECT{0, 0, static_cast<int32_t>(mParameters.BackBufferWidth),
                          static_cast<int32_t>(mParameters.BackBufferHeight)};
    s.mbInScene = false;
}

// --- Log, faults, observer ---

void IDirect3DDevice9::Log(const DeviceCall& call)
{
    // Dropping half at once keeps the costly move of the remaining entries rare. At 65536 calls
    // the oldest 32768 go, and the new call makes 32769. Counts taken from the log therefore cover
    // only the calls still kept.
    if (mCalls.size() >= kCallLogLimit)
        mCalls.erase(mCalls.begin(), mCalls.begin() + kCallLogLimit / 2);
    mCalls.push_back(call);
}

// Stores each distinct name once and logs its position, which EventName turns back into text.
void IDirect3DDevice9::LogProfilerEvent(DeviceCallKind kind, const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    if (name) {
        const auto found = std::find(mEventNames.begin(), mEventNames.end(), name);
        // For a new name the search ends at the end of the list, so this is already the index that
        // the name gets when it is appended below.
        call.mIndex = static_cast<uint32_t>(found - mEventNames.begin());
        if (found == mEventNames.end())
            mEventNames.emplace_back(name);
    }
    Log(call);
}

// Returns a copy made under the lock, since the list may grow on another thread. An unknown index
// gives an empty string.
std::string IDirect3DDevice9::EventName(uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return index < mEventNames.size() ? mEventNames[index] : std::string();
}

uint32_t IDirect3DDevice9::CountCalls(DeviceCallKind kind) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return static_cast<uint32_t>(
        std::count_if(mCalls.begin(), mCalls.end(), [kind](const DeviceCall& call) { return call.mKind == kind; }));
}

// What the index means depends on the kind: a render state number, a sampler, a target slot, the
// flags of a clear or an event name.
uint32_t IDirect3DDevice9::CountCalls(DeviceCallKind kind, uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return static_cast<uint32_t>(std::count_if(mCalls.begin(), mCalls.end(), [kind, index](const DeviceCall& call) {
        return call.mKind == kind && call.mIndex == index;
    }));
}

void IDirect3DDevice9::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The event names stay, so indices handed out earlier remain valid.
    mCalls.clear();
}

int32_t IDirect3DDevice9::DefaultPoolObjectCount() const { return mpShared->mDefaultPoolObjects.load(); }

// The observer is called with the device lock held and is not owned here. Pass null to remove it
// before it is destroyed.
void IDirect3DDevice9::SetDrawObserver(DeviceDrawObserver* observer)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpObserver = observer;
}

Faults& IDirect3DDevice9::GetFaults() { return mpShared->mFaults; }

// With lostPolls at 2, TestCooperativeLevel answers D3DERR_DEVICELOST twice and then
// D3DERR_DEVICENOTRESET until a reset succeeds.
void IDirect3DDevice9::LoseDevice(uint32_t lostPolls)
{
    // The count goes first: a thread that sees the device lost must not still read the previous
    // count.
    mpShared->mLostPolls.store(lostPolls);
    mpShared->mbLost.store(true);
}

bool IDirect3DDevice9::IsLost() const { return mpShared->mbLost.load(); }

void IDirect3DDevice9::FailResets(uint32_t times) { mpShared->mFailedResetsLeft.store(times); }

HRESULT IDirect3DDevice9::CheckCreate(CreateCall call) { return mpShared->TakeCreateFailure(call); }

// --- Identity ---

HRESULT IDirect3DDevice9::QueryInterface(REFIID id, void** object)
{
    if (!object)
        return D3DERR_INVALIDCALL;
    *object = nullptr;
    // The extended interface is offered only by an extended device, because the cast below is
    // valid for no other object.
    if (id == IID_IDirect3DDevice9 || (id == IID_IDirect3DDevice9Ex && mbExtended)) {
        AddRef();
        *object = id == IID_IDirect3DDevice9Ex ? static_cast<void*>(static_cast<IDirect3DDevice9Ex*>(this))
                                               : static_cast<void*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** direct3D)
{
    // A device made without a factory has no parent to return.
    if (!direct3D || !mpDirect3D)
        return D3DERR_INVALIDCALL;
    mpDirect3D->AddRef();
    *direct3D = mpDirect3D;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = mCaps;
    return D3D_OK;
}

// --- Frame and loss ---

HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    HRESULT result = D3D_OK;
    if (mpShared->mbLost.load()) {
        uint32_t polls = mpShared->mLostPolls.load();
        result = D3DERR_DEVICENOTRESET;
        // LoseDevice can change the count without the device lock, hence the exchange loop. A
        // failed exchange reloads polls, so the loop either takes exactly one poll or finds none
        // left.
        while (polls > 0) {
            if (mpShared->mLostPolls.compare_exchange_weak(polls, polls - 1)) {
                result = D3DERR_DEVICELOST;
                break;
            }
        }
    }
    DeviceCall call{DeviceCallKind::TestCooperativeLevel};
    call.mResult = result;
    Log(call);
    return result;
}

// Shared by Reset and ResetEx. It refuses while lost polls remain, then checks for an injected
// failure or blocking objects, and only then replaces the surfaces. A refusal at one of these
// checks leaves the bindings and states as they were.
HRESULT IDirect3DDevice9::ResetDevice(DeviceCallKind kind, D3DPRESENT_PARAMETERS* parameters)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    const auto finish = [&](HRESULT result) {
        call.mResult = result;
        Log(call);
        return result;
    };
    if (!parameters)
        return finish(D3DERR_INVALIDCALL);
    call.mWidth = parameters->BackBufferWidth;
    call.mHeight = parameters->BackBufferHeight;
    call.mFormat = parameters->BackBufferFormat;
    call.mValue = static_cast<uint32_t>(parameters->Windowed);
    if (mpShared->mbLost.load() && mpShared->mLostPolls.load() > 0)
        return finish(D3DERR_DEVICELOST);
    uint32_t failures = mpShared->mFailedResetsLeft.load();
    // Uses up one of the failures requested through FailResets.
    const bool injected =
        failures > 0 && mpShared->mFailedResetsLeft.compare_exchange_strong(failures, failures - 1);
    // A plain device cannot be reset while default-pool objects exist or the caller still holds an
    // implicit surface. An extended device skips this rule.
    const bool blocked = !mbExtended && (DefaultPoolObjectCount() > 0 || HeldOutside(mState, mpBackBuffer) ||
                                         HeldOutside(mState, mpAutoDepthStencil));
    if (injected || blocked) {
        // A failed reset leaves the device lost, ready for another reset.
        mpShared->mLostPolls.store(0);
        mpShared->mbLost.store(true);
        return finish(D3DERR_INVALIDCALL);
    }
    UnbindAll();
    // ApplyParameters overwrites these members, so the old surfaces are kept here until it is
    // known which pair has to go.
    IDirect3DSurface9* const oldBackBuffer = mpBackBuffer;
    IDirect3DSurface9* const oldDepth = mpAutoDepthStencil;
    const D3DPRESENT_PARAMETERS oldParameters = mParameters;
    const HRESULT applied = ApplyParameters(*parameters);
    if (!Succeeded(applied)) {
        mpBackBuffer = oldBackBuffer;
        mpAutoDepthStencil = oldDepth;
        mParameters = oldParameters;
        // The bindings were dropped above, so the restored surfaces have to be bound again.
        SetDefaultState();
        mpShared->mLostPolls.store(0);
        mpShared->mbLost.store(true);
        return finish(applied);
    }
    if (oldBackBuffer)
        oldBackBuffer->Release();
    if (oldDepth)
        oldDepth->Release();
    // Binds the new surfaces and sizes the viewport and scissor rectangle to them; the old states
    // and constants do not survive a reset.
    SetDefaultState();
    mpShared->mbLost.store(false);
    return finish(D3D_OK);
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    // Parameters that fail this check are logged and refused without marking the device lost,
    // unlike a failure inside ResetDevice. Null is passed on, as ResetDevice handles it.
    if (parameters && !Succeeded(CheckPresentParameters(*parameters, CurrentProfile(), false, nullptr))) {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        DeviceCall call{DeviceCallKind::Reset};
        call.mResult = D3DERR_INVALIDCALL;
        Log(call);
        return D3DERR_INVALIDCALL;
    }
    return ResetDevice(DeviceCallKind::Reset, parameters);
}

HRESULT IDirect3DDevice9Ex::ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode)
{
    if (parameters && !Succeeded(CheckPresentParameters(*parameters, CurrentProfile(), true, fullScreenMode))) {
        // Null makes ResetDevice log the refusal and return D3DERR_INVALIDCALL without touching
        // the device.
        return ResetDevice(DeviceCallKind::ResetEx, nullptr);
    }
    return ResetDevice(DeviceCallKind::ResetEx, parameters);
}

// On a lost device the frame is logged as failed: it is not counted, not shown to the observer and
// not paced.
HRESULT IDirect3DDevice9::PresentFrame(DeviceCallKind kind, uint32_t flags)
{
    DeviceCall call{kind};
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        call.mValue = flags;
        call.mpObject = mpBackBuffer;
        if (mpShared->mbLost.load()) {
            call.mResult = D3DERR_DEVICELOST;
        } else {
            ++mPresentCount;
            if (mpObserver && mpBackBuffer)
                mpObserver->OnPresent(mState, *mpBackBuffer);
        }
        Log(call);
    }
    // Outside the device's lock: other threads may use the device meanwhile.
    if (Succeeded(call.mResult))
        WaitForRefresh();
    return call.mResult;
}

// Sleeps until one refresh period after the previous refresh, if pacing is on. Must be called
// without the device lock held, or other threads would be blocked during the sleep.
void IDirect3DDevice9::WaitForRefresh()
{
    if (!StandIn::IsDisplayPaced())
        return;
    uint32_t rate = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        // A windowed device ignores the full-screen rate and uses the default.
        if (!mParameters.Windowed)
            rate = mParameters.FullScreen_RefreshRateInHz;
    }
    if (rate == 0)
        rate = kDefaultRefreshRate;
    // At 60 Hz this is 16666666 nanoseconds.
    const auto period = std::chrono::nanoseconds(1000000000 / rate);
    // Held during the sleep, so threads that wait together are let through one period apart.
    std::lock_guard<std::mutex> lock(mRefreshLock);
    const auto now = std::chrono::steady_clock::now();
    const auto next = mLastRefresh + period;
    // A frame later than one refresh shows at once: late frames are not
    // made up for by a burst of short ones.
    if (next > now) {
        std::this_thread::sleep_until(next);
        // Stores the planned time, not the actual wake-up, so a late wake-up does not shift the
        // frames that follow. With a last refresh at 0 ms and a period of 16.7 ms, a call at 10 ms
        // sleeps until 16.7, while one at 20 ms returns at once and restarts the count from 20.
        mLastRefresh = next;
    } else {
        mLastRefresh = now;
    }
}

HRESULT IDirect3DDevice9Ex::WaitForVBlank(uint32_t swapChain)
{
    // The device has a single swap chain, number 0.
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    WaitForRefresh();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* sourceRect, const RECT* destinationRect, HWND,
                                  const RGNDATA* dirtyRegion)
{
    // Only whole frames can be presented. A call refused here returns before PresentFrame and is
    // not logged.
    if (sourceRect || destinationRect || dirtyRegion)
        return D3DERR_INVALIDCALL;
    return PresentFrame(DeviceCallKind::Present, 0);
}

HRESULT IDirect3DDevice9Ex::PresentEx(const RECT* sourceRect, const RECT* destinationRect, HWND,
                                      const RGNDATA* dirtyRegion, uint32_t flags)
{
    if (sourceRect || destinationRect || dirtyRegion)
        return D3DERR_INVALIDCALL;
    return PresentFrame(DeviceCallKind::PresentEx, flags);
}

// A scene begins only outside one and ends only inside one.
HRESULT IDirect3DDevice9::SetInScene(DeviceCallKind kind, bool bInScene)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{kind};
    call.mResult = mState.mbInScene != bInScene ? D3D_OK : D3DERR_INVALIDCALL;
    // Also correct after a refusal, since the flag then already has this value.
    mState.mbInScene = bInScene;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    return SetInScene(DeviceCallKind::BeginScene, true);
}

HRESULT IDirect3DDevice9::EndScene()
{
    return SetInScene(DeviceCallKind::EndScene, false);
}

HRESULT IDirect3DDevice9::EvictManagedResources()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Log(DeviceCall{DeviceCallKind::EvictManagedResources});
    return D3D_OK;
}

// --- States ---

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetRenderState};
    call.mIndex = state;
    call.mValue = value;
    if (state >= D3DRS_COUNT)
        call.mResult = D3DERR_INVALIDCALL;
    else
        mState.mRenderStates[state] = value;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (state >= D3DRS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = mState.mRenderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetSamplerState};
    call.mIndex = sampler;
    // The state type travels in mFormat, as mIndex already holds the sampler.
    call.mFormat = type;
    call.mValue = value;
    const int32_t slot = SamplerSlot(sampler);
    if (slot < 0 || type >= D3DSAMP_COUNT)
        call.mResult = D3DERR_INVALIDCALL;
    else
        mState.mSamplerStates[slot][type] = value;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const int32_t slot = SamplerSlot(sampler);
    if (slot < 0 || type >= D3DSAMP_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = mState.mSamplerStates[slot][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t sampler, IDirect3DBaseTexture9* texture)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetTexture};
    call.mIndex = sampler;
    call.mpObject = texture;
    const int32_t slot = SamplerSlot(sampler);
    // An object whose last reference is gone must not be bound again. Null is allowed and empties
    // the slot.
    if (slot < 0 || (texture && texture->IsReleased()))
        call.mResult = D3DERR_INVALIDCALL;
    else
        Rebind(mState.mpTextures[slot], texture);
    Log(call);
    return call.mResult;
}

// The caller gets a reference of its own and must release it. An empty slot is a success with a
// null pointer, whereas GetRenderTarget reports D3DERR_NOTFOUND.
HRESULT IDirect3DDevice9::GetTexture(uint32_t sampler, IDirect3DBaseTexture9** texture)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const int32_t slot = SamplerSlot(sampler);
    if (slot < 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = mState.mpTextures[slot];
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

// --- Targets ---

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::GetRenderTarget};
    call.mIndex = index;
    if (!surface || index >= kMaxRenderTargets) {
        call.mResult = D3DERR_INVALIDCALL;
    } else {
        *surface = mState.mpRenderTargets[index];
        call.mpObject = *surface;
        if (*surface)
            (*surface)->AddRef();
        else
            call.mResult = D3DERR_NOTFOUND;
    }
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetRenderTarget};
    call.mIndex = index;
    call.mpObject = surface;
    // The slot must fit both the reported capabilities and the array. Slot 0 cannot be emptied, so
    // the code below may use the surface without a null test.
    const bool valid = index < std::min(mCaps.NumSimultaneousRTs, kMaxRenderTargets) && (surface || index != 0) &&
                       (!surface || (!surface->IsReleased() && (surface->Desc().Usage & D3DUSAGE_RENDERTARGET)));
    if (!valid) {
        call.mResult = D3DERR_INVALIDCALL;
    } else {
        Rebind(mState.mpRenderTargets[index], surface);
        // A new first target resets the viewport and the scissor rectangle to it.
        if (index == 0) {
            const D3DSURFACE_DESC& desc = surface->Desc();
            mState.mViewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
            mState.mScissorRect =
                RECT{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
        }
    }
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::GetDepthStencilSurface};
    if (!surface) {
        call.mResult = D3DERR_INVALIDCALL;
    } else {
        *surface = mState.mpDepthStencil;
        call.mpObject = *surface;
        if (*surface)
            (*surface)->AddRef();
        else
            call.mResult = D3DERR_NOTFOUND;
    }
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetDepthStencilSurface};
    call.mpObject = surface;
    // Null is valid here and leaves the device without depth; Clear then refuses the depth and
    // stencil flags.
    if (surface && (surface->IsReleased() || !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
        call.mResult = D3DERR_INVALIDCALL;
    else
        Rebind(mState.mpDepthStencil, surface);
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t, IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::GetBackBuffer};
    if (!surface || swapChain != 0 || index != 0 || !mpBackBuffer) {
        call.mResult = D3DERR_INVALIDCALL;
    } else {
        mpBackBuffer->AddRef();
        *surface = mpBackBuffer;
        call.mpObject = mpBackBuffer;
    }
    Log(call);
    return call.mResult;
}

// Checks the arguments, narrows the area to viewport, scissor and rectangles, and fills the pixels
// of all bound targets and the depth surface. The observer is told last, so it sees surfaces that
// are already cleared.
HRESULT IDirect3DDevice9::Clear(uint32_t rectCount, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                                uint32_t stencil)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::Clear};
    call.mIndex = flags;
    call.mValue = colour;
    const auto finish = [&](HRESULT result) {
        call.mResult = result;
        Log(call);
        return result;
    };
    IDirect3DSurface9* const depth = mState.mpDepthStencil;
    const uint32_t known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (flags == 0 || (flags & ~known) || (rectCount > 0 && !rects) || z < 0.0f || z > 1.0f)
        return finish(D3DERR_INVALIDCALL);
    // Must come before the stencil test below, which reads the depth surface's format.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth)
        return finish(D3DERR_INVALIDCALL);
    if ((flags & D3DCLEAR_STENCIL) && !DepthFormatHasStencil(depth->Desc().Format))
        return finish(D3DERR_INVALIDCALL);

    // A lost device accepts the call and does nothing.
    if (mpShared->mbLost.load())
        return finish(D3D_OK);
    const D3DVIEWPORT9& v = mState.mViewport;
    // Widened before adding, so that a large origin plus a large size cannot wrap.
    Area area{v.X, v.Y, static_cast<int64_t>(v.X) + v.Width, static_cast<int64_t>(v.Y) + v.Height};
    if (mState.mRenderStates[D3DRS_SCISSORTESTENABLE]) {
        const RECT& s = mState.mScissorRect;
        area = area.Intersect({s.left, s.top, s.right, s.bottom});
    }
    std::vector<Area> areas;
    if (rectCount == 0)
        areas.push_back(area);
    // Each rectangle is clipped on its own: in a 64 by 64 viewport, one from (-10, 10) to (20,
    // 100) becomes (0, 10) to (20, 64). Overlaps are filled twice with the same value, which does
    // no harm.
    for (uint32_t i = 0; i < rectCount; ++i)
        areas.push_back(area.Intersect({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}));
    for (const Area& part : areas) {
        if (part.IsEmpty())
            continue;
        if (flags & D3DCLEAR_TARGET)
            for (IDirect3DSurface9* target : mState.mpRenderTargets)
                if (target)
                    FillColour(*target, part, colour);
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
            FillDepth(*depth, part, flags, z, static_cast<uint8_t>(stencil));
    }
    if (mpObserver) {
        // The observer gets the caller's unclipped rectangles, and it is called even if clipping
        // left nothing to fill.
        const ClearCall clear{rectCount, rects, flags, colour, z, stencil};
        mpObserver->OnClear(mState, clear);
    }
    return finish(D3D_OK);
}

// Accepts a viewport only if it lies within target 0 and its depth range within 0 to 1. A refused
// one leaves the current viewport in place.
HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetViewport};
    if (viewport) {
        call.mIndex = viewport->X;
        call.mValue = viewport->Y;
        call.mWidth = viewport->Width;
        call.mHeight = viewport->Height;
    }
    const IDirect3DSurface9* const target = mState.mpRenderTargets[0];
    // The 64-bit sums matter: X 0xFFFFFFFF with Width 2 would wrap to 1 in 32 bits and seem to
    // fit.
    const bool valid = viewport && target &&
                       static_cast<uint64_t>(viewport->X) + viewport->Width <= target->Desc().Width &&
                       static_cast<uint64_t>(viewport->Y) + viewport->Height <= target->Desc().Height &&
                       viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
                       viewport->MaxZ <= 1.0f;
    if (valid)
        mState.mViewport = *viewport;
    else
        call.mResult = D3DERR_INVALIDCALL;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = mState.mViewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    DeviceCall call{DeviceCallKind::SetScissorRect};
    if (rect) {
        call.mIndex = static_cast<uint32_t>(rect->left);
        call.mValue = static_cast<uint32_t>(rect->top);
        call.mWidth = static_cast<uint32_t>(rect->right);
        call.mHeight = static_cast<uint32_t>(rect->bottom);
    }
    // An empty rectangle is valid and, with the scissor test on, makes Clear fill nothing. The
    // size is not compared with the target, as the fills clip to the surface themselves.
    if (!rect || rect->left > rect->right || rect->top > rect->bottom)
        call.mResult = D3DERR_INVALIDCALL;
    else
        mState.mScissorRect = *rect;
    Log(call);
    return call.mResult;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = mState.mScissorRect;
    return D3D_OK;
}

} // namespace d3d9
