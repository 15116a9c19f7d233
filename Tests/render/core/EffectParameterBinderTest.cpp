// The parameter binder on the d3d9 stand-in: which group supplies each
// parameter, the defaults, what reaches the device (its state and call
// log), and the caches that keep repeated binds off the device.

#include "GameEngine/render/core/EffectParameterBinder.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "EffectParameterTestSupport.h"
#include "GFXShaderStream.h"
#include "../../platform/d3d9/StandInFixture.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace d3d9;
using gfxtest::Stream;

constexpr int32_t kCamera = 0;
constexpr int32_t kBatch = 4;
constexpr int32_t kSimple = 10;
constexpr int32_t kDiffuse = 16;
constexpr int32_t kShadowMap = 19;      // read by the vertex stage
constexpr int32_t kProjected = 20;
constexpr int32_t kRenderTarget = 24;

// Registers: "BufferCamera" at vertex 0 (27), "BufferBatch" at vertex 40 and
// pixel 0 (7 each), "BufferSimple" at pixel 8 (4); samplers: diffuse at
// pixel 0, projected at 1, render target at 2, shadow map at vertex 1.
constexpr uint32_t kBatchVertexRegister = 40;
constexpr uint32_t kSimplePixelRegister = 8;
// The device state keeps the textures of both stages in one array, the vertex samplers after the
// pixel samplers, so vertex sampler 1 is found at kPixelSamplerCount + 1.
constexpr uint32_t kShadowMapSlot = kPixelSamplerCount + 1;

using effecttest::TextureStandIn;

// Device textures and sampler words of the stand-ins, and the stamps.
class FakeTextures final : public EffectTextureService {
public:
    struct Entry {
        IDirect3DTexture9* mpDeviceTexture = nullptr;
        uint32_t mSamplerState = K3SamplerStateBlock::kDefault;
        // The frame number given to Apply, written through MarkUsed; tests read it to see that a
        // bound texture was stamped.
        uint32_t mLastUsed = 0;
        bool mbSRGB = false;
    };
    IDirect3DTexture9* GetDeviceTexture(K3Texture& texture) override { return mEntries[&texture].mpDeviceTexture; }
    bool ReadsAsSRGB(const K3Texture& texture) override { return mEntries[&texture].mbSRGB; }
    uint32_t GetSamplerState(const K3Texture& texture) override { return mEntries[&texture].mSamplerState; }
    void MarkUsed(K3Texture& texture, uint32_t frame) override { mEntries[&texture].mLastUsed = frame; }

    std::map<const K3Texture*, Entry> mEntries;
};

// Targets 1 and 2 exist; only target 1 has a texture (stand-in 5).
class FakeTargets final : public EffectRenderTargetLookup {
public:
    K3Texture* GetTargetTexture(uint32_t targetId, uint32_t mip) override {
        // Each question is logged before it is answered, so a test sees the id and mip the binder
        // took out of a reference even when the target has no texture.
        mAsked.emplace_back(targetId, mip);
        return targetId == 1 ? TextureStandIn(5) : nullptr;
    }
    std::vector<std::pair<uint32_t, uint32_t>> mAsked;
};

// Owns everything a bind needs. Tests change the fakes' entries and the groups, then call Apply
// and look at mpDevice.
class BinderTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        InitEffectParameterTables();
        MakeDevice();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        // The differing word counts give the two programs different shader bytes, while their
        // parameters and registers stay the same. Switching between them thus changes the program
        // and nothing else.
        mProgram.mpProgram = MakeProgram(2);
        mOtherProgram.mpProgram = MakeProgram(3);
        for (const int32_t id : {kCamera, kBatch, kSimple, kDiffuse, kShadowMap, kProjected, kRenderTarget}) {
            mProgram.mNeeded.Add(id);
            mOtherProgram.mNeeded.Add(id);
        }
        for (int32_t i = 0; i < 6; ++i) {
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
            mTextures.mEntries[TextureStandIn(i)].mpDeviceTexture = texture;
        }
        mpBuffer = effecttest::MakeParameterBuffer(64);
        std::vector<float> contents(64);
        // Float i holds the value i, so the first value in a register shows the offset it was read
        // from: a bind from 44 puts 44 there.
        for (uint32_t i = 0; i < 64; ++i)
            contents[i] = float(i);
        mpBuffer->Update(contents.data(), 64 * 4, 0);
        mpBinder = std::make_unique<EffectParameterBinder>(*mpContext);
        // Drops the calls made while setting up, such as the six CreateTexture calls, so that
        // counts start with the test's own work.
        mpDevice->ClearCalls();
    }
    void TearDown() override {
        // The binder was built on the context, so it goes first. The shader objects are released
        // through the context and must go before Destroy, and the base fixture's TearDown comes
        // last.
        mpBinder.reset();
        // Gives back the one reference that MakeParameterBuffer took.
        mpBuffer->ModifyRefCount(-1);
        for (auto& [texture, entry] : mTextures.mEntries)
            entry.mpDeviceTexture->Release();
        for (GFXPlatformObject* const object : mObjects)
            mpContext->ReleaseObject(object);
        GFXPlatformContext::Destroy();
        StandInTest::TearDown();
    }

    // Builds a vertex and a pixel stream and links their shaders. Each triple is the parameter id,
    // its first register and its register count; for a sampler the register is the sampler index.
    // kBatch stands in both streams, so one bind of it has to reach both stages.
    GFXPlatformProgram* MakeProgram(uint32_t bytecodeWords) {
        const std::vector<uint8_t> vertex =
            Stream(0, {{kCamera, 0, 27}, {kBatch, kBatchVertexRegister, 7}, {kShadowMap, 1, 1}}, bytecodeWords).Bytes();
        const std::vector<uint8_t> pixel = Stream(1, {{kBatch, 0, 7},
                                                      {kSimple, kSimplePixelRegister, 4},
                                                      {kDiffuse, 0, 1},
                                                      {kProjected, 1, 1},
                                                      {kRenderTarget, 2, 1}},
                                                  bytecodeWords)
                                               .Bytes();
        GFXPlatformShader* const vertexShader = mpContext->CreateShader(0, vertex.data(), uint32_t(vertex.size()));
        GFXPlatformShader* const pixelShader = mpContext->CreateShader(1, pixel.data(), uint32_t(pixel.size()));
        GFXPlatformProgram* const program = mpContext->CreateProgram(vertexShader, pixelShader);
        // The program is listed before its shaders, and TearDown walks the list in this order, so
        // the program is released before the shaders it was made from.
        mObjects.insert(mObjects.end(), {program, vertexShader, pixelShader});
        return program;
    }

    // Makes a group with an entry for each id but nothing bound yet. The returned reference stays
    // valid while more groups are added, since a deque does not move its elements when it grows at
    // the end. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    K3EffectParameterGroup& NewGroup(std::initializer_list<int32_t> ids) {
        EffectParameterSet set;
        for (const int32_t id : ids)
            set.Add(id);
        mGroups.emplace_back();
        EXPECT_TRUE(mGroups.back().CreateFromSet(mHeap, set));
        return mGroups.back();
    }
    // The order of the groups is their priority, the first one highest. An empty list leaves every
    // parameter to its default.
    void Apply(const EffectProgramParameters& program, std::vector<const K3EffectParameterGroup*> groups,
               uint32_t frame = 1) {
        // The installed service lives as long as this scope, so the fake textures serve just this
        // one call.
        ScopedService<EffectTextureService> installed(mTextures);
        ApplyEffectParameters(*mpBinder, program, groups.data(), uint32_t(groups.size()), frame, &mTargets);
    }

    IDirect3DTexture9* DeviceTextureOf(int32_t standIn) { return mTextures.mEntries[TextureStandIn(standIn)].mpDeviceTexture; }
    // Takes the slot in the device's joint array: a pixel sampler's own index, or
    // kPixelSamplerCount plus the index for a vertex sampler.
    IDirect3DBaseTexture9* BoundAt(uint32_t slot) const { return mpDevice->State().mpTextures[slot]; }
    // Returns four floats for each register in one flat list, so 2 registers from 40 give 8
    // values.
    std::vector<float> VertexRegisters(uint32_t first, uint32_t count) const {
        std::vector<float> values;
        for (uint32_t r = first; r < first + count; ++r)
            values.insert(values.end(), mpDevice->State().mVertexConstants[r], mpDevice->State().mVertexConstants[r] + 4);
        return values;
    }
    uint32_t CountCalls(DeviceCallKind kind) const {
        return uint32_t(std::count_if(mpDevice->Calls().begin(), mpDevice->Calls().end(),
                                      [kind](const DeviceCall& call) { return call.mKind == kind; }));
    }

    GFXPlatformContext* mpContext = nullptr;
    std::vector<GFXPlatformObject*> mObjects;
    EffectProgramParameters mProgram;
    EffectProgramParameters mOtherProgram;
    FakeTextures mTextures;
    FakeTargets mTargets;
    K3EffectParameterBuffer* mpBuffer = nullptr;
    std::unique_ptr<EffectParameterBinder> mpBinder;
    // Declared before mGroups, whose groups are created from it, so that it is destroyed after
    // them.
    LinearHeap mHeap{4096};
    std::deque<K3EffectParameterGroup> mGroups;
};

// Where the "projected" sampler comes from, given what two groups bind.
struct SamplerSourceCase {
    const char* name;
    // Without a value the group still exists and has the entry, but nothing is set in it.
    std::optional<std::pair<int32_t, uint32_t>> first;    // kind, stand-in or target
    std::optional<std::pair<int32_t, uint32_t>> second;
    int32_t expected;   // stand-in index, or -1 for the built-in default
};

const SamplerSourceCase kSamplerSourceCases[] = {
    {"the earlier group wins", {{3, 1}}, {{3, 2}}, 1},
    {"a later group fills what the earlier lacks", {}, {{3, 2}}, 2},
    {"an inline entry falls through", {{0, 0}}, {{3, 2}}, 2},
    {"a target with a texture binds it", {{4, 1}}, {{3, 2}}, 5},
    {"a target without texture falls through", {{4, 2}}, {{3, 2}}, 2},
    {"a target without texture, then the default", {{4, 2}}, {}, -1},
    {"nothing bound: the default", {}, {}, -1},
};

TEST_F(BinderTest, EachSamplerComesFromTheFirstGroupThatCanBindIt) {
    for (const SamplerSourceCase& row : kSamplerSourceCases) {
        SCOPED_TRACE(row.name);
        std::vector<const K3EffectParameterGroup*> groups;
        for (const auto& entry : {row.first, row.second}) {
            K3EffectParameterGroup& group = NewGroup({kProjected});
            if (entry && entry->first == eEffectBinding_Object)
                group.SetObject(kProjected, TextureStandIn(int32_t(entry->second)));
            else if (entry && entry->first == eEffectBinding_Value)
                group.SetValue(kProjected, EffectRenderTargetLookup::MakeReference(entry->second, 0));
            groups.push_back(&group);
        }
        // All rows use the same program, so what the previous row left in the binder is dropped
        // before the next one.
        ResetEffectParameterBindings(*mpBinder);
        Apply(mProgram, groups);
        IDirect3DBaseTexture9* const bound = BoundAt(1);
        ASSERT_NE(bound, nullptr);
        if (row.expected >= 0)
            EXPECT_EQ(bound, DeviceTextureOf(row.expected));
        else
            for (int32_t i = 0; i < 6; ++i)
                EXPECT_NE(bound, DeviceTextureOf(i));
    }
}

// Packs target 1 and mip 3 into one value and expects the lookup to be asked for exactly that
// pair, once. The texture it returns is then treated like one bound directly: it reaches sampler 2
// and is stamped with frame 1, Apply's default.
TEST_F(BinderTest, RenderTargetReferencesCarryIdAndMip) {
    K3EffectParameterGroup& group = NewGroup({kRenderTarget});
    group.SetValue(kRenderTarget, EffectRenderTargetLookup::MakeReference(1, 3));
    Apply(mProgram, {&group});
    EXPECT_EQ(mTargets.mAsked, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}}));
    EXPECT_EQ(BoundAt(2), DeviceTextureOf(5));
    EXPECT_EQ(mTextures.mEntries[TextureStandIn(5)].mLastUsed, 1u);
}

// Constant sources for "BufferBatch" (7 registers in each stage) and what
// the vertex stage holds afterwards. The buffer holds 0, 1, 2, ... 63.
struct ConstantSourceCase {
    const char* name;
    int32_t kind;
    // For a buffer this is the offset in floats where reading starts, for memory the number of
    // floats available.
    uint32_t offsetOrCount;
    uint32_t registers;               // uploaded to the vertex stage
    std::vector<float> firstFloats;   // of register 40 on
    bool bNullSource = false;         // the entry names no buffer or memory
};

// Six floats fill one register and half of the next, so 5 and 4 are followed by two zeros in the
// second register.
const float kMemory[6] = {9, 8, 7, 6, 5, 4};

// The count is the floats available divided by 4, rounded up, and at most the 7 registers of the
// parameter. From offset 0 that is (64 + 3) / 4 = 16, cut to 7; for 6 floats in memory it is (6 +
// 3) / 4 = 2. A source with nothing to give is replaced by the default, which fills all 7.
const ConstantSourceCase kConstantSourceCases[] = {
    {"buffer from 0", 1, 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"buffer from 44: (64 - 44 + 3) / 4 = 5 registers", 1, 44, 5, {44, 45, 46, 47, 48, 49, 50, 51}},
    {"memory of 6 floats: 2 registers, the tail padded", 2, 6, 2, {9, 8, 7, 6, 5, 4, 0, 0}},
    {"memory of 0 floats: the all-zero default", 2, 0, 7, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"no buffer: the all-zero default", 1, 0, 7, {0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"no memory: the all-zero default", 2, 6, 7, {0, 0, 0, 0, 0, 0, 0, 0}, true},
};

TEST_F(BinderTest, ConstantsComeFromBuffersMemoryOrTheDefault) {
    for (const ConstantSourceCase& row : kConstantSourceCases) {
        SCOPED_TRACE(row.name);
        // Something else in the registers first, to see them overwritten.
        const std::vector<float> noise(28, -1.0f);
        // 28 floats of -1 fill all 7 registers. They are written straight to the device, past the
        // binder, which does not learn that its registers have changed.
        mpDevice->SetVertexShaderConstantF(kBatchVertexRegister, noise.data(), 7);
        K3EffectParameterGroup& group = NewGroup({kBatch});
        if (row.kind == eEffectBinding_Buffer)
            group.SetBuffer(kBatch, row.bNullSource ? nullptr : mpBuffer, row.offsetOrCount);
        else
            group.SetPointer(kBatch, row.bNullSource ? nullptr : kMemory, row.offsetOrCount);
        // The last three rows all end in the same default. Without the reset the binder would take
        // it as already bound, upload nothing and leave the noise in place.
        ResetEffectParameterBindings(*mpBinder);
        // The noise upload is a call of the same kind at the same register with a count of 7. Left
        // in the log, it would be the first match of the search below.
        mpDevice->ClearCalls();
        Apply(mProgram, {&group});
        EXPECT_EQ(VertexRegisters(kBatchVertexRegister, 2), row.firstFloats);
        // Looks at the vertex stage alone; the pixel stage gets the same parameter through another
        // kind of call. In this call mIndex is the first register and mValue the number of
        // registers.
        const auto upload = std::find_if(mpDevice->Calls().begin(), mpDevice->Calls().end(), [](const DeviceCall& call) {
            return call.mKind == DeviceCallKind::SetVertexShaderConstantF && call.mIndex == kBatchVertexRegister;
        });
        ASSERT_NE(upload, mpDevice->Calls().end());
        EXPECT_EQ(upload->mValue, row.registers);
    }
}

// What nothing binds gets its default: the camera block with its identity
// matrices, "BufferSimple" with its opaque black colour, and one built-in
// texture for every sampler, in both stages.
TEST_F(BinderTest, DefaultsReachTheDevice) {
    Apply(mProgram, {});
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Registers 0 to 3 hold the first matrix of the camera block, one row of the identity in each.
    EXPECT_EQ(VertexRegisters(0, 4), identity);
    const float* const simple = mpDevice->State().mPixelConstants[kSimplePixelRegister];
    EXPECT_EQ(std::vector<float>(simple, simple + 4), (std::vector<float>{0, 0, 0, 1}));
    IDirect3DBaseTexture9* const builtIn = BoundAt(0);
    ASSERT_NE(builtIn, nullptr);
    // The same pointer in all four slots shows that one built-in texture serves both stages.
    EXPECT_EQ(BoundAt(1), builtIn);
    EXPECT_EQ(BoundAt(2), builtIn);
    EXPECT_EQ(BoundAt(kShadowMapSlot), builtIn);
    // Constants: camera (vertex), batch (both), simple (pixel); textures: four samplers.
    EXPECT_EQ(CountCalls(DeviceCallKind::SetVertexShaderConstantF), 2u);
    EXPECT_EQ(CountCalls(DeviceCallKind::SetPixelShaderConstantF), 2u);
    EXPECT_EQ(CountCalls(DeviceCallKind::SetTexture), 4u);
    EXPECT_EQ(mpBinder->GetSamplerState(kDiffuse), K3SamplerStateBlock::kDefault);

    // Again: the caches hold every default, nothing reaches the device.
    mpDevice->ClearCalls();
    Apply(mProgram, {});
    EXPECT_TRUE(mpDevice->Calls().empty());
}

// A request is counted at every Apply, a change only when the source differs from the one bound.
// Two equal Applies thus give 2 requests and 1 change, and the second makes no device call at all.
TEST_F(BinderTest, RepeatedBindsCountRequestsButChangeOnce) {
    K3EffectParameterGroup& group = NewGroup({kBatch, kDiffuse});
    group.SetBuffer(kBatch, mpBuffer, 4);
    group.SetObject(kDiffuse, TextureStandIn(1));
    Apply(mProgram, {&group}, 6);
    mpDevice->ClearCalls();
    Apply(mProgram, {&group}, 6);
    EXPECT_TRUE(mpDevice->Calls().empty());
    for (const int32_t id : {kBatch, kDiffuse}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(mpBinder->GetStatistics(id).mRequests, 2u);
        EXPECT_EQ(mpBinder->GetStatistics(id).mChanges, 1u);
    }
    // Both the buffer and the texture carry the frame passed to Apply, here 6.
    EXPECT_EQ(mpBuffer->GetLastUsedFrame(), 6u);
    EXPECT_EQ(mTextures.mEntries[TextureStandIn(1)].mLastUsed, 6u);

    // Another offset of the same buffer is another source.
    group.SetBuffer(kBatch, mpBuffer, 8);
    // The buffer is the same and only the offset moves from 4 to 8, so comparing the buffer
    // pointer alone would miss this change.
    Apply(mProgram, {&group}, 6);
    EXPECT_EQ(mpBinder->GetStatistics(kBatch).mChanges, 2u);
    mpBinder->ClearStatistics();
    EXPECT_EQ(mpBinder->GetStatistics(kBatch).mRequests, 0u);
}

// After a program change or an ended frame every parameter is bound again.
TEST_F(BinderTest, ProgramChangeAndFrameEndUploadEverythingAgain) {
    K3EffectParameterGroup& group = NewGroup({kBatch, kDiffuse});
    group.SetBuffer(kBatch, mpBuffer, 0);
    group.SetObject(kDiffuse, TextureStandIn(1));
    // The count is the total since the binder was made, so it rises by one for each full bind. It
    // covers the five parameters that get defaults as well as the two the group binds.
    const auto everyParameterChanged = [this](uint32_t times) {
        for (const int32_t id : {kCamera, kBatch, kSimple, kDiffuse, kShadowMap, kProjected, kRenderTarget})
            EXPECT_EQ(mpBinder->GetStatistics(id).mChanges, times) << id;
    };
    Apply(mProgram, {&group});
    everyParameterChanged(1);
    Apply(mOtherProgram, {&group});
    everyParameterChanged(2);
    EXPECT_EQ(mpBinder->GetProgram(), mOtherProgram.mpProgram);
    EXPECT_EQ(BoundAt(0), DeviceTextureOf(1));
    // The same program and group again: the total stays at 2, which shows that the rise before
    // came from the program change.
    Apply(mOtherProgram, {&group});
    everyParameterChanged(2);

    mpContext->EndFrame();   // unbinds everything on the device
    EXPECT_EQ(BoundAt(0), nullptr);
    // Program and group are what the binder saw last. If it kept its caches past the end of the
    // frame, it would skip the bind and slot 0 would stay empty.
    Apply(mOtherProgram, {&group});
    everyParameterChanged(3);
    EXPECT_EQ(BoundAt(0), DeviceTextureOf(1));
}

// The sampler word: the texture's own, with the program's override fields.
TEST_F(BinderTest, ProgramSamplerOverridesMergeIntoTheTexturesWord) {
    struct Row {
        uint32_t textureWord;
        uint32_t overrideValue;
        uint32_t overrideMask;
        uint32_t expected;
    };
    // The expected word is the texture's bits outside the mask joined with the override's bits
    // inside it. For 0x2233 with value 0 and mask 0x2000, the bit 0x2000 is cleared and 0x0233
    // remains. In the last row the value 0xFFFF is cut by its mask to 0x00F0.
    const Row rows[] = {
        {0x111, 0, 0, 0x111},
        {0x111, 0x3, 0xF, 0x113},
        {0x2233, 0x0100, 0x0100, 0x2333},
        {0x2233, 0x0000, 0x2000, 0x0233},
        {0x0000, 0xFFFF, 0x00F0, 0x00F0},
    };
    K3EffectParameterGroup& group = NewGroup({kDiffuse});
    group.SetObject(kDiffuse, TextureStandIn(2));
    for (const Row& row : rows) {
        mTextures.mEntries[TextureStandIn(2)].mSamplerState = row.textureWord;
        // The program holds just a pointer to this array, so the array has to outlive the Apply
        // that uses it.
        const EffectSamplerOverride overrides[] = {{kDiffuse, row.overrideValue, row.overrideMask}};
        // The copy keeps the mpProgram of mOtherProgram, so the rows differ in their overrides
        // alone. That is why mProgram is applied in between.
        EffectProgramParameters program = mOtherProgram;
        program.mpSamplerOverrides = overrides;
        program.mSamplerOverrideCount = 1;
        Apply(mProgram, {&group});   // another program, so the next is new
        Apply(program, {&group});
        EXPECT_EQ(mpBinder->GetSamplerState(kDiffuse), row.expected);
    }
}

// A texture's sampler word reaches the device as address modes, filters and
// border colour, each state set only when it changes; the reserved bit sets
// nothing. (The sRGB read follows the texture, not the word: it is not
// counted here.)
TEST_F(BinderTest, SamplerWordsReachTheDeviceWhereTheyChange) {
    // Switching between linear and point changes the mip filter only on a device with trilinear
    // filtering, which adds one call there.
    const uint32_t trilinear = RenderDevice::HasCapability(RenderDevice::eCap_Trilinear) ? 1 : 0;
    // Border addressing falls back to clamping on a device without it.
    const bool bBorder = RenderDevice::HasCapability(RenderDevice::eCap_BorderAddressing);
    const D3DTEXTUREADDRESS border = bBorder ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
    struct Row {
        uint32_t word;
        D3DTEXTUREADDRESS u;
        D3DTEXTUREADDRESS v;
        D3DTEXTUREFILTERTYPE filter;
        uint32_t border;
        uint32_t calls;
    };
    // Each count is relative to the row before, so the order of the rows matters. From 0x110 to
    // 0x101 both address modes change, which makes 2 calls. The last row goes from wrap and clamp
    // to border and border, also 2; where border falls back to clamp, V is already right and only
    // U is set.
    const Row rows[] = {
        {0x111, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0, 6},   // the slot's first state: all six
        {0x110, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0, 1},
        {0x101, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0, 2},
        {0x001, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, 0, 2 + trilinear},   // the mip filter too
        {0x001, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, 0, 0},
        {0x201, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, 0xFFFFFFFF, 1},   // opaque white border
        {0x2201, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, 0xFFFFFFFF, 0},
        {0x0222, border, border, D3DTEXF_POINT, 0xFFFFFFFF, bBorder ? 2u : 1u},
    };
    K3EffectParameterGroup& group = NewGroup({kProjected});
    group.SetObject(kProjected, TextureStandIn(2));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        mTextures.mEntries[TextureStandIn(2)].mSamplerState = row.word;
        // The texture and group are the same in all rows and only the word changes, so the reset
        // makes the binder bind them again. The sampler states already on the device still count:
        // the repeated 0x001 makes no call.
        ResetEffectParameterBindings(*mpBinder);
        mpDevice->ClearCalls();
        Apply(mProgram, {&group});
        const uint32_t* const states = mpDevice->State().mSamplerStates[1];
        EXPECT_EQ(states[D3DSAMP_ADDRESSU], row.u);
        EXPECT_EQ(states[D3DSAMP_ADDRESSV], row.v);
        EXPECT_EQ(states[D3DSAMP_MAGFILTER], row.filter);
        EXPECT_EQ(states[D3DSAMP_MINFILTER], row.filter);
        EXPECT_EQ(states[D3DSAMP_BORDERCOLOR], row.border);
        // Counts the calls for sampler 1 alone, as the other samplers are bound again too. For
        // SetSamplerState the log keeps the state's number in mFormat.
        EXPECT_EQ(std::count_if(mpDevice->Calls().begin(), mpDevice->Calls().end(),
                                [](const DeviceCall& call) {
                                    return call.mKind == DeviceCallKind::SetSamplerState && call.mIndex == 1 &&
                                           uint32_t(call.mFormat) != D3DSAMP_SRGBTEXTURE;
                                }),
                  row.calls);
    }
}

// The sRGB read is set when a texture comes to a stage (the projected
// sampler, 1), as the texture is read; the same texture again sets nothing.
TEST_F(BinderTest, TheSRGBReadFollowsTheBoundTexture) {
    K3EffectParameterGroup& group = NewGroup({kProjected});
    mTextures.mEntries[TextureStandIn(3)].mbSRGB = true;
    struct Row {
        int32_t standIn;
        int32_t value;   // -1: not set
    };
    const Row rows[] = {{3, 1}, {3, -1}, {4, 0}, {3, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.standIn);
        group.SetObject(kProjected, TextureStandIn(row.standIn));
        mpDevice->ClearCalls();
        Apply(mProgram, {&group});
        // Stays at -1 when no matching call is found, which tells a read left alone from one set
        // to 0.
        int32_t value = -1;
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::SetSamplerState && uint32_t(call.mFormat) == D3DSAMP_SRGBTEXTURE &&
                call.mIndex == 1)
                value = int32_t(call.mValue);
        EXPECT_EQ(value, row.value);
    }
}

} // namespace
