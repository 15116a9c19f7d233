#pragma once

// The stand-in device, the simple effects of immediate drawing (untextured
// and textured, opaque and alpha-blended, both techniques) in a pack made by
// the demo pack's writer, and the built-in geometry with the dynamic draw
// pool: what benchmarks of screen drawing need. Link
// tools/effectpack/EffectPackWriter.cpp.

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/Direct3D.h"

#include "SmallDevice.h"

#include "../../tools/effectpack/EffectPackWriter.h"

#include <cstring>
#include <initializer_list>
#include <vector>

// Loads the writer's pack into the effect cache as a stored pack file of that name.
inline bool LoadBenchEffectPack(EffectPackWriter& writer, const char* name) {
    std::vector<uint8_t> stored = {'N', 'C', 'Q', 'B'};
    const std::vector<uint8_t> pack = writer.Build();
    for (int i = 0; i < 8; ++i)
        stored.push_back(uint8_t(uint64_t(pack.size()) >> (8 * i)));
    stored.insert(stored.end(), pack.begin(), pack.end());
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    DataStreamCursor(stream, 0).WriteExact(stored.data(), uint32_t(stored.size()));
    return GetEffectCache()->LoadEffectPack(stream, name);
}

class BenchEffects {
public:
    BenchEffects() {
        Thread::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetDeviceJobLimit(2);
        mbReady = CreateSmallBenchDevice(mpDirect3D, mpDevice);
        if (!mbReady)
            return;
        InitEffectCatalog();
        const bool bLoaded = LoadImmediateEffects();
        CreateBuiltInRenderResources();
        mbReady = bLoaded && DynamicDrawData::PoolExists();
    }
    ~BenchEffects() {
        ReleaseBuiltInRenderResources();
        K3EffectCache::Shutdown();
        GFXPlatformContext::Destroy();
        if (mpDevice)
            mpDevice->Release();
        mpDirect3D->Release();
        JobScheduler::Shutdown();
    }
    BenchEffects(const BenchEffects&) = delete;
    BenchEffects& operator=(const BenchEffects&) = delete;

    bool IsReady() const { return mbReady; }

    // Loads the pack of the simple effects into the effect cache.
    static bool LoadImmediateEffects() {
        EffectPackWriter writer;
        EffectPackPassDesc pass;
        pass.mVertexShader = writer.AddShader(0, {{3, 0, 4}}, SimpleShader({1, 1, 0}));
        pass.mPixelShader = writer.AddShader(1, {}, SimpleShader({1, 2, 1, 0}));
        for (const uint64_t blend : {uint64_t(0), FromDynamicFeatureBits(kBlendFlag_Alpha)}) {
            for (uint32_t technique = 0; technique < 2; ++technique) {
                writer.AddProgram(kEffectType_SceneSimple, blend, technique, {pass});
                writer.AddProgram(kEffectType_SceneSimple, kStaticFeature_VertexColor | blend, technique, {pass});
                writer.AddProgram(kEffectType_SceneSimpleTexture, blend, technique, {pass});
            }
        }
        return LoadBenchEffectPack(writer, "immediate.k3fxpack");
    }

private:
    // "SIMPLE-SHADER" records the stand-in compiles.
    static std::vector<uint8_t> SimpleShader(std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> bytes(16, 0);
        std::memcpy(bytes.data(), "SIMPLE-SHADER", 13);
        for (const uint32_t word : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(word >> (8 * i)));
        return bytes;
    }

    d3d9::IDirect3D9* mpDirect3D = nullptr;
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
    bool mbReady = false;
};
