// The demo's meshes drawn by a whole engine: the picture it leaves shows the
// boat in the harbour and the stairs and the keeper in the lighthouse, in
// their textures' colours where the place's camera puts them; the device's
// call log shows their draws in the scene view's main pass with their own
// programs and textures, and the keeper drawn from the buffer its CPU
// skinning filled, in the rest pose.

#include "AgentModuleLookup.h"
#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "HarbourPicture.h"

#include "../platform/d3d9/PngReader.h"
#include "GameEngine/app/content/DemoMeshContent.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The background every frame clears to, chosen unlike every mesh's colours.
const Color kBackground(0.25f, 0.5f, 1.0f, 1.0f);
const std::array<uint8_t, 4> kBackgroundPixel{63, 127, 255, 255};

class DemoMeshPicture : public EngineTest::EngineFixture {
protected:
    void TearDown() override {
        RenderObject_Mesh::SetShowAllBounds(false);
        RenderPicture::SetPath("");
        RenderThread::SetMultithreaded(true);
        EngineFixture::TearDown();
    }

    // Starts an engine leaving its last frame at `picture`, with `place` open
    // and drawn long enough for its meshes and textures to load.
    bool StartWithPlace(const std::string& picture, const char* place) {
        RenderPicture::SetPath(picture);
        EngineTest::CopyDemoPlaces(GameFolder());
        if (!StartEngine())
            return false;
        ScriptManager::ExecuteText(String("SceneOpen(\"") + place + "\")");
        RunFrames(2);
        RenderThread::Flush();
        SetBackgroundColor(kBackground);
        RunFrames(8);
        RenderThread::Flush();
        return true;
    }

    // The lighthouse's last picture after `script` ran and a few frames were drawn.
    bool LighthouseAfterScript(const char* script, PngReader::Picture& picture) {
        const std::string path = Home() + "/after_script.png";
        if (!StartWithPlace(path, "lighthouse"))
            return false;
        ScriptManager::ExecuteText(script);
        RunFrames(4);
        RenderThread::Flush();
        return StopAndReadPicture(path, picture);
    }

    bool StopAndReadPicture(const std::string& path, PngReader::Picture& picture) {
        StopEngine();
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return PngReader::Read(bytes, picture).empty();
    }
};

// Each place drawn alone, with the points of its meshes.
TEST_F(DemoMeshPicture, EachMeshShowsInItsColoursWhereTheCameraPutsIt) {
    for (const EngineTest::PlaceCamera* camera : {&EngineTest::kHarbourCamera, &EngineTest::kLighthouseCamera}) {
        SCOPED_TRACE(camera->mpPlace);
        const std::string path = Home() + "/" + camera->mpPlace + ".png";
        ASSERT_TRUE(StartWithPlace(path, camera->mpPlace));
        PngReader::Picture picture;
        ASSERT_TRUE(StopAndReadPicture(path, picture));
        ASSERT_GT(picture.width, 0u);
        EXPECT_EQ(picture.At(0, 0), kBackgroundPixel);
        EngineTest::ExpectMeshPoints(picture, camera, kBackgroundPixel);
        if (camera == &EngineTest::kLighthouseCamera) {
            EngineTest::ExpectKeeperInCorner(picture);
            EngineTest::ExpectKeeperArmInCorner(picture, false, false, kBackgroundPixel);
        } else {
            EngineTest::ExpectBoatPaintSides(picture, false);
        }
    }
}

// Asked to, every mesh outlines its bounds in orange: the boat's box
// around the boat drawn in its paint. Unasked, nothing is outlined.
TEST_F(DemoMeshPicture, EveryMeshOutlinesItsBoundsWhenAsked) {
    for (const bool bShowBounds : {true, false}) {
        SCOPED_TRACE(bShowBounds);
        RenderObject_Mesh::SetShowAllBounds(bShowBounds);
        const std::string path = Home() + (bShowBounds ? "/bounds.png" : "/plain.png");
        ASSERT_TRUE(StartWithPlace(path, "harbour"));
        PngReader::Picture picture;
        ASSERT_TRUE(StopAndReadPicture(path, picture));
        ASSERT_GT(picture.width, 0u);
        if (bShowBounds)
            EngineTest::ExpectBoatBoundsOutline(picture);
        else
            EngineTest::ExpectHarbourDrawnUnoutlined(picture, kBackgroundPixel);
    }
}

// The keeper's coat swapped by a script for the stairs' stone: the keeper
// is drawn in the stone's shades (filtering may blend them, never beyond
// them), no longer in the coat's colour.
TEST_F(DemoMeshPicture, ASwappedTextureIsWhatTheMeshShows) {
    PngReader::Picture picture;
    ASSERT_TRUE(LighthouseAfterScript("ShaderSwapTexture(\"keeper\", \"keeper\", \"stairs\")", picture));
    for (const EngineTest::MeshPoint& point : EngineTest::kMeshPoints) {
        if (std::string(point.mpWhat).rfind("keeper", 0) != 0)
            continue;
        SCOPED_TRACE(point.mpWhat);
        const std::array<uint32_t, 2> at = EngineTest::ProjectAlongZ(picture, *point.mpCamera, point.mPoint);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        EXPECT_TRUE(EngineTest::IsStonePixel(picture.At(at[0], at[1]), EngineTest::LightAtMeshPoint(point)));
    }
    EngineTest::ExpectKeeperInCorner(picture, true);
}

// A script moves the stairs' stone half a texture along U through the
// texture's key: the material takes it into its texture transform and the
// picture shows each quarter of the riser in the shade beside it, lit by
// the lamp, so the top left quarter wears the top right shade and the
// bottom right the bottom left.
TEST_F(DemoMeshPicture, AScriptScrollsTheStairsTexture) {
    PngReader::Picture picture;
    ASSERT_TRUE(LighthouseAfterScript("ShaderSetMoveU(\"stairs\", \"stairs.d3dtx\", 0.5)", picture));
    const struct {
        const char* what;
        double point[3];
        uint32_t shade;
    } rows[] = {
        {"second riser, top left", {3.25, 0.875, 3.25}, DemoMesh::kStoneShades[0][1]},
        {"second riser, bottom right", {4.75, 0.625, 3.25}, DemoMesh::kStoneShades[1][0]},
    };
    constexpr int32_t kTolerance = 6;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::array<uint32_t, 2> at = EngineTest::ProjectAlongZ(picture, EngineTest::kLighthouseCamera, row.point);
        ASSERT_LT(at[0], picture.width);
        ASSERT_LT(at[1], picture.height);
        const std::array<uint8_t, 4> pixel = picture.At(at[0], at[1]);
        const std::array<uint8_t, 3> expected =
            EngineTest::Lit(EngineTest::RgbOf(row.shade), EngineTest::LampLightAt(row.point));
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(int32_t(pixel[c]), int32_t(expected[c]), kTolerance) << "channel " << c;
    }
}

// One indexed draw of the call log: where it was made and what it drew with.
struct LoggedDraw {
    std::vector<std::string> mEvents;   // the open profiler events, outermost first
    const d3d9::DeviceObject* mpVertexShader = nullptr;
    const d3d9::DeviceObject* mpPixelShader = nullptr;
    const d3d9::DeviceObject* mpIndices = nullptr;
    std::array<const d3d9::DeviceObject*, 16> mStreams{};
    std::array<const d3d9::DeviceObject*, d3d9::kSamplerSlotCount> mTextures{};
};

std::vector<LoggedDraw> ReadIndexedDraws(const d3d9::IDirect3DDevice9& device) {
    std::vector<LoggedDraw> draws;
    LoggedDraw state;
    for (const d3d9::DeviceCall& call : device.Calls()) {
        switch (call.mKind) {
        case d3d9::DeviceCallKind::BeginEvent:
            state.mEvents.push_back(device.EventName(call.mIndex));
            break;
        case d3d9::DeviceCallKind::EndEvent:
            if (!state.mEvents.empty())
                state.mEvents.pop_back();
            break;
        case d3d9::DeviceCallKind::SetVertexShader:
            state.mpVertexShader = call.mpObject;
            break;
        case d3d9::DeviceCallKind::SetPixelShader:
            state.mpPixelShader = call.mpObject;
            break;
        case d3d9::DeviceCallKind::SetIndices:
            state.mpIndices = call.mpObject;
            break;
        case d3d9::DeviceCallKind::SetStreamSource:
            if (call.mIndex < state.mStreams.size())
                state.mStreams[call.mIndex] = call.mpObject;
            break;
        case d3d9::DeviceCallKind::SetTexture:
            if (const int32_t slot = d3d9::SamplerSlot(call.mIndex); slot >= 0)
                state.mTextures[size_t(slot)] = call.mpObject;
            break;
        case d3d9::DeviceCallKind::DrawIndexedPrimitive:
            if (call.mResult == d3d9::D3D_OK)
                draws.push_back(state);
            break;
        default:
            break;
        }
    }
    return draws;
}

RenderObject_Mesh* FindMeshObject(const char* agentName) {
    return EngineTest::FindAgentModule<RenderObject_Mesh>(agentName);
}

// The device shaders of every program the effect cache holds for the main
// pass of a batch, at any quality and for any draw flags.
std::set<const d3d9::DeviceObject*> MainPassShaders(const K3MeshData& data, const K3MeshBatch& batch) {
    std::set<const d3d9::DeviceObject*> shaders;
    PropertySet* const set = data.mMaterials[batch.mMaterialIndex].mhMaterial.Get();
    const K3MaterialData* const material = set ? K3MaterialData::FindInSet(*set) : nullptr;
    K3EffectCache* const cache = GetEffectCache();
    if (!material || !cache)
        return shaders;
    for (int32_t quality = 0;; ++quality) {
        const K3MaterialCompiledData* const entry = material->GetCompiledData(quality);
        if (!entry)
            break;
        for (const K3MaterialPassData& pass : entry->mPasses) {
            // As the draws ask: by the batch's usage bits, for the current quality.
            K3EffectBucket* const bucket =
                cache->GetEffectVariant(GetMaterialPass(pass.mPassType).mEffectType, batch.mBatchUsage.mFlags,
                                        uint32_t(pass.mMaterialCrc), uint32_t(pass.mMaterialCrc >> 32), -1);
            if (!bucket)
                continue;
            for (const K3EffectCacheProgramKey& key : bucket->mPrograms) {
                const GFXPlatformProgram* const program =
                    key.mpProgram && key.mpProgram->mpPasses ? key.mpProgram->mpPasses[0].mpDeviceProgram : nullptr;
                if (program) {
                    shaders.insert(program->mpVertexShader);
                    shaders.insert(program->mpPixelShader);
                }
            }
        }
    }
    return shaders;
}

// One frame of the lighthouse, executed as it is ended so the call log holds
// exactly it: the stairs and the keeper each draw in the scene view's main
// pass with the index buffer of their mesh, a program of their material's
// main pass and their texture bound; the keeper's vertices come from the
// buffer its skinning job filled, where the rest pose leaves every vertex
// where the mesh was written.
TEST_F(DemoMeshPicture, TheLighthouseDrawsItsMeshesInTheMainPassWithTheirPrograms) {
    ASSERT_TRUE(StartWithPlace(Home() + "/lighthouse.png", "lighthouse"));
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    RunOneLoggedFrame();
    const std::vector<LoggedDraw> draws = ReadIndexedDraws(*device);

    const struct {
        const char* mpAgent;
        bool mbSkinned;
    } cases[] = {{"stairs", false}, {"keeper", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mpAgent);
        RenderObject_Mesh* const object = FindMeshObject(row.mpAgent);
        ASSERT_NE(object, nullptr);
        EXPECT_GT(object->GetLastFrameRecord().mSubmitted, 0);
        ASSERT_EQ(object->GetMeshInstances().GetSize(), 1);
        const RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstances()[0];
        const D3DMesh* const mesh = instance.mhD3DMesh.Get();
        ASSERT_NE(mesh, nullptr);
        const K3MeshData& data = mesh->mMeshData;
        ASSERT_GT(instance.mVertexStates.GetSize(), 0);
        const K3MeshVertexState* const state = instance.mVertexStates[0].mpState.Get();
        ASSERT_NE(state, nullptr);
        ASSERT_NE(state->GetIndexBuffer(), nullptr);
        ASSERT_NE(state->GetIndexBuffer()->GetPlatformBuffer(), nullptr);
        const d3d9::DeviceObject* const indices = state->GetIndexBuffer()->GetPlatformBuffer()->mpIndexBuffer;
        ASSERT_NE(indices, nullptr);
        const std::set<const d3d9::DeviceObject*> shaders = MainPassShaders(data, data.mLODs[0].mBatches[0]);
        ASSERT_FALSE(shaders.empty());
        const K3Texture* const texture = data.mTextures[0].mhTexture.Get();
        ASSERT_NE(texture, nullptr);
        const d3d9::DeviceObject* const deviceTexture = texture->GetDeviceTexture();
        ASSERT_NE(deviceTexture, nullptr);
        const d3d9::DeviceObject* skinned = nullptr;
        if (row.mbSkinned) {
            const K3MeshBuffer* const buffer = instance.mSkinningTarget.mpSkinnedVertexBuffer.Get();
            ASSERT_NE(buffer, nullptr);
            ASSERT_NE(buffer->GetPlatformBuffer(), nullptr);
            skinned = buffer->GetPlatformBuffer()->mpVertexBuffer;
            ASSERT_NE(skinned, nullptr);
        }

        // Draws in the scene's own view and in the corner viewport, which
        // shows the keeper up close.
        int32_t mainDraws = 0, cornerDraws = 0;
        for (const LoggedDraw& draw : draws) {
            if (draw.mpIndices != indices)
                continue;
            ASSERT_GE(draw.mEvents.size(), 2u);
            // Opaque batches draw forward into the main pass: the shadowed
            // one where a shadow stencil value applies, else the plain one.
            if (draw.mEvents.back() != "Main_NoShadows" && draw.mEvents.back() != "Main_Shadows")
                continue;
            if (draw.mEvents[0] == "Viewport") {
                ++cornerDraws;
                continue;
            }
            EXPECT_EQ(draw.mEvents[0], "lighthouse.scene");
            ++mainDraws;
            EXPECT_TRUE(shaders.count(draw.mpVertexShader)) << "vertex shader";
            EXPECT_TRUE(shaders.count(draw.mpPixelShader)) << "pixel shader";
            EXPECT_NE(std::find(draw.mTextures.begin(), draw.mTextures.end(), deviceTexture), draw.mTextures.end());
            if (skinned) {
                EXPECT_NE(std::find(draw.mStreams.begin(), draw.mStreams.end(), skinned), draw.mStreams.end());
            }
        }
        EXPECT_EQ(mainDraws, 1);
        if (row.mbSkinned)
            EXPECT_EQ(cornerDraws, 1);

        if (!row.mbSkinned)
            continue;
        // The skinned positions, three floats first in each vertex, against
        // the positions the skinning data was written with.
        const K3MeshCPUSkinningData& skinning = *data.mpCPUSkinningData;
        const K3MeshBuffer& buffer = *instance.mSkinningTarget.mpSkinnedVertexBuffer;
        const auto& deviceBuffer = static_cast<const d3d9::DeviceBuffer&>(*skinned);
        ASSERT_GE(deviceBuffer.Size(), data.mVertexCount * buffer.mStride);
        const auto* const source = static_cast<const uint8_t*>(skinning.mData.GetData());
        for (uint32_t v = 0; v < data.mVertexCount; ++v) {
            float written[3], drawn[3];
            std::memcpy(written, source + size_t(v) * skinning.mVertexSize, sizeof(written));
            std::memcpy(drawn, deviceBuffer.Bytes() + size_t(v) * buffer.mStride, sizeof(drawn));
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(drawn[c], written[c], 1e-5f) << "vertex " << v << " coordinate " << c;
        }
    }
}

// Flushing the object cache unloads the meshes' textures while the render
// thread may still be drawing frames that bind them: those frames finish
// first, and the stairs are drawn on after.
TEST_F(DemoMeshPicture, TheCacheIsFlushedWhileFramesAreInFlight) {
    ASSERT_TRUE(StartWithPlace(Home() + "/lighthouse.png", "lighthouse"));
    for (int32_t round = 0; round < 20; ++round) {
        RunFrames(1);
        ScriptManager::ExecuteText("EngineFlushCache()");
    }
    RunFrames(2);
    RenderThread::Flush();
    RenderObject_Mesh* const stairs = FindMeshObject("stairs");
    ASSERT_NE(stairs, nullptr);
    EXPECT_GT(stairs->GetLastFrameRecord().mSubmitted, 0);
}

} // namespace
