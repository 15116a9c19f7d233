/*
 * Answers Direct3D 9 factory calls in software: adapter questions are settled from a profile, and
 * devices are made, all out of one process-wide state that the setters near the end change. A
 * query checks its arguments, takes a copy of the profile and answers from that copy. Device
 * creation goes through MakeDevice, which validates, lets an injected failure strike, applies the
 * parameters and only then registers the device. Registered devices receive profiler events and
 * count as live. The state's mutex is not recursive, so helpers that lock it must be called with
 * it released.
 */
#include "Platform/d3d9/Direct3D.h"

#include "Platform/d3d9/DeviceShared.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace d3d9 {

namespace {

struct StandInState {
    // Held while profiler events reach the devices, so none of them is
    // unregistered (and destroyed) meanwhile. Taken before mMutex and before
    // a device's lock, never while holding either.
    std::mutex mEventMutex;
    // Guards the settings and the device list below. mFaults is the exception: it has its own lock
    // and atomics, so it is used without this one.
    std::mutex mMutex;
    AdapterProfile mProfile = AdapterProfile::ShaderModel3();
    uint32_t mAdapterCount = 1;
    uint32_t mFirstWorkingAdapter = 0;
    bool mbExtendedFactory = true;
    bool mbFactoryFails = false;
    bool mbDisplayModeFails = false;
    uint32_t mPerfStatus = 0;
    Faults mFaults;
    // Plain pointers that hold no reference. A device has to be unregistered before it is
    // destroyed, or the next profiler event would reach a dead object.
    std::vector<IDirect3DDevice9*> mDevices;
};

// Never destroyed: devices may be released from static destructors.
StandInState& State()
{
    // Initialisation of a function-local static is thread-safe, so the first callers may race here
    // and still share one state.
    static StandInState* const state = new StandInState;
    return *state;
}

// Writes one setting under the lock. The field is chosen by a pointer to member, and Value is
// deduced from both arguments, so the value's type must be exactly the field's type.
template <class Value>
void StoreSetting(Value StandInState::*field, const Value& value)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.*field = value;
}

// Valid indices run from 0 to the count less one: with a count of 2, adapters 0 and 1 exist and 2
// does not. Takes mMutex itself, so the caller must not hold it.
bool AdapterExists(uint32_t adapter)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return adapter < state.mAdapterCount;
}

bool IsDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A2R10G10B10;
}

} // namespace

// --- What devices share ---

uint32_t DeviceShared::QueryDelay() const { return std::max(mFaults.QueryDelay(), State().mFaults.QueryDelay()); }

// Either set can hold the queries, so letting go in one has no effect while the other still holds.
bool DeviceShared::AreQueriesHeld() const { return mFaults.AreQueriesHeld() || State().mFaults.AreQueriesHeld(); }

// Asks the device's own failures first. The process-wide set is asked, and so uses up a failure or
// a skip, only when the device's set answers D3D_OK; one call never consumes a failure from both.
HRESULT DeviceShared::TakeCreateFailure(CreateCall call)
{
    const HRESULT own = mFaults.TakeCreateFailure(call);
    return own != D3D_OK ? own : State().mFaults.TakeCreateFailure(call);
}

// Waits for a profiler event that is being delivered, because LogProfilerEvent keeps mEventMutex
// throughout. The two locks are taken in the order StandInState lays down.
void RegisterDevice(IDirect3DDevice9* device)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> events(state.mEventMutex);
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mDevices.push_back(device);
}

// Once this returns, no event delivery can still be using the pointer, so the device may go. A
// device that was never registered is not found, and the list stays as it is.
void UnregisterDevice(IDirect3DDevice9* device)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> events(state.mEventMutex);
    std::lock_guard<std::mutex> lock(state.mMutex);
    std::erase(state.mDevices, device);
}

// Returns a copy made under the lock. Callers that test several fields keep one copy, so a profile
// set by another thread meanwhile cannot change halfway through their check.
AdapterProfile CurrentProfile()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return state.mProfile;
}

// Judges the parameters against the profile it is given and touches no shared state. The common
// limits come first, then the windowed and full-screen rules part ways.
HRESULT CheckPresentParameters(const D3DPRESENT_PARAMETERS& parameters, const AdapterProfile& profile,
                               bool bExtended, const D3DDISPLAYMODEEX* fullScreenMode)
{
    // A zero side is refused, not filled in from a window. A side equal to kMaxSurfaceSide passes,
    // and so does any back buffer count from 0 to 3.
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0 ||
        parameters.BackBufferWidth > kMaxSurfaceSide || parameters.BackBufferHeight > kMaxSurfaceSide ||
        parameters.MultiSampleType != D3DMULTISAMPLE_NONE || parameters.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    // The depth format counts only when the automatic depth surface is asked for; otherwise the
    // field may hold anything.
    if (parameters.EnableAutoDepthStencil &&
        !profile.Supports(parameters.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    if (parameters.Windowed) {
        // D3DFMT_UNKNOWN is accepted in a window only, where it asks for the desktop's format. The
        // return below also means the mode list and fullScreenMode play no part for windowed
        // devices.
        const bool format = parameters.BackBufferFormat == D3DFMT_UNKNOWN ||
                            IsDisplayFormat(parameters.BackBufferFormat);
        return format ? D3D_OK : D3DERR_INVALIDCALL;
    }
    // A rate of 0 accepts whatever rate the mode has. If the list holds 1280x720 at 60 Hz only,
    // requests for 0 and 60 match and one for 75 does not. The format has to be equal, with no
    // special case for D3DFMT_UNKNOWN.
    const bool listed = std::any_of(profile.mModes.begin(), profile.mModes.end(), [&](const D3DDISPLAYMODE& mode) {
        return mode.Width == parameters.BackBufferWidth && mode.Height == parameters.BackBufferHeight &&
               (parameters.FullScreen_RefreshRateInHz == 0 ||
                mode.RefreshRate == parameters.FullScreen_RefreshRateInHz) &&
               mode.Format == parameters.BackBufferFormat;
    });
    if (!listed)
        return D3DERR_INVALIDCALL;
    if (bExtended) {
        // An extended device in full screen describes its mode twice, and the two descriptions
        // must agree. The null test comes first because CreateDevice and windowed callers pass
        // none.
        const bool matches = fullScreenMode && fullScreenMode->Size == sizeof(D3DDISPLAYMODEEX) &&
                             fullScreenMode->Width == parameters.BackBufferWidth &&
                             fullScreenMode->Height == parameters.BackBufferHeight &&
                             fullScreenMode->Format == parameters.BackBufferFormat;
        if (!matches)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// --- The Direct3D object ---

IDirect3D9::IDirect3D9(bool bExtended) : DeviceObject(ObjectKind::Direct3D), mbExtended(bExtended) {}

IDirect3D9Ex::IDirect3D9Ex() : IDirect3D9(true) {}

// On success the caller owns the reference added here. In the failures after the null check,
// *object is already null, so it never keeps a stale pointer.
HRESULT IDirect3D9::QueryInterface(REFIID id, void** object)
{
    if (!object)
        return D3DERR_INVALIDCALL;
    *object = nullptr;
    if (id == IID_IDirect3D9) {
        AddRef();
        *object = this;
        return S_OK;
    }
    // The downcast is valid because mbExtended is true only in objects built by the IDirect3D9Ex
    // constructor; Direct3DCreate9 passes false.
    if (id == IID_IDirect3D9Ex && mbExtended) {
        AddRef();
        *object = static_cast<IDirect3D9Ex*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t IDirect3D9::GetAdapterCount() const
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return state.mAdapterCount;
}

HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) const
{
    if (!identifier || !AdapterExists(adapter))
        return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9{};
    const AdapterProfile profile = CurrentProfile();
    // At least one byte is left uncopied. The struct was zeroed above, so that byte ends the
    // string even when a long description is cut.
    const size_t length = std::min(profile.mDescription.size(), sizeof(identifier->Description) - 1);
    std::memcpy(identifier->Description, profile.mDescription.data(), length);
    // Eight bytes are the seven letters and the terminating zero.
    std::memcpy(identifier->Driver, "standin", 8);
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) const
{
    if (!caps || type != D3DDEVTYPE_HAL || !AdapterExists(adapter))
        return D3DERR_INVALIDCALL;
    {
        StandInState& state = State();
        // The lock ends with this block. CurrentProfile below takes the same mutex and would
        // deadlock if it were still held.
        std::lock_guard<std::mutex> lock(state.mMutex);
        // With a first working adapter of 1 and two adapters, adapter 0 exists but answers
        // D3DERR_NOTAVAILABLE, while adapter 1 gives its capabilities.
        if (adapter < state.mFirstWorkingAdapter)
            return D3DERR_NOTAVAILABLE;
    }
    *caps = CurrentProfile().mCaps;
    // All adapters share one profile, so the ordinal is the part that has to be filled in for
    // each.
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) const
{
    if (!mode || !AdapterExists(adapter))
        return D3DERR_INVALIDCALL;
    {
        StandInState& state = State();
        // Scoped for the same reason as in GetDeviceCaps: CurrentProfile locks again.
        std::lock_guard<std::mutex> lock(state.mMutex);
        if (state.mbDisplayModeFails)
            return D3DERR_INVALIDCALL;
    }
    *mode = CurrentProfile().mDesktopMode;
    return D3D_OK;
}

// Modes are listed for X8R8G8B8 alone. Another format gives 0, in step with EnumAdapterModes,
// which refuses it.
uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) const
{
    if (!AdapterExists(adapter) || format != D3DFMT_X8R8G8B8)
        return 0;
    return static_cast<uint32_t>(CurrentProfile().mModes.size());
}

HRESULT IDirect3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode) const
{
    if (!mode || !AdapterExists(adapter) || format != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;
    const AdapterProfile profile = CurrentProfile();
    // The count may have been read from an earlier profile, so the index is checked against the
    // copy used here.
    if (index >= profile.mModes.size())
        return D3DERR_INVALIDCALL;
    *mode = profile.mModes[index];
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const
{
    // Malformed questions give D3DERR_INVALIDCALL; D3DERR_NOTAVAILABLE is kept for well-formed
    // ones that the profile answers with no.
    if (type != D3DDEVTYPE_HAL || !AdapterExists(adapter) || !IsDisplayFormat(adapterFormat))
        return D3DERR_INVALIDCALL;
    return CurrentProfile().Supports(checkFormat, resourceType, usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) const
{
    if (type != D3DDEVTYPE_HAL || !AdapterExists(adapter) || !IsDisplayFormat(adapterFormat))
        return D3DERR_INVALIDCALL;
    const AdapterProfile profile = CurrentProfile();
    // The target format comes first, as in the pairs of mDepthMatches. The NULL format can pass
    // through this list only, since the ordinary rule leaves it out.
    const std::pair<D3DFORMAT, D3DFORMAT> pair{renderTargetFormat, depthStencilFormat};
    const bool listed = std::find(profile.mDepthMatches.begin(), profile.mDepthMatches.end(), pair) !=
                        profile.mDepthMatches.end();
    // Ordinary colour targets go with every depth surface the adapter has.
    const bool ordinary = renderTargetFormat != D3DFMT_NULL &&
                          profile.Supports(renderTargetFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET) &&
                          profile.Supports(depthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL);
    return listed || ordinary ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Shared by both kinds of device. Arguments are checked before the injected failure is taken, so
// an invalid call does not use up a failure meant for a valid one.
HRESULT IDirect3D9::MakeDevice(bool bExtended, uint32_t adapter, D3DDEVTYPE type, uint32_t behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, const D3DDISPLAYMODEEX* fullScreenMode,
                               IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    const bool hardware = (behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0;
    const bool software = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    // Equal flags mean that both or neither kind of vertex processing was asked for, and both
    // cases are refused. A pure device also needs the hardware flag.
    if (!parameters || type != D3DDEVTYPE_HAL || !AdapterExists(adapter) || hardware == software ||
        ((behaviorFlags & D3DCREATE_PUREDEVICE) && !hardware))
        return D3DERR_INVALIDCALL;
    const AdapterProfile profile = CurrentProfile();
    if (!Succeeded(CheckPresentParameters(*parameters, profile, bExtended, fullScreenMode)))
        return D3DERR_INVALIDCALL;
    if (const HRESULT failure = State().mFaults.TakeCreateFailure(CreateCall::Device); failure != D3D_OK)
        return failure;
    // The device gets its own copy of the capabilities, so a profile set later does not alter it.
    D3DCAPS9 caps = profile.mCaps;
    caps.AdapterOrdinal = adapter;
    IDirect3DDevice9* const made = bExtended ? new IDirect3DDevice9Ex(this, caps, behaviorFlags)
                                             : new IDirect3DDevice9(this, false, caps, behaviorFlags);
    // The device is not registered yet, so on failure releasing it is enough and no event could
    // have reached it.
    if (!Succeeded(made->ApplyParameters(*parameters))) {
        made->Release();
        return D3DERR_INVALIDCALL;
    }
    made->SetDefaultState();
    // Comes last, so that other threads find the device in the list only after its parameters and
    // default state are set.
    RegisterDevice(made);
    *device = made;
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    return MakeDevice(false, adapter, type, behaviorFlags, parameters, nullptr, device);
}

HRESULT IDirect3D9Ex::CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND, uint32_t behaviorFlags,
                                     D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                                     IDirect3DDevice9Ex** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9* made = nullptr;
    // A windowed device ignores the mode. Null parameters are passed on as they are, for
    // MakeDevice to refuse.
    const D3DDISPLAYMODEEX* const mode = parameters && parameters->Windowed ? nullptr : fullScreenMode;
    // MakeDevice sets made to null before it can fail past its own null check, so the cast below
    // yields null on failure.
    const HRESULT result =
        MakeDevice(true, adapter, type, behaviorFlags, parameters, mode, &made);
    *device = static_cast<IDirect3DDevice9Ex*>(made);
    return result;
}

// --- Factories ---

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    {
        StandInState& state = State();
        std::lock_guard<std::mutex> lock(state.mMutex);
        if (sdkVersion != D3D_SDK_VERSION || state.mbFactoryFails)
            return nullptr;
    }
    return new IDirect3D9(false);
}

HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** direct3D)
{
    if (!direct3D)
        return D3DERR_INVALIDCALL;
    *direct3D = nullptr;
    {
        StandInState& state = State();
        std::lock_guard<std::mutex> lock(state.mMutex);
        // A missing factory is reported before a wrong version, so a caller with both problems
        // gets D3DERR_NOTAVAILABLE.
        if (!state.mbExtendedFactory || state.mbFactoryFails)
            return D3DERR_NOTAVAILABLE;
        if (sdkVersion != D3D_SDK_VERSION)
            return D3DERR_INVALIDCALL;
    }
    *direct3D = new IDirect3D9Ex();
    return D3D_OK;
}

Direct3DCreate9ExFunction FindDirect3DCreate9Ex()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return state.mbExtendedFactory ? &Direct3DCreate9Ex : nullptr;
}

uint32_t D3DPERF_GetStatus()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return state.mPerfStatus;
}

namespace {

// Events go into the call log of every device the factory made, as a
// capture tool records them with the device's calls.
void LogProfilerEvent(DeviceCallKind kind, const char* name)
{
    StandInState& state = State();
    // Held over the whole delivery: the copied pointers stay valid because UnregisterDevice has to
    // wait for this lock.
    std::lock_guard<std::mutex> events(state.mEventMutex);
    std::vector<IDirect3DDevice9*> devices;
    {
        // Devices take this lock inside their own: not held while logging.
        std::lock_guard<std::mutex> lock(state.mMutex);
        devices = state.mDevices;
    }
    for (IDirect3DDevice9* device : devices)
        device->LogProfilerEvent(kind, name);
}

} // namespace

int32_t D3DPERF_BeginEvent(D3DCOLOR, const char* name)
{
    LogProfilerEvent(DeviceCallKind::BeginEvent, name);
    return 0;
}

int32_t D3DPERF_EndEvent()
{
    LogProfilerEvent(DeviceCallKind::EndEvent, nullptr);
    return 0;
}

// --- Settings ---

namespace StandIn {

void SetAdapterProfile(const AdapterProfile& profile) { StoreSetting(&StandInState::mProfile, profile); }

AdapterProfile GetAdapterProfile() { return CurrentProfile(); }

void SetAdapterCount(uint32_t count) { StoreSetting(&StandInState::mAdapterCount, count); }

void SetFirstWorkingAdapter(uint32_t adapter) { StoreSetting(&StandInState::mFirstWorkingAdapter, adapter); }

void SetExtendedFactoryPresent(bool bPresent) { StoreSetting(&StandInState::mbExtendedFactory, bPresent); }

void SetFactoryFails(bool bFails) { StoreSetting(&StandInState::mbFactoryFails, bFails); }

void SetDisplayModeFails(bool bFails) { StoreSetting(&StandInState::mbDisplayModeFails, bFails); }

void SetPerfStatus(uint32_t status) { StoreSetting(&StandInState::mPerfStatus, status); }

// The reference stays valid for the life of the process, because the state is never destroyed.
// Faults does its own locking.
Faults& GetFaults() { return State().mFaults; }

namespace {
// Off until a process asks: tests step their frames as fast as they can.
std::atomic<bool> gbDisplayPaced{false};
} // namespace

// Relaxed order is enough, as the flag announces no other data.
bool IsDisplayPaced() { return gbDisplayPaced.load(std::memory_order_relaxed); }

void SetDisplayPaced(bool bPaced) { gbDisplayPaced.store(bPaced, std::memory_order_relaxed); }

void LoseAllDevices(uint32_t lostPolls)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    for (IDirect3DDevice9* device : state.mDevices)
        device->LoseDevice(lostPolls);
}

int32_t LiveDeviceCount()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return static_cast<int32_t>(state.mDevices.size());
}

// Restores the settings under one lock. The device list is kept, since those devices are still
// alive and have yet to unregister.
void Reset()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mProfile = AdapterProfile::ShaderModel3();
    state.mAdapterCount = 1;
    state.mFirstWorkingAdapter = 0;
    state.mbExtendedFactory = true;
    state.mbFactoryFails = false;
    state.mbDisplayModeFails = false;
    state.mPerfStatus = 0;
    // Takes the lock inside Faults while mMutex is held. Faults never takes mMutex, so the two
    // cannot wait for each other.
    state.mFaults.Clear();
}

} // namespace StandIn

} // namespace d3d9
