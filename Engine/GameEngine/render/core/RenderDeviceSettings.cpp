// The device settings keys of the preferences: reading them, their change
// callbacks and setters; the window styles, display modes and the choice of
// a full-screen size; the render preferences.

#include "GameEngine/render/core/RenderDeviceState.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderPreferenceService.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/services/EnginePreferences.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/window/Window.h"

#include <cmath>
#include <cstdlib>


namespace {

// Reading, writing and the callbacks share these keys, so changing a text cuts the setting off
// from values stored under the old one.
const Symbol kWindowSizeKey("Window Size");
const Symbol kFullscreenSizeKey("Fullscreen Size");
const Symbol kSoftwareVertexKey("Force software vertex processing");
const Symbol kWindowedKey("Windowed");
const Symbol kFXAntiAliasingKey("FX anti-aliasing");
const Symbol kFXAntiAliasingTypeKey("FX anti-aliasing Type");
const Symbol kFXBrushQualityKey("FX Brush Quality");
const Symbol kBackgroundColorKey("Background Color");
const Symbol kTextureQualityKey("Texture Quality");

// Compared with a squared distance, so sizes less than 0.001 apart are the same. A one-pixel
// difference gives 1.0 and counts as a change.
constexpr float kSameSizeSquared = 0.000001f;
// Starting value for the best differences in ChooseFullscreenSize; a mode further away than this
// is not picked.
constexpr int32_t kNoDifference = 999999;

// Render-object and light flags a preference change refreshes.
constexpr uint32_t kLightingObjectFlags = 0x48;
// Covers the low ten bits and so includes both bits of kLightingObjectFlags.
constexpr uint32_t kGammaObjectFlags = 0x3FF;
constexpr uint32_t kLightFlags = 3;

// A device-setting callback that calls its setter only with a value of the
// setter's type, so a key stored as another type is ignored instead of read
// as the wrong bytes.
template <class T>
class DeviceSettingCallback final : public FunctionOfOneArgument {
public:
    using Setter = void (*)(const T&);

    explicit DeviceSettingCallback(Setter setter) : mSetter(setter) {}

    // Two separately made callbacks are equal when T and the setter agree. RemoveSetting depends
    // on this, as it describes the registered callback with a fresh object. A null argument gives
    // false.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const DeviceSettingCallback*>(other);
        return same && same->mSetter == mSetter;
    }
    MetaClassDescription* GetArgType1() const override { return GetMetaClassDescription<T>(); }

    using FunctionOfOneArgument::Call;
    // Types are compared by the address of their description, so a related type does not pass. The
    // using-declaration above keeps the base's other Call overloads visible, which this override
    // would otherwise hide.
    void Call(void* value, MetaClassDescription* type) override {
        if (value && type == GetMetaClassDescription<T>())
            mSetter(*static_cast<const T*>(value));
    }

private:
    Setter mSetter;
};

// These adapters give the setters the const-reference signature the template needs. The first
// three write the state directly, with no reset and no write back to the preferences.
void StoreFXAntiAliasing(const bool& value) { RenderDeviceDetail::State().mbFXAntiAliasing = value; }
void StoreFXAntiAliasingType(const int32_t& value) { RenderDeviceDetail::State().mFXAntiAliasingType = value; }
void StoreFXBrushQuality(const int32_t& value) { RenderDeviceDetail::State().mFXBrushQuality = value; }
void StoreBackgroundColor(const Color& value) { SetBackgroundColor(value); }
void StoreTextureQuality(const int32_t& value) { RenderDevice::SetTextureQuality(value); }
// This and the next one can lead to a device reset, but their setters return early when the value
// is already in effect.
void StoreWindowed(const bool& value) { RenderDevice::SetWindowed(value); }
void StoreFullscreenSize(const Vector2& value) { RenderDevice::SetFullscreenSize(value); }

// Holds a maker instead of a finished callback, because registering and removing each need an
// object of their own.
struct SettingCallback {
    const Symbol* mpKey;
    FunctionBase* (*mMake)(bool bPattern);
};

// Having the setter as a template argument makes each instantiation a plain function that fits
// mMake. The flag is ignored: a pattern and a registered callback are built alike, which is what
// lets them compare equal.
template <class T, void (*Setter)(const T&)>
FunctionBase* MakeSettingCallback(bool) {
    return new DeviceSettingCallback<T>(Setter);
}

// Called once at registration.
const SettingCallback kAppliedSettings[] = {
    {&kFXAntiAliasingKey, &MakeSettingCallback<bool, &StoreFXAntiAliasing>},
    {&kFXAntiAliasingTypeKey, &MakeSettingCallback<int32_t, &StoreFXAntiAliasingType>},
    {&kFXBrushQualityKey, &MakeSettingCallback<int32_t, &StoreFXBrushQuality>},
    {&kBackgroundColorKey, &MakeSettingCallback<Color, &StoreBackgroundColor>},
    {&kTextureQualityKey, &MakeSettingCallback<int32_t, &StoreTextureQuality>},
};
// Added after that call, so registering never resets the device.
const SettingCallback kDeferredSettings[] = {
    {&kWindowedKey, &MakeSettingCallback<bool, &StoreWindowed>},
    {&kFullscreenSizeKey, &MakeSettingCallback<Vector2, &StoreFullscreenSize>},
};

// The pattern serves only for the comparison and stays owned here, hence the delete after the
// removal.
void RemoveSetting(PropertySet& preferences, const SettingCallback& setting) {
    FunctionBase* const pattern = setting.mMake(true);
    if (!pattern)
        return;
    preferences.RemoveKeyCallback(*setting.mpKey, pattern);
    delete pattern;
}

// The new callback is handed to the preferences and not deleted here, unlike the pattern in
// RemoveSetting.
void AddSetting(PropertySet& preferences, const SettingCallback& setting) {
    if (FunctionBase* const callback = setting.mMake(false))
        preferences.AddKeyCallback(*setting.mpKey, callback);
}

template <class T>
void ReadKey(PropertySet& preferences, Symbol key, T& out) {
    preferences.GetKeyValue<T>(key, out, 1);
}

template <class T>
void WriteKey(PropertySet& preferences, Symbol key, const T& value) {
    // The lookup fills in the owner, and the value is then set through it. T must be the type the
    // key's callback expects, because DeviceSettingCallback ignores a value with another type
    // description.
    PropertySet* owner = nullptr;
    if (PropertySet::KeyInfo* const info = preferences.GetKeyInfo(key, &owner, PropertySet::eLookup_FindOrCreate))
        info->SetValue(owner, &value, GetMetaClassDescription<T>());
}

RenderPreferenceService* PreferenceService() { return Service<RenderPreferenceService>::Get(); }

// Adds or removes window style bits; the long is written only when it
// changes.
void ApplyStyle(ui::Window& window, ui::WindowLong which, uint32_t add, uint32_t remove) {
    const uint32_t old = window.GetWindowLong(which);
    // Removal is applied last, so a bit present in both masks ends up cleared. Bits in neither
    // mask keep their value.
    const uint32_t wanted = (old | add) & ~remove;
    if (wanted != old)
        window.SetWindowLong(which, wanted);
}

// The stored pointer can outlast its window, so it is handed out only while the window is live;
// callers treat null as nothing to style.
ui::Window* StyledWindow() {
    ui::Window* const window = RenderDeviceDetail::State().mpWindow;
    return window && ui::Window::IsLive(window) ? window : nullptr;
}

// Visits the modes of adapter 0 in X8R8G8B8 in the adapter's order until
// the visitor answers true.
template <class Visit>
void ForEachDisplayMode(Visit visit) {
    d3d9::IDirect3D9* const direct3D = RenderDeviceDetail::State().mpDirect3D;
    if (!direct3D)
        return;
    const uint32_t count = direct3D->GetAdapterModeCount(0, d3d9::D3DFMT_X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        d3d9::D3DDISPLAYMODE mode;
        // A mode that cannot be read is skipped and the walk goes on; only a visitor's true ends
        // it early.
        if (d3d9::Succeeded(direct3D->EnumAdapterModes(0, d3d9::D3DFMT_X8R8G8B8, i, &mode)) && visit(mode))
            return;
    }
}

// Converting NaN, infinity or a value beyond the int range is undefined, so those give 0.
// Otherwise the fraction is dropped: 1919.9 becomes 1919.
int32_t TruncateToInt(float value) {
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? int32_t(value) : 0;
}

} // namespace

namespace RenderDeviceDetail {

// Null until the preferences are loaded, so callers have to check it; most then skip their
// preference work without reporting an error.
PropertySet* LoadedPreferences() { return ArePreferencesLoaded() ? GetPreferences() : nullptr; }

// Writes straight into the state instead of going through the setters, so loading neither requests
// a reset nor writes the values back. Without loaded preferences the state stays as it was.
void ReadSettings(RenderDeviceDetail::ModuleState& state) {
    PropertySet* const preferences = LoadedPreferences();
    if (!preferences)
        return;
    ReadKey(*preferences, kWindowSizeKey, state.mWindowSize);
    ReadKey(*preferences, kFullscreenSizeKey, state.mFullscreenSize);
    ReadKey(*preferences, kSoftwareVertexKey, state.mbSoftwareVertexProcessing);
    ReadKey(*preferences, kWindowedKey, state.mbWindowed);
}

void WriteSizes(PropertySet& preferences, const RenderDeviceDetail::ModuleState& state) {
    WriteKey(preferences, kWindowSizeKey, state.mWindowSize);
    WriteKey(preferences, kFullscreenSizeKey, state.mFullscreenSize);
}

// The order matters: old callbacks are removed first, the applied ones are added and called with
// the stored values, and the ones that can reset the device come last.
void RegisterSettingCallbacks(RenderDeviceDetail::ModuleState& state) {
    PropertySet* const preferences = LoadedPreferences();
    if (!preferences)
        return;
    // Clears out callbacks of an earlier registration, so registering twice does not make a setter
    // run twice per change.
    RemoveSettingCallbacks(state);
    for (const SettingCallback& setting : kAppliedSettings)
        AddSetting(*preferences, setting);
    // The settings' values from the start, the device's own keys included.
    preferences->CallAllCallbacks(nullptr);
    for (const SettingCallback& setting : kDeferredSettings)
        AddSetting(*preferences, setting);
    state.mbSettingCallbacks = true;
}

// Walks both tables, so a setting added to either one is removed here without further work. If the
// preferences are not loaded, the flag keeps its value.
void RemoveSettingCallbacks(RenderDeviceDetail::ModuleState& state) {
    PropertySet* const preferences = LoadedPreferences();
    if (!preferences)
        return;
    for (const SettingCallback& setting : kAppliedSettings)
        RemoveSetting(*preferences, setting);
    for (const SettingCallback& setting : kDeferredSettings)
        RemoveSetting(*preferences, setting);
    state.mbSettingCallbacks = false;
}

} // namespace RenderDeviceDetail

// ---- Window styles and display modes -------------------------------------------------------

bool RenderDevice::SetWindowedStyle() {
    // Without a live window this does nothing and still answers true, so the result does not tell
    // whether a style was applied.
    if (ui::Window* const window = StyledWindow()) {
        ApplyStyle(*window, ui::GWL_STYLE, ui::WS_BORDER | ui::WS_CAPTION | ui::WS_MINIMIZEBOX, ui::WS_POPUP);
        ApplyStyle(*window, ui::GWL_EXSTYLE, ui::WS_EX_APPWINDOW | ui::WS_EX_WINDOWEDGE, ui::WS_EX_TOPMOST);
    }
    return true;
}

bool RenderDevice::SetFullscreenStyle() {
    if (ui::Window* const window = StyledWindow()) {
        // The same masks as in SetWindowedStyle with add and remove exchanged, so switching there
        // and back restores these bits. A bit added to one function belongs in the other too.
        ApplyStyle(*window, ui::GWL_STYLE, ui::WS_POPUP, ui::WS_BORDER | ui::WS_CAPTION | ui::WS_MINIMIZEBOX);
        ApplyStyle(*window, ui::GWL_EXSTYLE, ui::WS_EX_TOPMOST, ui::WS_EX_APPWINDOW | ui::WS_EX_WINDOWEDGE);
    }
    return true;
}

// Takes the first mode of that size in the adapter's order, whatever its refresh rate. The out
// pointer may be null for a plain yes or no, and is left untouched when nothing matches.
bool RenderDevice::FindDisplayMode(d3d9::D3DDISPLAYMODE* out, int32_t width, int32_t height) {
    bool bFound = false;
    ForEachDisplayMode([&](const d3d9::D3DDISPLAYMODE& mode) {
        // Mode sizes are unsigned and the arguments signed; comparing as 64-bit values keeps a
        // negative argument from matching a huge unsigned size.
        if (int64_t(mode.Width) != width || int64_t(mode.Height) != height)
            return false;
        if (out)
            *out = mode;
        bFound = true;
        return true;
    });
    return bFound;
}

bool RenderDevice::IsResolutionSupported(int32_t width, int32_t height) {
    return FindDisplayMode(nullptr, width, height);
}

// Appends to the list without clearing it, and sizes already in it are not added again. An adapter
// offering 1920x1080 at 59 and 60 Hz adds one entry. The visitor answers false throughout so that
// the whole mode list is walked.
void RenderDevice::GetDisplayResolutions(std::vector<Vector2>& list) {
    ForEachDisplayMode([&](const d3d9::D3DDISPLAYMODE& mode) {
        const Vector2 size(float(mode.Width), float(mode.Height));
        for (const Vector2& known : list) {
            const float dx = known.x - size.x;
            const float dy = known.y - size.y;
            if (dx * dx + dy * dy < kSameSizeSquared)
                return false;
        }
        list.push_back(size);
        return false;
    });
}

// Picks the mode closest in width and lets height decide among equal widths. For 1280x800 with
// modes 1280x1024, 1280x720 and 1920x1080, the first has differences 0 and 224, the second 0 and
// 80, the third 640 and 280, so 1280x720 wins. With no modes the wanted size comes back, truncated
// to whole pixels.
void RenderDevice::ChooseFullscreenSize(float& width, float& height) {
    std::vector<Vector2> resolutions;
    GetDisplayResolutions(resolutions);
    const int32_t wantedWidth = TruncateToInt(width);
    const int32_t wantedHeight = TruncateToInt(height);
    int32_t bestWidth = wantedWidth;
    int32_t bestHeight = wantedHeight;
    int64_t bestDx = kNoDifference;
    int64_t bestDy = kNoDifference;
    for (const Vector2& resolution : resolutions) {
        const int32_t x = TruncateToInt(resolution.x);
        const int32_t y = TruncateToInt(resolution.y);
        // Widened to 64 bits so that the subtraction cannot overflow for extreme inputs.
        const int64_t dx = std::llabs(int64_t(wantedWidth) - x);
        const int64_t dy = std::llabs(int64_t(wantedHeight) - y);
        // A closer width makes the old height difference meaningless. Wanting 1920x1080, 1680x1050
        // sets 240 and 30; 1920x1200 then has 0 and 120, and without this reset its 120 would lose
        // against 30.
        if (dx < bestDx)
            bestDy = kNoDifference;
        // Equality is accepted, so among equally close modes the later one wins.
        if (dx <= bestDx && dy <= bestDy) {
            bestWidth = x;
            bestHeight = y;
            bestDx = dx;
            bestDy = dy;
        }
    }
    width = float(bestWidth);
    height = float(bestHeight);
}

// ---- Settings and their setters -------------------------------------------------------------

bool RenderDevice::IsWindowed() { return RenderDeviceDetail::State().mbWindowed; }
Vector2 RenderDevice::GetWindowSize() { return RenderDeviceDetail::State().mWindowSize; }
Vector2 RenderDevice::GetFullscreenSize() { return RenderDeviceDetail::State().mFullscreenSize; }
int32_t RenderDevice::GetTextureQuality() { return RenderDeviceDetail::State().mTextureQuality; }
bool RenderDevice::GetFXAntiAliasing() { return RenderDeviceDetail::State().mbFXAntiAliasing; }
int32_t RenderDevice::GetFXAntiAliasingType() { return RenderDeviceDetail::State().mFXAntiAliasingType; }
int32_t RenderDevice::GetFXBrushQuality() { return RenderDeviceDetail::State().mFXBrushQuality; }

void RenderDevice::SetWindowed(bool bWindowed) {
    if (bWindowed != RenderDeviceDetail::State().mbWindowed)
        ToggleWindowed(true);
}

// With bWrite false the mode changes for the running program while the stored preference keeps its
// value.
void RenderDevice::ToggleWindowed(bool bWrite) {
    RenderDeviceDetail::ModuleState& state = RenderDeviceDetail::State();
    // Flipped before the key is written, so a callback that arrives in SetWindowed finds the
    // values equal and does not toggle back.
    state.mbWindowed = !state.mbWindowed;
    if (bWrite) {
        // An equal value is not stored again, so "Windowed" does not call
        // back a second time.
        if (PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences())
            WriteKey(*preferences, kWindowedKey, state.mbWindowed);
    }
    if (state.mbWindowed)
        SetWindowedStyle();
    // The device is not reset here; the request is only recorded.
    SetResetPending();
}

// Has no check for an equal size, unlike SetFullscreenSize, so each call requests a reset. The
// window size key has no callback in the tables above, so writing it does not lead back here
// through them.
void RenderDevice::SetWindowSize(const Vector2& size) {
    RenderDeviceDetail::State().mWindowSize = size;
    if (PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences())
        WriteKey(*preferences, kWindowSizeKey, size);
    SetResetPending();
}

void RenderDevice::SetFullscreenSize(const Vector2& size) {
    Vector2& stored = RenderDeviceDetail::State().mFullscreenSize;
    const float dx = stored.x - size.x;
    const float dy = stored.y - size.y;
    if (dx * dx + dy * dy < kSameSizeSquared)
        return;
    // Stored before the key is written: the write can call StoreFullscreenSize, which comes back
    // here and must find the size unchanged to stop.
    stored = size;
    if (PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences())
        WriteKey(*preferences, kFullscreenSizeKey, size);
    SetResetPending();
}

void RenderDevice::SetTextureQuality(int32_t quality) {
    int32_t& stored = RenderDeviceDetail::State().mTextureQuality;
    if (quality == stored)
        return;
    // Stored before the unload, so code asking GetTextureQuality while textures are dropped gets
    // the new value. The preference is not written here. Without the service only the number
    // changes.
    stored = quality;
    if (RenderPreferenceService* const service = PreferenceService())
        service->UnloadTexturesForQuality();
}

// ---- Render preferences -------------------------------------------------------------------------

namespace {

using PrefSetter = void (RenderDevice::RenderPrefs::*)(bool);

// Pairs a key's text with a member function, so a new render preference needs one row here and its
// setter; Register binds the row to the object.
struct PrefKey {
    const char* mpName;
    PrefSetter mSetter;
};

// In registration order.
const PrefKey kPrefKeys[] = {
    {"Legacy Light Limits", &RenderDevice::RenderPrefs::SetLegacyLightLimits},
    {"Extended Specular", &RenderDevice::RenderPrefs::SetExtendedSpecular},
    {"Force Load Full Textures", &RenderDevice::RenderPrefs::SetForceLoadFullTextures},
    {"Enable Brush Outline", &RenderDevice::RenderPrefs::SetEnableBrushOutline},
    {"Use Legacy DOF", &RenderDevice::RenderPrefs::SetUseLegacyDOF},
    {"Gamma Correct", &RenderDevice::RenderPrefs::SetGammaCorrect},
    {"Legacy Use Default Lighting Group", &RenderDevice::RenderPrefs::SetLegacyUseDefaultLightingGroup},
    {"Text Leading Fix", &RenderDevice::RenderPrefs::SetTextLeadingFix},
};

// Stores a changed value; true when it changed.
bool StoreChanged(bool& stored, bool value) {
    if (stored == value)
        return false;
    stored = value;
    return true;
}

// Without the service nothing is marked. The changed preference is already stored by then and is
// not rolled back.
void MarkRenderObjects(uint32_t flags) {
    if (RenderPreferenceService* const service = PreferenceService())
        service->MarkRenderObjectsForUpdate(flags);
}

void UpdateLights(uint32_t flags) {
    if (RenderPreferenceService* const service = PreferenceService())
        service->UpdateLights(flags);
}

} // namespace

// One object, built on the first call. Its address stays valid for the rest of the run, which
// matters because Register hands it to the callbacks.
RenderDevice::RenderPrefs& RenderDevice::GetRenderPrefs() {
    static RenderPrefs prefs;
    return prefs;
}

// Repeated calls do nothing once registered. If the preferences are not loaded yet, the flag stays
// false and a later call can still succeed.
void RenderDevice::RenderPrefs::Register() {
    if (mbRegistered)
        return;
    PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences();
    if (!preferences)
        return;
    for (const PrefKey& key : kPrefKeys) {
        if (FunctionBase* const callback = CreateMethodCallback(this, this, key.mSetter))
            preferences->AddKeyCallback(Symbol(key.mpName), callback);
    }
    // Set before the callbacks run, so a setter that led back into Register would return at once.
    // The call that follows brings the stored values into this object.
    mbRegistered = true;
    preferences->CallAllCallbacks(this);
}

void RenderDevice::RenderPrefs::Unregister() {
    if (!mbRegistered)
        return;
    PropertySet* const preferences = RenderDeviceDetail::LoadedPreferences();
    if (!preferences)
        return;
    // Removes by object instead of by pattern, so unlike RemoveSetting it needs no matching
    // callbacks to be built. The preference values held here stay as they are.
    preferences->RemoveCallbacksOf(this, Symbol());
    mbRegistered = false;
}

void RenderDevice::RenderPrefs::SetLegacyLightLimits(bool bValue) {
    // The refresh hangs on a real change, so the first round of callbacks costs nothing for values
    // that equal the current ones.
    if (StoreChanged(mbLegacyLightLimits, bValue))
        MarkRenderObjects(kLightingObjectFlags);
}

void RenderDevice::RenderPrefs::SetExtendedSpecular(bool bValue) {
    if (StoreChanged(mbExtendedSpecular, bValue))
        MarkRenderObjects(kLightingObjectFlags);
}

void RenderDevice::RenderPrefs::SetForceLoadFullTextures(bool bValue) { mbForceLoadFullTextures = bValue; }

void RenderDevice::RenderPrefs::SetEnableBrushOutline(bool bValue) { mbEnableBrushOutline = bValue; }

// Stores the value and ignores whether it changed, as no refresh is triggered from here.
void RenderDevice::RenderPrefs::SetUseLegacyDOF(bool bValue) { StoreChanged(mbUseLegacyDOF, bValue); }

void RenderDevice::RenderPrefs::SetGammaCorrect(bool bValue) {
    if (!StoreChanged(mbGammaCorrect, bValue))
        return;
    // Lights first: the objects' refresh reads them.
    UpdateLights(kLightFlags);
    MarkRenderObjects(kGammaObjectFlags);
}

// Updates the lights without marking render objects, unlike SetGammaCorrect, which does both.
void RenderDevice::RenderPrefs::SetLegacyUseDefaultLightingGroup(bool bValue) {
    if (StoreChanged(mbLegacyUseDefaultLightingGroup, bValue))
        UpdateLights(kLightFlags);
}

// Text is laid out again only after a real change; without the service the new value is stored and
// no layout is requested.
void RenderDevice::RenderPrefs::SetTextLeadingFix(bool bValue) {
    if (!StoreChanged(mbTextLeadingFix, bValue))
        return;
    if (RenderPreferenceService* const service = PreferenceService())
        service->RelayoutText();
}
