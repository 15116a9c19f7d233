#pragma once

// Fixtures of the handle tests: a described resource type with a file
// extension, a temporary folder mounted under the master location "<>", a
// fresh registry with its null record per test, and helpers that write
// resources with the binary meta stream.

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/TempFolder.h"
#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace HandleTest {
struct Doc;
struct Owner;
}
ENGINE_STRUCT_TYPE_NAME(HandleTest::Doc);
ENGINE_STRUCT_TYPE_NAME(HandleTest::Owner);

namespace HandleTest {

using MetaStreamTest::AddMember;
using MetaStreamTest::ReadObject;
using MetaStreamTest::WriteObject;

// A small resource type stored as "*.tdoc". Counts its live instances and
// remembers on which thread it was last read.
struct Doc {
    static inline std::atomic<int> sAlive{0};
    static inline std::atomic<int> sReads{0};
    static inline std::atomic<bool> sLastReadOnMain{false};

    int32_t mValue = 0;
    String mText;

    Doc() { ++sAlive; }
    Doc(const Doc& other) : mValue(other.mValue), mText(other.mText) { ++sAlive; }
    ~Doc() { --sAlive; }

    static int32_t SerializeFinish(void*, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        if (static_cast<MetaStream*>(stream)->IsReading()) {
            ++sReads;
            sLastReadOnMain = Thread::IsMainThread();
        }
        return eMetaOp_Succeed;
    }

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription value, text;
        static MetaOperationDescription finish = {eMetaOpSerializeFinish, SerializeFinish, nullptr};
        d.mpExt = "tdoc";
        AddMember(d, value, "mValue", offsetof(Doc, mValue), GetMetaClassDescription<int32_t>());
        AddMember(d, text, "mText", offsetof(Doc, mText), GetMetaClassDescription<String>());
        d.InstallOperation(&finish);
    }
};

// A resource that holds two Docs by value: one embedded resource, one
// flagged embedded but not serialised.
struct Owner {
    Doc mInner;
    Doc mSkipped;
    int32_t mCount = 0;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription inner, skipped, count;
        d.mpExt = "towner";
        AddMember(d, inner, "mInner", offsetof(Owner, mInner), GetMetaClassDescription<Doc>(),
                  kMemberFlagEmbeddedResource);
        AddMember(d, skipped, "mSkipped", offsetof(Owner, mSkipped), GetMetaClassDescription<Doc>(),
                  kMemberFlagEmbeddedResource | MemberFlag_NotSerialized);
        AddMember(d, count, "mCount", offsetof(Owner, mCount), GetMetaClassDescription<int32_t>());
    }
};

inline MetaClassDescription* DocType() { return GetMetaClassDescription<Doc>(); }

inline void ResetLocations() {
    DestroyAllLocations();
    ResourceDirectory::ClearRegistry();
    ClearMasterLocation();
}

// Unloads and drops every record nobody holds; answers how many records were
// left (held by someone, or pinned).
inline uint32_t DropUnreferencedRecords() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    for (int pass = 0; pass < 4; ++pass) {
        registry->ForEach(
            [](HandleObjectInfo* info, void*) -> int32_t {
                info->SetDirty(false);
                info->Unload();
                return info->GetRefCount() == 1 ? HandleObjectInfoRegistry::eVisit_Remove
                                                : HandleObjectInfoRegistry::eVisit_Continue;
            },
            nullptr);
    }
    return registry->Count();
}

// An object cache for one test; it goes before the fixture's registry.
struct CacheForTest {
    CacheForTest() = default;
    CacheForTest(const CacheForTest&) = delete;
    CacheForTest& operator=(const CacheForTest&) = delete;
    ~CacheForTest() { delete mpCache; }

    ObjectCacheManager* const mpCache = new ObjectCacheManager();
};

class HandleFixture : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(Thread::IsMainThread());
        DocType();
        GetMetaClassDescription<Owner>();
        ResetLocations();
        mFolder = mTemp.Create("handles");
        ASSERT_FALSE(mFolder.empty());
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<HandleTest>/"), String(mFolder.c_str()),
                                                   false);
        ASSERT_TRUE(mLocation);
        GetMasterLocation()->AddChild(Symbol("test"), 10, mLocation.Get());
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mAliveAtStart = Doc::sAlive.load();
    }

    void TearDown() override {
        EXPECT_EQ(DropUnreferencedRecords(), 0u) << "a test left a handle or a pinned record behind";
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
        EXPECT_EQ(Doc::sAlive.load(), mAliveAtStart) << "objects leaked or destroyed twice";
        mLocation = nullptr;
        ResetLocations();
        mTemp.Remove();
    }

    HandleObjectInfoRegistry& Registry() { return *HandleObjectInfoRegistry::Get(); }

    std::string PathOf(const std::string& name) const { return mFolder + name; }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(PathOf(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        ResourceDirectory::RefreshAll();
    }

    std::vector<uint8_t> ReadFile(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // A stored Doc in the folder, found by its bare name through "<>".
    void WriteDoc(const std::string& name, int32_t value, const char* text) const {
        Doc doc;
        doc.mValue = value;
        doc.mText = text;
        WriteFile(name, WriteObject(doc));
    }

    TempFolder mTemp;
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    int mAliveAtStart = 0;
};

// The locator address of a file name.
inline ResourceAddress Locator(const char* name) { return ResourceAddress::ConstructFromSymbol(Symbol(name)); }

// A version-4 file: magic, empty debug and async sections, no version
// table, then the object.
inline std::vector<uint8_t> Version4File(const std::vector<uint8_t>& body) {
    return MetaStreamTest::ByteWriter().U32(MetaStream_Binary::kMagicVersion4).U32(0).U32(0).U32(0).Append(body).bytes;
}

} // namespace HandleTest
