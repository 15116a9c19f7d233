/*
 * Two benchmarks measure the cost per draw over the same seeded inputs. The first builds its
 * device, program and mesh once, then in each iteration resets one linear heap, records a new
 * frame into it draw by draw, prepares and executes that frame inside a scene, and checks the
 * device's call log with the timer paused. The second computes its sort keys beforehand and times
 * only a sort and a block copy per draw. Both report iterations times kDraws as items, so their
 * rates compare directly. Each draw holds the address of the device object's program, so that
 * object must outlive the frames.
 */
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Direct3D.h"

#include "../../Tests/render/core/GFXShaderStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

// A frame of 10,000 draws in three passes on the d3d9 stand-in: built (key,
// parameter groups with object and colour blocks, geometry, program,
// primitives), prepared, and executed pass by pass (sorted, then each draw
// through the effect cache's DrawWithProgram: parameters bound, vertex
// input found, device draw), per draw. The floor is what any draw list
// must do at least: sort 10,000 64-bit keys and copy 600 bytes per draw.

namespace {

using namespace d3d9;

constexpr int kDraws = 10000;
constexpr int kPasses = 3;
constexpr uint32_t kCopyBytes = 600;
// Buffer numbers double as bit positions in the pass's parameter mask, which is shifted from 1u,
// so both must stay below 32.
constexpr int32_t kObjectBuffer = 3;
constexpr int32_t kSimpleBuffer = 10;

// What varies from draw to draw: three fields for the sort key, a transform for the object block
// and a colour for the simple block.
struct DrawInput {
    int32_t mCategory;
    int32_t mLayer;
    int32_t mSubOrder;
    Matrix4 mWorld;
    Color mColor;
};

// The fixed seed gives both benchmarks the same draws, so the floor sorts the same key fields as
// the full frame. The integer bounds are inclusive: layers run from -20 to 20, negatives included.
// The colour is constant, since its value affects neither order nor amount of work.
std::vector<DrawInput> RandomInputs() {
    std::mt19937 rng(34);
    std::uniform_int_distribution<int32_t> category(0, 3), layer(-20, 20), subOrder(0, 1023);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<DrawInput> inputs(kDraws);
    for (DrawInput& input : inputs) {
        input.mCategory = category(rng);
        input.mLayer = layer(rng);
        input.mSubOrder = subOrder(rng);
        input.mWorld.SetTranslation(Vector3(value(rng), value(rng), value(rng)));
        input.mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    }
    return inputs;
}

// A windowed stand-in device with the device context, the effect cache, one
// quad's mesh vertex state and a ready program of one pass reading the
// object and simple-colour blocks.
class StandInDevice {
public:
    // Builds from the bottom up: device, context and effect cache first, then the mesh, shaders
    // and program made through them, and last the target binding, which needs the device's back
    // buffer and depth surface.
    StandInDevice() {
        StandIn::Reset();
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 32;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.Windowed = 1;
        // Asks for the depth surface that the target binding fetches further down.
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        mpDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
        mpDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                 &parameters, &mpDevice);
        mpContext = GFXPlatformContext::Create(mpDevice);
        K3EffectCache::Create();

        mpLayout = new K3MeshVertexState;
        const K3MeshAttributeDesc position = {2, 0, 0};   // float3 position
        const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        mpLayout->AddVertexBuffer(4, &position, 1, eGFXUsage_Static, false, nullptr)->SetData(4, positions);
        // Two triangles share the diagonal from vertex 0 to vertex 2, so four vertices serve six
        // indices.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mpLayout->SetIndexBuffer(K3MeshBuffer::CreateIndexBuffer(6, 0, eGFXUsage_Static));
        mpLayout->GetIndexBuffer()->SetData(6, indices);

        const std::vector<uint8_t> vertexShader = gfxtest::Stream(0, {{uint32_t(kObjectBuffer), 0, 9}}).Bytes();
        const std::vector<uint8_t> pixelShader = gfxtest::Stream(1, {{uint32_t(kSimpleBuffer), 0, 4}}).Bytes();
        mpVertexShader = mpContext->CreateShader(0, vertexShader.data(), uint32_t(vertexShader.size()));
        mpPixelShader = mpContext->CreateShader(1, pixelShader.data(), uint32_t(pixelShader.size()));
        mPass.mpDeviceProgram = mpContext->CreateProgram(mpVertexShader, mpPixelShader);
        // Bits 3 and 10 are set, giving 8 + 1024 = 1032: the two buffers the shaders above were
        // made to read and each draw supplies.
        mPass.mParameterSet[0] = 1u << kObjectBuffer | 1u << kSimpleBuffer;
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        // The program is assembled by hand, so its state is also set by hand, after its pass
        // pointer and count are filled in.
        mProgram.mState.store(eProgramState_Ready);

        RenderDevice::TargetBindingDevice binding;
        binding.mpDevice = mpDevice;
        binding.mpBackBuffer = mpDevice->BackBuffer();
        binding.mpDepthSurface = mpDevice->AutoDepthStencil();
        RenderDevice::AttachTargetBinding(binding);
    }
    // Takes things down in reverse: the binding goes while the device still exists, the program
    // before its shaders, and the context before the device.
    ~StandInDevice() {
        RenderDevice::DetachTargetBinding();
        // Cleared by hand because a member's own destructor runs after this body, when the context
        // and device have already been let go.
        mpLayout = nullptr;
        K3EffectCache::Shutdown();
        mpContext->ReleaseProgram(mPass.mpDeviceProgram);
        mpContext->ReleaseShader(mpPixelShader);
        mpContext->ReleaseShader(mpVertexShader);
        GFXPlatformContext::Destroy();
        mpDevice->Release();
        mpDirect3D->Release();
        StandIn::Reset();
    }
    // A copy's program would still point at the first object's pass, and both destructors would
    // release the same device objects.
    StandInDevice(const StandInDevice&) = delete;
    StandInDevice& operator=(const StandInDevice&) = delete;

    // Scans the whole call log, so the result covers one frame only if the log was cleared after
    // the previous one. Refused draws are left out because their result is not D3D_OK.
    int CountAcceptedDraws() const {
        int count = 0;
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::DrawIndexedPrimitive && call.mResult == D3D_OK)
                ++count;
        return count;
    }

    IDirect3D9* mpDirect3D = nullptr;
    IDirect3DDevice9* mpDevice = nullptr;
    GFXPlatformContext* mpContext = nullptr;
    Ptr<K3MeshVertexState> mpLayout;
    GFXPlatformShader* mpVertexShader = nullptr;
    GFXPlatformShader* mpPixelShader = nullptr;
    K3EffectPass mPass;
    K3EffectProgram mProgram;
};

// The object and simple-colour buffers a mesh draw binds.
EffectParameterSet MeshDrawSet() {
    EffectParameterSet set;
    set.Add(kObjectBuffer);
    set.Add(kSimpleBuffer);
    return set;
}

// Records one draw. The parameter group has to be added first, because the two fill calls write
// straight into the storage it hands out. Block sizes are passed in bytes, hence the float counts
// times 4.
void BuildDraw(RenderPass& pass, const StandInDevice& device, const DrawInput& input, const EffectParameterSet& set,
               const K3ObjectParameters& object, const Vector4& clipPlane) {
    RenderInst* const draw = pass.AddRenderInst();
    draw->SetSortKey(input.mCategory, input.mLayer, input.mSubOrder);
    const K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(draw->mParameterGroups, *pass.mpHeap, set);
    FillObjectParameterBuffer(static_cast<float*>(group->GetParameterData(nullptr, kObjectBuffer, kObjectBlockFloats * 4)),
                              input.mWorld, object);
    FillColorParameterBuffer(static_cast<float*>(group->GetParameterData(nullptr, kSimpleBuffer, kColorBlockFloats * 4)),
                             input.mColor, clipPlane);
    draw->mpVertexState = device.mpLayout.Get();
    // The device is const here but the draw wants a mutable pointer; the cast only bridges the
    // two, as the program object itself is not const.
    draw->mpProgram = const_cast<K3EffectProgram*>(&device.mProgram);
    // Covers the quad's vertices 0 to 3, the lowest and highest its indices use.
    draw->SetVertexRange(0, 3);
    draw->SetPrimitives(4, 0, 2, 1);
}

void BM_DrawListBuildSortPrepareExecute(benchmark::State& state) {
    Thread::Initialize();
    // Passes sort in the thread's scratch heap, as on the render thread.
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(1 << 20);
    StandInDevice device;
    const std::vector<DrawInput> inputs = RandomInputs();
    const EffectParameterSet set = MeshDrawSet();
    const K3ObjectParameters object;
    const Vector4 clipPlane(0, 1, 0, 0);
    LinearHeap heap(1 << 20);
    int32_t frameNumber = 2;
    for (auto _ : state) {
        // The previous iteration's frame has been destroyed by now, so its memory can be reused
        // for the next one.
        heap.Reset();
        RenderFrame frame(heap, frameNumber++, nullptr);
        K3RenderTargetUsage usage(heap, 64, 32);
        RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
        RenderPass* passes[kPasses];
        // The loop variable is a reference to the array slot, so assigning it stores the pass in
        // passes.
        for (RenderPass*& pass : passes) {
            RenderPassDesc desc;
            desc.mbBackBuffer = true;
            pass = view->CreateAndAddPass(desc, usage);
        }
        // Deals draws out in turn: 0, 1 and 2 go to passes 0, 1 and 2, and draw 3 to pass 0 again.
        // With 10,000 draws the first pass gets 3,334 and the others 3,333 each.
        for (int i = 0; i < kDraws; ++i)
            BuildDraw(*passes[i % kPasses], device, inputs[size_t(i)], set, object, clipPlane);
        frame.Prepare(usage);

        // Without the render device module the scene is begun here.
        device.mpDevice->BeginScene();
        frame.Execute(nullptr);
        device.mpDevice->EndScene();
        device.mpContext->EndFrame();
        // Walking and clearing the call log is checking work and must stay out of the measured
        // time.
        state.PauseTiming();
        if (device.CountAcceptedDraws() != kDraws)
            state.SkipWithError("the device refused draws");
        // Without this the second frame would count 20,000 draws and fail the comparison with
        // kDraws.
        device.mpDevice->ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawListBuildSortPrepareExecute)->Unit(benchmark::kMicrosecond);

void BM_KeySortAndRecordCopyFloor(benchmark::State& state) {
    const std::vector<DrawInput> inputs = RandomInputs();
    std::vector<uint64_t> source(kDraws);
    for (int i = 0; i < kDraws; ++i)
        source[size_t(i)] = MakeLayerSortKey(inputs[size_t(i)].mCategory, inputs[size_t(i)].mLayer,
                                             inputs[size_t(i)].mSubOrder);
    std::vector<uint64_t> keys(kDraws);
    const std::vector<uint8_t> record(kCopyBytes, 0x5A);
    std::vector<uint8_t> copies(size_t(kDraws) * kCopyBytes);
    for (auto _ : state) {
        // Restores the unsorted order; otherwise every iteration after the first would sort keys
        // already in order.
        std::copy(source.begin(), source.end(), keys.begin());
        std::sort(keys.begin(), keys.end());
        for (int i = 0; i < kDraws; ++i)
            std::memcpy(copies.data() + size_t(i) * kCopyBytes, record.data(), kCopyBytes);
        // Exposes both buffers to the optimiser as used, so the sort and the copies cannot be
        // dropped as dead work.
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_KeySortAndRecordCopyFloor)->Unit(benchmark::kMicrosecond);

} // namespace
