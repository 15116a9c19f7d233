// Feeds arbitrary effect preload packs to the pack reader (see
// EffectPreloadPackFuzzInputs.h), then has the effect cache preload what
// they list, as loading a pack does, with every entry's time come at once.
// The cache holds the effect pack fixtures on a d3d9 stand-in device, so
// that the listed variants are found and their programs made; started once,
// as renderer start-up does.

#include "EffectPreloadPackFuzzInputs.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/Direct3D.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

using namespace d3d9;

IDirect3DDevice9* MakeDevice() {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 32;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.Windowed = 1;
    IDirect3D9* const direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    if (!direct3D || direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                            D3DCREATE_MULTITHREADED | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &parameters, &device) != D3D_OK)
        return nullptr;
    return device;
}

bool LoadFixturePack(const char* name) {
    std::ifstream file(std::string(ENGINE_EFFECT_PACK_FIXTURES) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    return !bytes.empty() && stream->Write(op) && GetEffectCache()->LoadEffectPack(stream, name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    Thread::Initialize();
    if (!JobScheduler::Initialize(2) || !AsyncHeap::Initialize() || !DataStreamContainerCache::Initialize())
        abort();
    // No render thread: workers run the device jobs that make programs.
    JobScheduler::Get()->SetDeviceJobLimit(2);
    IDirect3DDevice9* const device = MakeDevice();
    if (!device || !GFXPlatformContext::Create(device))
        abort();
    InitEffectCatalog();
    K3EffectCache::Create();
    if (!GetEffectCache())
        abort();
    for (const char* pack : {"fx_simple.k3fxpack", "fx_text.k3fxpack", "fx_b.k3fxpack", "fx_a.k3fxpack"})
        if (!LoadFixturePack(pack))
            abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EffectPreloadPackFuzz::ReadEffectPreloadPackInput(data, size))
        abort();
    if (PreloadEffectPackBytes(data, size, "fuzz input", 0.0f) !=
        EffectPreloadPackFuzz::ReadsAsAPack(data, size))
        abort();
    // Every scheduled entry's time has come.
    GetEffectCache()->StartDuePreloads(std::numeric_limits<float>::infinity());
    return 0;
}
