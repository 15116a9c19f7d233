#pragma once

// Materials written as "prop" files with their compiled data, loaded through
// handles as a game loads them (so their runtime property sets are built on
// load), an agent set, and an owner render object that records what its
// material instances tell it.

#include "../../scene/SceneTestSupport.h"
#include "MeshTestContent.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace MaterialTest {

// Answers material overrides as told and counts the instances it drops.
class RecordingOwner final : public RenderObjectInterface {
public:
    RecordingOwner() : RenderObjectInterface(nullptr, int32_t(kCategory_Mesh), ePlacement_End) {
        ClearAllRenderDirty();
    }
    bool MaterialQuery(K3MaterialInstance*, const Handle<PropertySet>&) override { return mbAcceptOverrides; }
    void OnMaterialInstanceTeardown(K3MaterialInstance*) override { ++mTeardowns; }

    bool mbAcceptOverrides = true;
    int32_t mTeardowns = 0;
};

inline K3MaterialParameter MakeParameter(const char* name, int32_t valueType, int32_t vertexOffset,
                                         int32_t pixelOffset, int32_t preShaderOffset, int32_t property = -1) {
    K3MaterialParameter parameter;
    parameter.mName = Symbol(name);
    parameter.mValueType = valueType;
    parameter.mScalarOffset[0] = vertexOffset;
    parameter.mScalarOffset[1] = pixelOffset;
    parameter.mPreShaderScalarOffset = preShaderOffset;
    parameter.mPropertyType = property;
    return parameter;
}

inline K3MaterialTexture MakeTexture(const char* name, int32_t slot, int32_t property = -1) {
    K3MaterialTexture texture;
    texture.mName = Symbol(name);
    texture.mTextureIndex = slot;
    texture.mPropertyType = property;
    return texture;
}

class MaterialFixture : public SceneTest::SceneFixture {
protected:
    static constexpr uint32_t kBlockFloats = 16;
    // Floats past each block that no write may touch.
    static constexpr uint32_t kGuardFloats = 8;
    static constexpr float kGuard = -7777.0f;

    void SetUp() override {
        SceneFixture::SetUp();
        // Stored material sets name these types.
        GetMetaClassDescription<K3MaterialData>();
        GetMetaClassDescription<Handle<K3Texture>>();
        mhAgent = MakePropFile("agent.prop");
        ASSERT_NE(Agent(), nullptr);
    }
    void TearDown() override {
        // The instance outlives the registry: it lets go of its handles first.
        mInstance.Teardown();
        mInstance.mhPropertySet.Clear();
        mInstance.mhDefaultMaterial.Clear();
        mInstance.mhMaterial.Clear();
        mhAgent.Clear();
        SceneFixture::TearDown();
    }

    PropertySet* Agent() const { return mhAgent.Get(); }

    // A material set holding its compiled data, with block sizes of 16
    // floats in entry 0 unless the fill says otherwise.
    Handle<PropertySet> MakeMaterial(const std::string& name, const std::function<void(K3MaterialData&)>& fill,
                                     const std::function<void(PropertySet&)>& keys = {}, uint32_t setFlags = 0) {
        return MakePropFile(name, [&](PropertySet& set) {
            K3MaterialData data;
            data.mMaterialName = Symbol(name.c_str());
            K3MaterialCompiledData& entry = data.mCompiledData[0];
            entry.mParameterBufferScalarSize[0] = kBlockFloats;
            entry.mParameterBufferScalarSize[1] = kBlockFloats;
            entry.mPreShaderParameterBufferScalarSize = kBlockFloats;
            if (fill)
                fill(data);
            set.SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
            if (keys)
                keys(set);
            set.SetFlags(setFlags);
        });
    }

    // Sets the instance up on the material and gives it guarded storage.
    bool SetUpInstance(const Handle<PropertySet>& material, bool bOwnerAlpha = false) {
        mInstance.Init(&mOwner, mhAgent, Symbol("hull"), material);
        const bool bBuilt = mInstance.Setup({0, bOwnerAlpha});
        AssignBlocks();
        return bBuilt;
    }

    void AssignBlocks() {
        mStorage.assign(kMaterialParameterBlockCount * (kBlockFloats + kGuardFloats), kGuard);
        for (int32_t b = 0; b < kMaterialParameterBlockCount; ++b) {
            float* const block = &mStorage[size_t(b) * (kBlockFloats + kGuardFloats)];
            std::fill(block, block + mInstance.mParameterBlocks[b].mCount, 0.0f);
            mInstance.SetParameterBlock(b, block, uint32_t(b) * kBlockFloats);
        }
        mInstance.mFlags &= ~K3MaterialInstance::eFlag_RebuildAll;
    }

    float Block(int32_t block, int32_t offset) const {
        return mStorage[size_t(block) * (kBlockFloats + kGuardFloats) + size_t(offset)];
    }
    bool GuardsIntact() const {
        for (int32_t b = 0; b < kMaterialParameterBlockCount; ++b)
            for (uint32_t i = 0; i < kGuardFloats; ++i)
                if (Block(b, int32_t(kBlockFloats + i)) != kGuard)
                    return false;
        return true;
    }

    Handle<K3Texture> MakeTexture2D(const char* name) { return MeshTest::CacheSolidTexture(*mpCache, name); }

    template <class T>
    void SetAgentKey(const char* key, const T& value) {
        Agent()->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    Handle<PropertySet> mhAgent;
    RecordingOwner mOwner;
    K3MaterialInstance mInstance;
    std::vector<float> mStorage;
};

} // namespace MaterialTest
