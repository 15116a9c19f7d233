// The mesh property set: made when a read of a mesh finishes, registered in
// the cache under the quoted mesh name, shared by meshes of one name, holding
// the visibility key and the material override keys with their defaults.

#include "../../containers/ContainerTestSupport.h"
#include "../../scene/SceneTestSupport.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The mesh name decides which cached set is used, while the key base names the visibility key
// inside it. The two differ on purpose, "abc.d3dmesh" against "abc", so a key built from the wrong
// one is noticed.
struct MeshSpec {
    const char* mpName;
    const char* mpKeyBase;
    std::vector<const char*> mMaterials;
    bool mbRead;
};

// eEmptyHandle means the key exists and holds an empty handle, which is different from eAbsent,
// where the key itself must not be there.
struct KeyExpectation {
    const char* mpKey;
    enum Kind { eTrue, eEmptyHandle, eAbsent } mKind;
};

class MeshProperties : public SceneTest::SceneFixture {
protected:
    // Builds a mesh in memory and runs just the finishing step of serialization on it, with no
    // mesh file involved. The caller owns the mesh.
    static std::unique_ptr<D3DMesh> Finish(const MeshSpec& spec) {
        auto mesh = std::make_unique<D3DMesh>();
        mesh->mName = spec.mpName;
        mesh->mMeshData.mPropertyKeyBase = Symbol(spec.mpKeyBase);
        for (const char* material : spec.mMaterials) {
            K3MeshMaterial entry;
            entry.mBaseMaterialName = Symbol(material);
            mesh->mMeshData.mMaterials.PushBack(entry);
        }
        // The stream carries no data; its direction is what tells the finishing step whether the
        // mesh was read or written.
        ContainerTest::MemoryMetaStream stream;
        if (spec.mbRead)
            stream.StartReading();
        else
            stream.StartWriting();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the mesh.
        EXPECT_EQ(PerformMetaOperation(mesh.get(), GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOpSerializeFinish,
                                       MetaOperation_SerializeFinish, &stream),
                  eMetaOp_Succeed);
        return mesh;
    }
};

TEST_F(MeshProperties, FinishedReadsShareOneSetPerMeshName) {
    using K = KeyExpectation;
    // In the third case both meshes are called "twin.d3dmesh", so the second takes over the set
    // the first one made. Its own key base and material, "second" and "mast", must leave no keys
    // there.
    const struct {
        const char* mpCase;
        std::vector<MeshSpec> mMeshes;   // finished in order; the last one is checked
        const char* mpCacheName;
        bool mbMade;
        std::vector<KeyExpectation> mKeys;
    } cases[] = {
        {"a read makes the set under the quoted name",
         {{"abc.d3dmesh", "abc", {"hull", "sail"}, true}},
         "\"abc.d3dmesh\" Mesh Properties", true,
         {{"abc - Visible", K::eTrue},
          {"hull - Material Override", K::eEmptyHandle},
          {"sail - Material Override", K::eEmptyHandle},
          {"abc.d3dmesh - Visible", K::eAbsent}}},
        {"no materials: only the visibility key",
         {{"bare.d3dmesh", "bare", {}, true}},
         "\"bare.d3dmesh\" Mesh Properties", true,
         {{"bare - Visible", K::eTrue}}},
        {"a second mesh of the name keeps the first one's keys",
         {{"twin.d3dmesh", "first", {"oar"}, true}, {"twin.d3dmesh", "second", {"mast"}, true}},
         "\"twin.d3dmesh\" Mesh Properties", true,
         {{"first - Visible", K::eTrue},
          {"oar - Material Override", K::eEmptyHandle},
          {"second - Visible", K::eAbsent},
          {"mast - Material Override", K::eAbsent}}},
        {"a write makes no set",
         {{"saved.d3dmesh", "saved", {"hull"}, false}},
         "\"saved.d3dmesh\" Mesh Properties", false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        // Holds the meshes of a case until its checks are done, so the handles of earlier ones can
        // still be compared with the last.
        std::vector<std::unique_ptr<D3DMesh>> meshes;
        for (const MeshSpec& spec : c.mMeshes)
            meshes.push_back(Finish(spec));
        const D3DMesh& last = *meshes.back();
        const ResourceAddress address(eResourceAddress_QbCache, Symbol(c.mpCacheName));
        Handle<PropertySet> found;
        // The lookup goes by address alone and does not use the mesh, so it shows whether the set
        // was really registered under the quoted name.
        HandleObjectInfoRegistry::Get()->Find(found, address);
        // After a write both sides must be empty: the mesh has no handle to a set and the cache
        // has no set under the name.
        if (!c.mbMade) {
            EXPECT_TRUE(last.mhMeshProperties.IsEmpty());
            EXPECT_EQ(found.Get(), nullptr);
            continue;
        }
        PropertySet* const set = last.mhMeshProperties.Get();
        ASSERT_NE(set, nullptr);
        // Identity is compared, not content: two equal sets would still break the sharing between
        // meshes of one name.
        for (const auto& mesh : meshes)
            EXPECT_EQ(mesh->mhMeshProperties.Get(), set);
        EXPECT_TRUE(set->HasFlags(PropertySet::eFlag_NotPropagated));

        // Found again by its name, already loaded.
        ASSERT_NE(found.GetHandleObjectInfo(), nullptr);
        EXPECT_TRUE(found.GetHandleObjectInfo()->HasFlags(eHandleFlag_Loaded));
        EXPECT_EQ(found.GetHandleObjectInfo()->GetObject(), set);

        for (const KeyExpectation& key : c.mKeys) {
            SCOPED_TRACE(key.mpKey);
            switch (key.mKind) {
            case K::eTrue: {
                // Starts false, so the true has to come from the stored default.
                bool value = false;
                EXPECT_TRUE(set->GetKeyBool(Symbol(key.mpKey), value));
                EXPECT_TRUE(value);
                break;
            }
            case K::eEmptyHandle: {
                // Starts with a name in it, so an empty result proves that the stored handle was
                // copied over it.
                Handle<PropertySet> value(Symbol("not_empty.prop"));
                EXPECT_TRUE(set->GetKeyValue(Symbol(key.mpKey), value));
                EXPECT_TRUE(value.IsEmpty());
                break;
            }
            case K::eAbsent:
                EXPECT_FALSE(set->ExistKey(Symbol(key.mpKey), true));
                break;
            }
        }
        // Counts the keys expected to be present, so an extra key that no row mentions fails too.
        // The first case lists four rows, one of them absent, and needs exactly 3 keys.
        EXPECT_EQ(set->GetNumKeys(true), int32_t(std::count_if(c.mKeys.begin(), c.mKeys.end(), [](const K& key) {
                      return key.mKind != K::eAbsent;
                  })));
    }
}

} // namespace
