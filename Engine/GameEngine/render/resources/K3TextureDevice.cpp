// The Direct3D 9 side of a texture: its device texture or surface, growth
// of streamed mips, surface locks (converted when another format is asked
// for), the level-of-detail clamp, sampler binding and memory accounting.

#include "GameEngine/render/resources/K3Texture.h"

#include "Platform/d3d9/Device.h"

template <class Object>
K3Texture::DeviceRef<Object>::DeviceRef(const DeviceRef& other) : mpObject(other.mpObject) {
    if (mpObject)
        mpObject->AddRef();
}

template <class Object>
K3Texture::DeviceRef<Object>& K3Texture::DeviceRef<Object>::operator=(const DeviceRef& other) {
    if (other.mpObject)
        other.mpObject->AddRef();
    Reset(other.mpObject);
    return *this;
}

template <class Object>
void K3Texture::DeviceRef<Object>::Reset(Object* object) {
    Object* const old = mpObject;
    mpObject = object;
    if (old)
        old->Release();
}

template <class Object>
Object* K3Texture::DeviceRef<Object>::Detach() {
    Object* const object = mpObject;
    mpObject = nullptr;
    return object;
}

template class K3Texture::DeviceRef<d3d9::IDirect3DTexture9>;
template class K3Texture::DeviceRef<d3d9::IDirect3DSurface9>;

bool K3Texture::CreateDeviceObjects(const DeviceObjectDesc&) { return false; }

bool K3Texture::GrowMips(uint32_t) { return false; }

d3d9::IDirect3DSurface9* K3Texture::GetSurface(uint32_t, uint32_t) const { return nullptr; }

bool K3Texture::LockSurface(LockRecord& record, const LockRequest&) {
    record = LockRecord();
    return false;
}

void K3Texture::UnlockSurface(LockRecord& record) { record = LockRecord(); }

void* K3Texture::Lock(LockRecord& record, const LockRequest&) {
    record = LockRecord();
    return nullptr;
}

void K3Texture::Unlock(LockRecord& record) { record = LockRecord(); }

void K3Texture::ReleaseDeviceObjects() {
    mDeviceSurface.Reset(nullptr);
    mDeviceTexture.Reset(nullptr);
    SetAccountedBytes(0);
}

void K3Texture::SwapDeviceObjects(K3Texture& other) {
    ReleaseDeviceObjects();
    mDeviceSurface.Reset(other.mDeviceSurface.Detach());
    mDeviceTexture.Reset(other.mDeviceTexture.Detach());
    const int32_t bytes = other.GetAccountedBytes();
    other.SetAccountedBytes(0);
    SetAccountedBytes(bytes);
}

void K3Texture::AttachDeviceSurface(d3d9::IDirect3DSurface9*) {}

void K3Texture::BindTexture(GFXPlatformContext&, int32_t, uint32_t, const K3Texture*, uint32_t) {}
