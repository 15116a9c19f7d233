#pragma once

// A game window, loaded preferences and a fresh d3d9 stand-in for the render
// device's tests; what the device made is released and checked for leaks at
// the end of each test.

#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/services/EnginePreferences.h"
#include "Platform/d3d9/Direct3D.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <memory>

namespace RenderDeviceTestSupport {

// The handle registry and object cache that preferences live in.
class PreferencesScope {
public:
    PreferencesScope() {
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
    }
    ~PreferencesScope() {
        ReleasePreferences();
        mpCache->Shutdown();
        mpCache.reset();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }
    PreferencesScope(const PreferencesScope&) = delete;
    PreferencesScope& operator=(const PreferencesScope&) = delete;

private:
    std::unique_ptr<ObjectCacheManager> mpCache;
};

inline intptr_t IgnoreMessages(void*, const ui::Message&) { return 0; }

// A game window, loaded preferences and a fresh stand-in.
class DeviceFixture : public testing::Test {
protected:
    void SetUp() override {
        d3d9::StandIn::Reset();
        mDirect3DAtStart = d3d9::DeviceObject::LiveCount(d3d9::ObjectKind::Direct3D);
        mSurfacesAtStart = d3d9::DeviceObject::LiveCount(d3d9::ObjectKind::Surface);
        mMisuseAtStart = d3d9::DeviceObject::MisuseCount();
        mpWindow = ui::Window::Create({10, 20, 10 + 640, 20 + 360}, false, 0, &IgnoreMessages, nullptr);
        mpPreferences = std::make_unique<PreferencesScope>();
        ASSERT_NE(GetPreferences(), nullptr);
        // Every test starts from the same settings.
        SetWindowed(true);
        SetSize("Window Size", Vector2(800.0f, 450.0f));
        SetSize("Fullscreen Size", Vector2(1024.0f, 768.0f));
        Preferences().SetKeyValue<bool>(Symbol("Force software vertex processing"), false);
    }

    void TearDown() override {
        RenderDevice::Shutdown();
        // Back to the start mode and sizes for the next test.
        RenderDevice::SetWindowed(true);
        RenderDevice::SetWindowSize(Vector2(800.0f, 450.0f));
        RenderDevice::SetFullscreenSize(Vector2(1024.0f, 768.0f));
        RenderDevice::Shutdown();
        PropertySet::ProcessPendingCallbacks();
        mpPreferences.reset();
        ui::Window::Destroy(mpWindow);
        EXPECT_EQ(d3d9::StandIn::LiveDeviceCount(), 0);
        EXPECT_EQ(d3d9::DeviceObject::LiveCount(d3d9::ObjectKind::Direct3D), mDirect3DAtStart);
        EXPECT_EQ(d3d9::DeviceObject::LiveCount(d3d9::ObjectKind::Surface), mSurfacesAtStart);
        EXPECT_EQ(d3d9::DeviceObject::MisuseCount(), mMisuseAtStart);
        d3d9::StandIn::Reset();
    }

    PropertySet& Preferences() { return *GetPreferences(); }
    void SetWindowed(bool bWindowed) { Preferences().SetKeyValue<bool>(Symbol("Windowed"), bWindowed); }
    void SetSize(const char* key, const Vector2& size) { Preferences().SetKeyValue<Vector2>(Symbol(key), size); }
    Vector2 GetSize(const char* key) {
        Vector2 size(-1.0f, -1.0f);
        Preferences().GetKeyValue<Vector2>(Symbol(key), size);
        return size;
    }

    ui::Window* mpWindow = nullptr;
    std::unique_ptr<PreferencesScope> mpPreferences;
    int32_t mDirect3DAtStart = 0;
    int32_t mSurfacesAtStart = 0;
    uint64_t mMisuseAtStart = 0;
};

} // namespace RenderDeviceTestSupport
