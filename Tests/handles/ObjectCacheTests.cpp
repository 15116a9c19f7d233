// The object cache: runtime objects, deletes and copies, unload passes,
// memory statistics, the unload rings, the full reclamations and the
// pressure update, against simulated heap and graphics figures.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/PreloadTimer.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/metastream/JsonArena.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "Platform/win32/Win32.h"
#include "HandleTestSupport.h"

#include "GameEngine/core/Thread.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// ---- Simulated memory ------------------------------------------------------------

namespace {

// The simulated figures are shared by the objects, the meters and the tests. NewObject adds an
// object's bytes to them, its destructor takes them away again, and FakeMemory reports the current
// values to the cache. An unload therefore changes the very numbers that tell the cache whether to
// go on, with no real memory involved. SetUp resets them before each test, and a test may
// overwrite them to create pressure.
uint64_t gBudget = 0;
uint64_t gHeapInUse = 0;
// A total of 0 stands for a device that shares memory with the heap; what is in use there then
// counts as heap use. A total above 0 stands for dedicated graphics memory with its own
// accounting.
GraphicsMemoryInfo gGraphics;
double gNow = 0.0;
double gTick = 0.0;          // added on every clock read, so time-boxed loops end
// Ids in the order of destruction, so a test can check which objects went and in what sequence.
// Objects that did not come from NewObject have id 0.
std::vector<int32_t> gDestroyed;
// Objects destroyed by the time of each wait for the renderer.
std::vector<size_t> gDestroyedAtRenderFlush;

// The heap, the clock and the graphics device as the figures above say.
class FakeMemory final : public ObjectCacheMeters, public ObjectCacheRenderService {
public:
    uint64_t GetHeapBudget() override { return gBudget; }
    uint64_t GetHeapBytesInUse() override { return gHeapInUse; }
    // Reading the clock moves it: the new value is stored in gNow and returned. Two readings
    // differ by at least gTick, so tests compare times against gNow with a margin instead of
    // expecting exact values.
    double GetSeconds() override { return gNow += gTick; }
    GraphicsMemoryInfo GetGraphicsMemoryInfo() override { return gGraphics; }
    void ReleaseUnusedRenderResources(uint32_t) override {}
    // Stores how many objects were gone at the moment of the wait. A first entry of 0 proves that
    // the wait came before the first destruction, which the final state alone could not show.
    void FlushDeferredRenderReleases() override { gDestroyedAtRenderFlush.push_back(gDestroyed.size()); }
};
FakeMemory gFakeMemory;
// A millisecond source that stands still, so no real time enters the frame timer. Record ages
// depend on the frames a test advances, not on how fast it runs.
uint32_t FakeMilliseconds() { return 0; }

} // namespace

// An object that gives its simulated bytes back when it is destroyed.
struct CacheTestObject {
    int32_t mValue = 0;
    int32_t mId = 0;
    uint64_t mHeapBytes = 0;
    uint64_t mGraphicsBytes = 0;

    // Undoes what NewObject added. The subtraction is unsigned, so a test that overwrites the
    // figures while objects are alive must leave at least the bytes of those it still expects to
    // go, or the figures wrap round to huge values.
    ~CacheTestObject() {
        gDestroyed.push_back(mId);
        gHeapInUse -= mHeapBytes;
        gGraphics.mInUse -= mGraphicsBytes;
    }

    static void BuildMetaClassDescription(MetaClassDescription& description) {
        description.mpExt = "ctest";
        // Static storage keeps the address given to AddMember valid after this function returns.
        // The assignment below starts from an empty description if the type is built again. Only
        // mValue is described, so an object read from a stream keeps id 0 and zero byte counts.
        static MetaMemberDescription value;
        value = {};
        value.mpName = "mValue";
        value.mOffset = META_MEMBER_OFFSET(CacheTestObject, mValue);
        value.mpMemberDesc = GetMetaClassDescription<int32_t>();
        description.AddMember(&value);
    }
};
ENGINE_STRUCT_TYPE_NAME(CacheTestObject);

// Lives in graphics memory; its graphics size is the answer of operation 77.
struct CacheTestTexture : CacheTestObject {
    // Answers through the out pointer, which must point to an int32_t. The 64-bit byte count is
    // narrowed, so simulated graphics sizes have to fit into 31 bits.
    static int32_t GraphicsSize(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
        *static_cast<int32_t*>(out) = int32_t(static_cast<CacheTestTexture*>(object)->mGraphicsBytes);
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        description.mpExt = "ctex";
        // This flag separates textures from plain objects in the tests: with dedicated graphics
        // memory, such records go to the graphics ring and are the ones FreeGraphicsMemory
        // unloads.
        description.mFlags |= kMetaFlagGraphicsResource;
        static MetaOperationDescription size;
        size = {eMetaOpRenderIntegerQuery, &GraphicsSize, nullptr};
        description.InstallOperation(&size);
    }
};
ENGINE_STRUCT_TYPE_NAME(CacheTestTexture);

// Stands in for the dialog type, whose keep-resident records are not spared.
struct CacheTestDialog : CacheTestObject {};
template <>
struct MetaClassBuilder<CacheTestDialog> {
    // The type goes by this name instead of its C++ name. The ring and sweep tables below expect a
    // keep-resident record of this type to be unloaded where an ordinary keep-resident one is
    // spared.
    static constexpr const char* kTypeName = "class Dlg";
    static void Build(MetaClassDescription& description) { description.mpExt = "ctdlg"; }
};

namespace {

enum class Kind { Object, Texture, Dialog };

MetaClassDescription* DescriptionOf(Kind kind) {
    switch (kind) {
    case Kind::Texture:
        return GetMetaClassDescription<CacheTestTexture>();
    case Kind::Dialog:
        return GetMetaClassDescription<CacheTestDialog>();
    default:
        return GetMetaClassDescription<CacheTestObject>();
    }
}

// Reads the flag on the record, not the contents of a ring. It tells that some ring holds the
// record, but not which one.
bool IsQueued(const HandleObjectInfo* info) { return info->HasFlags(eHandleFlag_QueuedForUnload); }

class ObjectCacheTest : public testing::Test {
protected:
    // The order matters. The fake clock is in place before the frame timer restarts, the registry
    // exists before the cache is created, and the fakes are installed after the handle layer's
    // services because they have to cover them.
    void SetUp() override {
        // The test's own thread is the main thread, and the test types are
        // known by extension, whichever test runs first in the process.
        Thread::Initialize();
        for (const Kind kind : {Kind::Object, Kind::Texture, Kind::Dialog})
            DescriptionOf(kind);
        // A round budget makes the thresholds easy to follow: 16% of it is 16000 bytes, so a heap
        // use of 95000 leaves 5000 free and means pressure, while the few hundred bytes most
        // records here carry do not.
        gBudget = 100000;
        gHeapInUse = 0;
        gGraphics = {};
        gNow = 1000.0;
        gTick = 0.001;
        gDestroyed.clear();
        gDestroyedAtRenderFlush.clear();

        Win32::SetTimeGetTimeSource(&FakeMilliseconds);
        FrameTimer::Reset();
        // Gives the frame counter room for old records. AddLoaded subtracts the age from the
        // current frame, so an age of 500 gives a last use 500 frames after the reset and not a
        // negative frame.
        AdvanceFrames(1000);
        InstallHandleMetaOperationDefaults();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        // The fake meters stand over the engine's, which the handle layer installs.
        InstallHandleServices();
        mFakeMeters.emplace(gFakeMemory);
        mFakeRenderer.emplace(gFakeMemory);
        // The constructor makes the new cache the global one, as the next check confirms. The
        // fixture owns it and deletes it in TearDown, even if a test has already called Shutdown
        // on it.
        mCache = new ObjectCacheManager();
        ASSERT_EQ(mCache, ObjectCacheManager::Get());
    }

    // Takes things down in the reverse order of SetUp. The handles go first because they refer to
    // records of the registry, which must still exist when they let go. The fakes are removed
    // before the handle layer's services they cover.
    void TearDown() override {
        mHandles.clear();
        delete mCache;
        HandleObjectInfoRegistry::Shutdown();
        mFakeRenderer.reset();
        mFakeMeters.reset();
        RemoveHandleServices();
        Win32::SetTimeGetTimeSource(nullptr);
        FrameTimer::Reset();
    }

    static void AdvanceFrames(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            FrameTimer::Update();
    }
    static int32_t Frame() { return FrameTimer::GetFrameCounter(); }
    static HandleObjectInfoRegistry& Registry() { return *HandleObjectInfoRegistry::Get(); }

    // Creates an object through its type description and charges its bytes to the simulated
    // figures. The object belongs to the caller until a cached record takes it. A test that keeps
    // it, or gets it back from a runtime record, must delete it through the description.
    static CacheTestObject* NewObject(Kind kind, int32_t id, uint64_t heapBytes, uint64_t graphicsBytes = 0) {
        // The description returns an untyped pointer. Reading it as CacheTestObject works for the
        // texture and the dialog too, because both derive from it alone and add no data or virtual
        // functions, so the base part starts at the same address.
        auto* object = static_cast<CacheTestObject*>(DescriptionOf(kind)->New());
        object->mId = id;
        object->mHeapBytes = heapBytes;
        object->mGraphicsBytes = graphicsBytes;
        gHeapInUse += heapBytes;
        gGraphics.mInUse += graphicsBytes;
        return object;
    }

    // A loaded record of a bare name, last used `age` frames ago. The test
    // keeps a handle to it.
    HandleObjectInfo* AddLoaded(const std::string& name, int32_t id, int32_t age, uint64_t heapBytes = 100,
                                Kind kind = Kind::Object, uint64_t graphicsBytes = 0) {
        CacheTestObject* const object = NewObject(kind, id, heapBytes, graphicsBytes);
        HandleBase handle = mCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())),
                                                    object, DescriptionOf(kind));
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        EXPECT_NE(nullptr, info);
        // Set after the object was added, so that the requested age replaces whatever the record
        // got on the way in. Most tests choose their candidates by this age alone.
        info->mFrameLastUsed = Frame() - age;
        info->SetObjectSize(heapBytes);
        // Keeping the handle means that an unload empties the record but does not remove it, so
        // the returned pointer stays usable for checks. Handles are stored in the order of the
        // calls, which is why some tests can find a record by index, such as mHandles[6] for the
        // seventh.
        mHandles.push_back(std::move(handle));
        return info;
    }

    // A record without object that only the registry refers to.
    static HandleObjectInfo* AddEmpty(const std::string& name) {
        // The lookup returns the record with one reference counted for the caller. Giving that
        // back leaves a record without references that stays in the registry until a pass walks
        // over it. The returned pointer is valid only until then.
        HandleObjectInfo* const info = Registry().FindOrCreateCounted(
            ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())), DescriptionOf(Kind::Object));
        info->ModifyRefCount(-1);
        return info;
    }

    bool Contains(const std::string& name) {
        return Registry().Contains(ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())));
    }

    // Drops the test's handle to a record.
    void Forget(const HandleObjectInfo* info) {
        // Clears the matching handles in place and does not erase them, so the other handles keep
        // their index in mHandles.
        for (HandleBase& handle : mHandles)
            if (handle.GetHandleObjectInfo() == info)
                handle.Clear();
    }

    ObjectCacheManager* mCache = nullptr;
    std::vector<HandleBase> mHandles;
    // Optional so that a test can take a fake away in the middle and see what lies beneath: the
    // handle layer's own meters, or no renderer at all.
    std::optional<ScopedService<ObjectCacheMeters>> mFakeMeters;
    std::optional<ScopedService<ObjectCacheRenderService>> mFakeRenderer;
};

// ---- Lifecycle and statistics ----------------------------------------------------

TEST_F(ObjectCacheTest, IsTheGlobalCacheWithTheNullRecordUntilShutdown) {
    EXPECT_EQ(mCache, ObjectCacheManager::Get());
    EXPECT_NE(nullptr, HandleObjectInfoRegistry::GetNullRecord());

    mCache->Shutdown();
    EXPECT_EQ(nullptr, ObjectCacheManager::Get());
    EXPECT_EQ(nullptr, HandleObjectInfoRegistry::GetNullRecord());
}

TEST_F(ObjectCacheTest, MemoryStatisticsCountSharedGraphicsMemoryAsHeap) {
    // The first four values are the simulated figures, the other five what the cache should
    // report. In the fourth row the 200 shared graphics bytes raise the heap use from 900 to 1100,
    // above the budget of 1000, so the free heap is 0. In the last row 5000 bytes are in use of
    // 4000 dedicated ones: graphics has 0 free, but the heap still has its full 1000.
    struct Case {
        uint64_t budget, heapInUse, graphicsTotal, graphicsInUse;
        uint64_t heapInUseSeen, heapFree, graphicsTotalSeen, graphicsInUseSeen, graphicsFree;
    };
    const Case cases[] = {
        {1000, 300, 0, 200, 500, 500, 0, 0, 0},        // shared: graphics use is heap use
        {1000, 300, 4000, 1000, 300, 700, 4000, 1000, 3000},
        {1000, 1500, 0, 0, 1500, 0, 0, 0, 0},           // free never below 0
        {1000, 900, 0, 200, 1100, 0, 0, 0, 0},
        {1000, 0, 4000, 5000, 0, 1000, 4000, 5000, 0},
    };
    for (const Case& c : cases) {
        gBudget = c.budget;
        gHeapInUse = c.heapInUse;
        gGraphics = {c.graphicsTotal, c.graphicsInUse};
        SCOPED_TRACE(testing::Message() << c.heapInUse << "/" << c.graphicsTotal << "/" << c.graphicsInUse);
        EXPECT_EQ(c.budget, ObjectCacheManager::GetHeapBudget());
        EXPECT_EQ(c.heapInUseSeen, ObjectCacheManager::GetHeapBytesInUse());
        EXPECT_EQ(c.heapFree, ObjectCacheManager::GetHeapFree());
        EXPECT_EQ(c.graphicsTotalSeen, ObjectCacheManager::GetGraphicsTotal());
        EXPECT_EQ(c.graphicsInUseSeen, ObjectCacheManager::GetGraphicsBytesInUse());
        EXPECT_EQ(c.graphicsFree, ObjectCacheManager::GetGraphicsFree());
    }
    gHeapInUse = 0;
    gGraphics = {};
}

TEST_F(ObjectCacheTest, TheHandleLayersMetersReadTheEngineHeapAndNoRendererMeansNoGraphicsMemory) {
    mFakeMeters.reset();
    mFakeRenderer.reset();
    EXPECT_EQ(uint64_t(EngineHeap::GetBudget()), ObjectCacheManager::GetHeapBudget());
    EXPECT_EQ(uint64_t(EngineHeap::GetBytesInUse()), CacheGetHeapBytesInUse());
    EXPECT_EQ(0u, ObjectCacheManager::GetGraphicsTotal());
    EXPECT_FALSE(ObjectCacheManager::HasDedicatedGraphicsMemory());
    EXPECT_GT(CacheGetSeconds(), 0.0);
}

// The frame's shared reading against a fresh one: the engine's meters give
// the same figure after every block this thread takes or frees and every
// frame (no other thread allocates here), and meters of a test are read
// afresh each time.
TEST_F(ObjectCacheTest, TheFramesHeapReadingEqualsAFreshOneAfterEveryChange) {
    // The frame does not advance between these values, so a reading held for the whole frame would
    // show up as a difference. The repeated 250 covers the case in which nothing changed.
    for (uint64_t inUse : {100u, 250u, 250u, 900u}) {
        gHeapInUse = inUse;
        EXPECT_EQ(ObjectCacheManager::GetHeapFree(), ObjectCacheManager::GetFrameHeapFree()) << inUse;
    }
    gHeapInUse = 0;
    mFakeMeters.reset();
    mFakeRenderer.reset();
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced and the
    // traced step number leads to the same operation.
    std::mt19937 random(124);
    std::vector<void*> blocks;
    for (int32_t step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        // Half of the steps on average take a block, a quarter free one and a quarter start a new
        // frame. The number of live blocks therefore tends to grow, and frees seldom meet an empty
        // list.
        switch (random() % 4) {
        case 0:
        case 1:
            blocks.push_back(EngineHeap::Alloc(uint32_t(1 + random() % 4096), 16));
            break;
        case 2:
            if (!blocks.empty()) {
                const size_t index = random() % blocks.size();
                EngineHeap::Free(blocks[index]);
                blocks.erase(blocks.begin() + std::ptrdiff_t(index));
            }
            break;
        default:
            FrameTimer::AdvanceFrameCounter();
            break;
        }
        // The shared reading is taken first and in a statement of its own. If the fresh reading
        // ran before it, it might bring the shared one up to date and hide a stale value; as
        // arguments of one call their order would not be fixed.
        const uint64_t frameFree = ObjectCacheManager::GetFrameHeapFree();
        ASSERT_EQ(ObjectCacheManager::GetHeapFree(), frameFree);
        ASSERT_EQ(CacheGetHeapBytesInUse(), CacheGetFrameHeapBytesInUse());
    }
    for (void* block : blocks)
        EngineHeap::Free(block);
    EXPECT_EQ(ObjectCacheManager::GetHeapFree(), ObjectCacheManager::GetFrameHeapFree());
}

// Without meters the cache measures nothing: the pressure update frees
// nothing, and a burst, which has no clock to stop it, takes no step (the
// renderer's shared memory in use would otherwise keep it short of its goal
// for ever).
TEST_F(ObjectCacheTest, WithoutMetersNothingIsMeasuredOrFreed) {
    AddLoaded("old", 1, 500, 100);
    // A total of 0 makes these 5000 bytes shared memory. They are still reported as heap use after
    // the meters are gone, because the fake renderer stays in place.
    gGraphics = {0, 5000};
    mFakeMeters.reset();
    // Resetting the fake only uncovers the meters of the handle layer; they have to be removed as
    // well before there are none.
    RemoveHandleServices();
    EXPECT_EQ(0u, ObjectCacheManager::GetHeapBudget());
    EXPECT_EQ(5000u, ObjectCacheManager::GetHeapBytesInUse()) << "shared graphics memory counts as heap";
    EXPECT_EQ(0u, ObjectCacheManager::GetHeapFree());
    EXPECT_EQ(0.0, CacheGetSeconds());

    FrameTimer::AddMemoryWarning();
    // Runs once without and once with strong extra pressure, on top of the memory warning. A
    // record 500 frames old would be an obvious candidate, so its survival shows that missing
    // meters stop the update and not a lack of candidates.
    for (int32_t extra : {0, 20})
        mCache->UpdateMemoryPressure(extra);
    EXPECT_FALSE(mCache->FreeMemoryIncremental(0.5f, 1000));
    EXPECT_TRUE(gDestroyed.empty());
    // Puts back what this test removed, because TearDown removes the handle layer's services once
    // more.
    InstallHandleServices();
}

// ---- Runtime objects ------------------------------------------------------------------

TEST_F(ObjectCacheTest, RuntimeObjectIsPinnedUntilUnregisteredAndNeverDestroyedByTheCache) {
    CacheTestObject* const object = NewObject(Kind::Object, 7, 0);
    HandleBase handle = mCache->RegisterRuntimeObject(Symbol("made.ctest"), object, DescriptionOf(Kind::Object));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(object, info->mpObject);
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Loaded));
    EXPECT_TRUE(info->HasFlags(eHandleFlag_CacheAddress));
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Dirty));
    // Registration itself takes this one lock, and unregistering gives it back. Together with the
    // dirty mark it is what keeps the passes below away from the object.
    EXPECT_EQ(1, info->GetLockCount());

    // Makes the record old enough for each pass that follows, so that only its pins can save it.
    // The reclamation also asks for far more than is in use and includes recent and keep-resident
    // records.
    info->mFrameLastUsed = Frame() - 500;
    mCache->UnloadAll();
    mCache->FreeMemory(1 << 20, ObjectCacheManager::kAllCategories, nullptr, true);
    mCache->SweepAfterSceneChange(0, false);
    EXPECT_EQ(object, info->mpObject);

    // Finds the record by name, takes the object out of it and clears the pins. The handle above
    // keeps the record itself alive, so the checks can still read it.
    mCache->UnregisterRuntimeObject(Symbol("made.ctest"));
    EXPECT_EQ(nullptr, info->mpObject);
    EXPECT_FALSE(info->HasFlags(eHandleFlag_Dirty | eHandleFlag_Loaded));
    EXPECT_TRUE(info->HasFlags(eHandleFlag_NotLoaded));
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Unloaded));
    EXPECT_EQ(0, info->GetLockCount());
    EXPECT_TRUE(gDestroyed.empty());   // detached, not destroyed

    // A second release does not unlock below zero.
    mCache->ReleaseRuntimeObject(info);
    EXPECT_EQ(0, info->GetLockCount());
    // The record let go of the object without destroying it, so the test has to delete what it
    // created.
    DescriptionOf(Kind::Object)->Delete(object);
}

TEST_F(ObjectCacheTest, RuntimeObjectOnAnExistingLocatorRecord) {
    // Not loaded yet: the record takes the object and becomes a cache address.
    HandleBase waiting = mCache->GetHandle(ResourceAddress::ConstructFromSymbol(Symbol("wait.ctest")),
                                           DescriptionOf(Kind::Object));
    HandleObjectInfo* const waitingInfo = waiting.GetHandleObjectInfo();
    ASSERT_TRUE(waitingInfo->HasFlags(eHandleFlag_NotLoaded));
    // Marks the record as failed first, to show that receiving an object clears both the failed
    // and the not-loaded state.
    waitingInfo->SetLoadFailed();
    CacheTestObject* const fresh = NewObject(Kind::Object, 1, 0);
    HandleBase registered = mCache->RegisterRuntimeObject(Symbol("wait.ctest"), fresh, DescriptionOf(Kind::Object));
    EXPECT_EQ(waitingInfo, registered.GetHandleObjectInfo());
    EXPECT_EQ(fresh, waitingInfo->mpObject);
    EXPECT_FALSE(waitingInfo->HasFlags(eHandleFlag_NotLoaded | eHandleFlag_LoadFailed));
    EXPECT_TRUE(waitingInfo->HasFlags(eHandleFlag_Loaded));
    EXPECT_TRUE(waitingInfo->HasFlags(eHandleFlag_CacheAddress));
    EXPECT_TRUE(waitingInfo->HasFlags(eHandleFlag_Dirty));
    EXPECT_EQ(1, waitingInfo->GetLockCount());

    // Loaded already: its object stays; the record is still pinned.
    HandleObjectInfo* const loaded = AddLoaded("have.ctest", 2, 0);
    void* const original = loaded->mpObject;
    // The record already has an object, so this one is not taken and stays with the test. It
    // serves again for the records of another type below and is deleted after them.
    CacheTestObject* const other = NewObject(Kind::Object, 3, 0);
    HandleBase again = mCache->RegisterRuntimeObject(Symbol("have.ctest"), other, DescriptionOf(Kind::Object));
    EXPECT_EQ(loaded, again.GetHandleObjectInfo());
    EXPECT_EQ(original, loaded->mpObject);
    EXPECT_TRUE(loaded->HasFlags(eHandleFlag_Dirty));
    EXPECT_EQ(1, loaded->GetLockCount());

    // A record of another type, loaded or not, takes nothing and stays as it was.
    HandleObjectInfo* const texture = AddLoaded("texture.ctest", 4, 0, 100, Kind::Texture);
    HandleBase unloadedTexture = mCache->GetHandle(ResourceAddress::ConstructFromSymbol(Symbol("later.ctest")),
                                                   DescriptionOf(Kind::Texture));
    // One record holds a texture and one has never been loaded. Both must refuse the object
    // through the type check alone, and an empty handle reports the refusal. Pinning either of
    // them would leave a lock that nobody releases.
    for (HandleObjectInfo* const record : {texture, unloadedTexture.GetHandleObjectInfo()}) {
        void* const held = record->mpObject;
        const int32_t locks = record->GetLockCount();
        const bool dirty = record->HasFlags(eHandleFlag_Dirty);
        EXPECT_TRUE(mCache->RegisterRuntimeObject(record->GetName(), other, DescriptionOf(Kind::Object)).IsEmpty());
        EXPECT_EQ(held, record->mpObject);
        EXPECT_EQ(locks, record->GetLockCount());
        EXPECT_EQ(dirty, record->HasFlags(eHandleFlag_Dirty));
    }
    DescriptionOf(Kind::Object)->Delete(other);

    mCache->ReleaseRuntimeObject(waitingInfo);
    DescriptionOf(Kind::Object)->Delete(fresh);
    // The pins are undone by hand here. ReleaseRuntimeObject would also detach the object, but
    // this record holds its original cached object, which must stay with the cache to be destroyed
    // by it.
    loaded->SetDirty(false);
    loaded->ModifyLockCount(-1);
}

// ---- Unload passes ---------------------------------------------------------------------

TEST_F(ObjectCacheTest, UnloadAllSparesPinnedRecordsAndDropsUnreferencedOnes) {
    HandleObjectInfo* const plain = AddLoaded("plain", 1, 0);
    HandleObjectInfo* const dirty = AddLoaded("dirty", 2, 0);
    dirty->SetDirty(true);
    HandleObjectInfo* const locked = AddLoaded("locked", 3, 0);
    locked->ModifyLockCount(1);
    HandleObjectInfo* const drawn = AddLoaded("drawn", 4, 0);
    // A render stamp equal to the current counter means that the record was used in the present
    // count. It pins the record just as a lock or the dirty mark does.
    drawn->mRenderStampLastUsed = GetRenderUseCounter();
    HandleObjectInfo* const queued = AddLoaded("queued", 5, 500);
    // Queued by hand, so that the unload meets a record a ring still points to. The entry has to
    // leave the ring together with the object, hence the checks for the cleared flag and the empty
    // ring.
    ASSERT_TRUE(mCache->GetMainRing().Enqueue(queued));
    AddEmpty("empty");
    Forget(plain);

    mCache->UnloadAll();
    EXPECT_FALSE(Contains("plain"));     // unloaded, then nobody referred to it
    EXPECT_FALSE(Contains("empty"));
    EXPECT_EQ(nullptr, queued->mpObject);
    EXPECT_FALSE(IsQueued(queued));
    EXPECT_EQ(0u, mCache->GetMainRing().GetCount());
    EXPECT_NE(nullptr, dirty->mpObject);
    EXPECT_NE(nullptr, locked->mpObject);
    EXPECT_NE(nullptr, drawn->mpObject);
    // Sorted because the order in which the pass meets the records is not part of what is tested,
    // only which objects were destroyed.
    std::sort(gDestroyed.begin(), gDestroyed.end());
    EXPECT_EQ((std::vector<int32_t>{1, 5}), gDestroyed);
    // The return value counts unloaded records. The three still loaded are pinned, so a second
    // pass finds nothing.
    EXPECT_EQ(0u, mCache->UnloadAll());

    locked->ModifyLockCount(-1);
    dirty->SetDirty(false);
}

TEST_F(ObjectCacheTest, UnloadAllOfTypeTouchesOnlyThatType) {
    AddLoaded("a", 1, 0, 10, Kind::Object);
    AddLoaded("b", 2, 0, 10, Kind::Texture);
    AddLoaded("c", 3, 0, 10, Kind::Texture);
    EXPECT_EQ(2u, mCache->UnloadAllOfType(DescriptionOf(Kind::Texture)));
    EXPECT_EQ(2u, gDestroyed.size());
    // A null description matches any type. The two textures are already gone, so only the plain
    // object is counted, and the call after it finds nothing.
    EXPECT_EQ(1u, mCache->UnloadAllOfType(nullptr));
    EXPECT_EQ(0u, mCache->UnloadAllOfType(nullptr));
}

// Frames the render thread has not finished may still bind what an unload
// frees: every unload of the cache waits for the renderer before it frees
// anything.
TEST_F(ObjectCacheTest, UnloadsWaitForTheRendererFirst) {
    // Each row is one way to unload. Lambdas without captures convert to plain function pointers,
    // so another unload can be tested by adding a row that destroys exactly one texture.
    const struct {
        const char* mpName;
        void (*mpUnload)(ObjectCacheManager& cache);
    } cases[] = {
        {"all", [](ObjectCacheManager& cache) { cache.UnloadAll(); }},
        {"of a type", [](ObjectCacheManager& cache) { cache.UnloadAllOfType(DescriptionOf(Kind::Texture)); }},
    };
    int32_t id = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mpName);
        gDestroyed.clear();
        gDestroyedAtRenderFlush.clear();
        ++id;
        AddLoaded(std::string("drawn") + std::to_string(id), id, 0, 10, Kind::Texture);
        row.mpUnload(*mCache);
        EXPECT_EQ(gDestroyed.size(), 1u);
        ASSERT_FALSE(gDestroyedAtRenderFlush.empty());
        // The count noted at the first wait must be 0: the wait came while the texture still
        // existed. A later flush may see 1, so only the first entry is checked.
        EXPECT_EQ(gDestroyedAtRenderFlush.front(), 0u);
    }
}

TEST_F(ObjectCacheTest, ResetFailedLoadsNeedsATypeDescription) {
    HandleObjectInfo* const typed = mCache->GetHandle(ResourceAddress::ConstructFromSymbol(Symbol("t.ctest")),
                                                      DescriptionOf(Kind::Object))
                                        .GetHandleObjectInfo();
    HandleBase untypedHandle = mCache->GetHandle(ResourceAddress::ConstructFromSymbol(Symbol("u.ctest")), nullptr);
    HandleObjectInfo* const untyped = untypedHandle.GetHandleObjectInfo();
    // The lookup that gave this record returned a temporary handle, which is gone by now. Without
    // this new handle the record would have no reference for the rest of the test.
    HandleBase typedHandle = HandleBase::ConstructFromInfo(typed);
    typed->SetLoadFailed();
    untyped->SetLoadFailed();

    // The failed state goes back to not loaded, so that a load can be tried again. The record
    // without a type description keeps its failure.
    mCache->ResetFailedLoads();
    EXPECT_FALSE(typed->HasFlags(eHandleFlag_LoadFailed));
    EXPECT_TRUE(typed->HasFlags(eHandleFlag_NotLoaded));
    EXPECT_TRUE(untyped->HasFlags(eHandleFlag_LoadFailed));
}

TEST_F(ObjectCacheTest, ClearAllDirtyAdvancesTheRenderUseCounter) {
    HandleObjectInfo* const info = AddLoaded("d", 1, 0);
    info->SetDirty(true);
    // Records count as in use when their render stamp equals this counter. Moving it on by one
    // means that a record stamped with the old value no longer matches.
    const uint32_t before = GetRenderUseCounter();
    mCache->ClearAllDirty();
    EXPECT_EQ(before + 1, GetRenderUseCounter());
    EXPECT_FALSE(info->HasFlags(eHandleFlag_Dirty));
}

TEST_F(ObjectCacheTest, ReleaseAndFreeDropsOnlyRecordsNobodyElseHolds) {
    HandleObjectInfo* const info = AddLoaded("shared", 1, 0);
    HandleBase mine = HandleBase::ConstructFromInfo(info);
    // The handle passed in is emptied whether or not the record goes. The result only tells
    // whether the record was freed, and that needs the passed handle to be the last one.
    EXPECT_FALSE(mCache->ReleaseAndFree(mine));   // the fixture still holds one
    EXPECT_TRUE(mine.IsEmpty());
    EXPECT_TRUE(Contains("shared"));

    HandleBase last = HandleBase::ConstructFromInfo(info);
    Forget(info);
    EXPECT_TRUE(mCache->ReleaseAndFree(last));
    EXPECT_FALSE(Contains("shared"));
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);

    HandleBase none;
    EXPECT_FALSE(mCache->ReleaseAndFree(none));
    // The null record is a shared placeholder and not a loaded resource, so unloading it is
    // refused, as is releasing an empty handle.
    EXPECT_FALSE(mCache->UnloadRecord(HandleObjectInfoRegistry::GetNullRecord()));
}

TEST_F(ObjectCacheTest, HandleFromAddressTakesTheTypeFromTheExtension) {
    HandleBase typed = mCache->GetHandleFromAddress("texture.ctex");
    ASSERT_NE(nullptr, typed.GetHandleObjectInfo());
    EXPECT_EQ(DescriptionOf(Kind::Texture), typed.GetHandleObjectInfo()->mpObjectDescription);
    EXPECT_EQ(Symbol("texture.ctex"), typed.GetHandleObjectInfo()->mObjectName);

    // An unknown extension and a missing one give the same result: the null record, not an empty
    // pointer. Callers can compare against it without checking for null first.
    EXPECT_EQ(HandleObjectInfoRegistry::GetNullRecord(), mCache->GetHandleFromAddress("x.nosuchext").GetHandleObjectInfo());
    EXPECT_EQ(HandleObjectInfoRegistry::GetNullRecord(), mCache->GetHandleFromAddress("noextension").GetHandleObjectInfo());
}

// ---- Deletes and copies through a folder ----------------------------------------------------

class ObjectCacheFolderTest : public ObjectCacheTest {
protected:
    void SetUp() override {
        ObjectCacheTest::SetUp();
        HandleTest::ResetLocations();
        mRoot = mTemp.Create("objcache");
        ASSERT_FALSE(mRoot.empty());
        // Maps the temporary folder to a location under this name, so deletes and copies work on
        // real files that the tests can look for on disk.
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("cachetest/"), mRoot.c_str(), false);
        ASSERT_TRUE(mLocation);
    }

    // The records are dropped while the location still exists, because some of them were given a
    // pointer to it. The base class then removes the cache and the registry, and the folder goes
    // last, when nothing refers to it any more.
    void TearDown() override {
        mHandles.clear();
        mCache->UnloadAll();
        mLocation = nullptr;
        ObjectCacheTest::TearDown();
        HandleTest::ResetLocations();
        mTemp.Remove();
    }

    // Stores an object with the given value under the name.
    void Store(const char* name, int32_t value) {
        Ptr<DataStream> stream;
        mLocation->CreateResource(stream, name, kResourceOpenWrite);
        ASSERT_TRUE(stream);
        {
            // A local object that exists only to be written. It has no simulated bytes, so its
            // destruction leaves the figures alone, but it does add id 0 to gDestroyed.
            CacheTestObject object;
            object.mValue = value;
            MetaStream_Binary meta;
            ASSERT_TRUE(meta.Open(stream, MetaStream::eMetaStream_Write));
            ASSERT_EQ(eMetaOp_Succeed, MetaSerializeFull(&meta, &object, DescriptionOf(Kind::Object)));
            ASSERT_GT(meta.Close(), 0u);
        }
        // Forgets the destruction of the local object above, so tests that call Store first see
        // only what the cache destroys afterwards.
        gDestroyed.clear();
    }

    void StoreBytes(const char* name, const std::string& bytes) {
        Ptr<DataStream> stream;
        mLocation->CreateResource(stream, name, kResourceOpenWrite);
        ASSERT_TRUE(stream);
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        ASSERT_TRUE(stream->Write(op));
    }

    HandleObjectInfo* AddAtLocation(const char* name, int32_t id) {
        // Only the record is given a location; no file is written. Its object in memory has value
        // 0 whatever Store has written under the same name, which lets the copy tests tell the
        // stored object from the loaded one.
        HandleObjectInfo* const info = AddLoaded(name, id, 0);
        info->SetLocation(mLocation.Get());
        return info;
    }

    // Joins the two strings directly, so mRoot has to end with a path separator.
    bool FileExists(const char* name) const { return std::filesystem::exists(mRoot + name); }

    TempFolder mTemp;
    std::string mRoot;
    Ptr<ResourceConcreteLocation> mLocation;
};

TEST_F(ObjectCacheFolderTest, DeleteRemovesTheStoredResourceAndTheRecord) {
    Store("gone.ctest", 5);
    HandleObjectInfo* const info = AddAtLocation("gone.ctest", 1);
    // Shows that an explicit delete is not held back by the dirty mark, unlike the unload passes.
    // Once the fixture's handle is forgotten, the handle passed in is the last one, so the record
    // can go as well.
    info->SetDirty(true);
    HandleBase handle = HandleBase::ConstructFromInfo(info);
    Forget(info);

    EXPECT_TRUE(mCache->DeleteResource(handle));
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_FALSE(FileExists("gone.ctest"));
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);
    EXPECT_FALSE(Contains("gone.ctest"));
}

TEST_F(ObjectCacheFolderTest, FailedDeleteLeavesRecordAndObject) {
    HandleObjectInfo* const info = AddAtLocation("never-stored.ctest", 1);
    info->SetDirty(true);
    // There is no file of this name, so the location cannot delete it. The call reports failure
    // before it touches the record: the object and even the dirty mark are as they were.
    EXPECT_FALSE(mCache->DeleteResource(info));
    EXPECT_NE(nullptr, info->mpObject);
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Dirty));
    EXPECT_TRUE(gDestroyed.empty());
    info->SetDirty(false);
}

TEST_F(ObjectCacheFolderTest, DeleteWithoutLocationOnlyUnloads) {
    Store("kept.ctest", 5);
    // The record has the same name as the stored file but no location, so nothing leads from it to
    // the file. The delete succeeds as a plain unload, while an address without a record fails.
    HandleObjectInfo* const info = AddLoaded("kept.ctest", 1, 0);
    ASSERT_EQ(nullptr, info->GetLocation());
    EXPECT_TRUE(mCache->DeleteResource(info));
    EXPECT_EQ(nullptr, info->mpObject);
    EXPECT_TRUE(FileExists("kept.ctest"));
    EXPECT_FALSE(mCache->DeleteResource(ResourceAddress::ConstructFromSymbol(Symbol("unknown.ctest"))));
}

TEST_F(ObjectCacheFolderTest, CopyOntoItselfNeitherReadsNorWrites) {
    HandleObjectInfo* const info = AddAtLocation("self.ctest", 1);   // nothing stored: a read would fail
    const ResourceAddressString self(eResourceAddress_File, "self.ctest", &mLocation->GetAddress());
    EXPECT_TRUE(mCache->CopyResource(info, self));
    EXPECT_FALSE(FileExists("self.ctest"));
    EXPECT_NE(nullptr, info->mpObject);
}

TEST_F(ObjectCacheFolderTest, CopyIntoTheCacheReadsTheStoredObject) {
    Store("source.ctest", 42);
    HandleObjectInfo* const info = AddAtLocation("source.ctest", 1);
    const ResourceAddressString destination(eResourceAddress_QbCache, "copy.ctest");
    ASSERT_TRUE(mCache->CopyResource(info, destination));

    HandleBase copy = mCache->FindHandle(ResourceAddress(eResourceAddress_QbCache, Symbol("copy.ctest")));
    HandleObjectInfo* const copyInfo = copy.GetHandleObjectInfo();
    ASSERT_NE(HandleObjectInfoRegistry::GetNullRecord(), copyInfo);
    ASSERT_NE(nullptr, copyInfo->mpObject);
    // The record's own object was made with value 0, so 42 can only have come from the file. The
    // copy reads the stored form and does not duplicate the object in memory.
    EXPECT_EQ(42, static_cast<CacheTestObject*>(copyInfo->mpObject)->mValue);
    // A copy that exists only in the cache is marked dirty because it is stored nowhere else. The
    // mark is cleared below so that it does not pin the record when the fixture unloads
    // everything.
    EXPECT_TRUE(copyInfo->HasFlags(eHandleFlag_Dirty));
    copyInfo->SetDirty(false);
}

TEST_F(ObjectCacheFolderTest, CopyToAnotherNameStoresItAndGivesTheObjectToItsRecord) {
    Store("original.ctest", 9);
    HandleObjectInfo* const info = AddAtLocation("original.ctest", 1);
    const ResourceAddressString destination(eResourceAddress_File, "duplicate.ctest", &mLocation->GetAddress());
    ASSERT_TRUE(mCache->CopyResource(info, destination));
    EXPECT_TRUE(FileExists("duplicate.ctest"));

    HandleBase copy = mCache->FindHandle(ResourceAddress::ConstructFromParsed(destination));
    HandleObjectInfo* const copyInfo = copy.GetHandleObjectInfo();
    ASSERT_NE(HandleObjectInfoRegistry::GetNullRecord(), copyInfo);
    ASSERT_NE(nullptr, copyInfo->mpObject);
    EXPECT_NE(info->mpObject, copyInfo->mpObject);
    EXPECT_EQ(9, static_cast<CacheTestObject*>(copyInfo->mpObject)->mValue);
    EXPECT_FALSE(copyInfo->HasFlags(eHandleFlag_Dirty));   // it is stored
}

TEST_F(ObjectCacheFolderTest, CopyOfAnUnreadableSourceFailsAndMakesNothing) {
    const ResourceAddressString destination(eResourceAddress_QbCache, "copy.ctest");
    const ResourceAddress destinationAddress(eResourceAddress_QbCache, Symbol("copy.ctest"));
    HandleObjectInfo* const info = AddAtLocation("missing.ctest", 1);
    // The source has no file, so the copy stops before an object is made for reading, and
    // gDestroyed stays empty. In the next case the file opens but is not a meta stream, so an
    // object was already made and has to be deleted again.
    EXPECT_FALSE(mCache->CopyResource(info, destination));
    EXPECT_FALSE(mCache->HasCachedObject(destinationAddress));
    EXPECT_TRUE(gDestroyed.empty());

    StoreBytes("garbage.ctest", "not a meta stream at all");
    HandleObjectInfo* const garbage = AddAtLocation("garbage.ctest", 2);
    EXPECT_FALSE(mCache->CopyResource(garbage, destination));
    EXPECT_FALSE(mCache->HasCachedObject(destinationAddress));
    EXPECT_EQ(std::vector<int32_t>{0}, gDestroyed);   // the object made for the read was deleted

    const ResourceAddressString nowhere(eResourceAddress_File, "copy.ctest");
    EXPECT_FALSE(mCache->CopyResource(info, nowhere));   // no destination location
}

TEST_F(ObjectCacheFolderTest, CopyToANameOfAnotherTypeFailsAndMakesNothing) {
    GetMetaClassDescription<CacheTestTexture>();
    Store("plain.ctest", 5);
    HandleObjectInfo* const info = AddAtLocation("plain.ctest", 1);
    // The destination's extension names the texture type while the source is a plain object. Both
    // forms of destination are tried, one in the cache and one in the folder, because they are
    // stored differently but must be refused alike.
    const ResourceAddressString destinations[] = {
        ResourceAddressString(eResourceAddress_QbCache, "copy.ctex"),
        ResourceAddressString(eResourceAddress_File, "copy.ctex", &mLocation->GetAddress()),
    };
    for (const ResourceAddressString& destination : destinations) {
        EXPECT_FALSE(mCache->CopyResource(info, destination));
        EXPECT_FALSE(mCache->HasCachedObject(ResourceAddress::ConstructFromParsed(destination)));
    }
    EXPECT_FALSE(FileExists("copy.ctex"));
    EXPECT_TRUE(gDestroyed.empty()) << "nothing was read for the copy";
}

TEST_F(ObjectCacheFolderTest, UnloadAtLocationTouchesOnlyRecordsThere) {
    AddAtLocation("here.ctest", 1);
    AddLoaded("elsewhere.ctest", 2, 0);
    EXPECT_EQ(1u, mCache->UnloadAtLocation(mLocation->GetAddress()));
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);
}

// ---- The unload ring --------------------------------------------------------------------------

TEST_F(ObjectCacheTest, RingQueuesOnlyOldUnpinnedCandidates) {
    // The two results stand for an ordinary step and a step during a burst. They differ only for
    // the keep-resident object, which a burst may take. The age limit lies between 30 and 31
    // frames, and the pins hold in both modes.
    struct Case {
        const char* name;
        int32_t age;
        Kind kind;
        void (*prepare)(HandleObjectInfo* info);
        bool queued;
        bool queuedInBurst;
    };
    const Case cases[] = {
        {"age30", 30, Kind::Object, nullptr, false, false},
        {"age31", 31, Kind::Object, nullptr, true, true},
        {"dirty", 500, Kind::Object, [](HandleObjectInfo* i) { i->SetDirty(true); }, false, false},
        {"locked", 500, Kind::Object, [](HandleObjectInfo* i) { i->ModifyLockCount(1); }, false, false},
        {"drawn", 500, Kind::Object, [](HandleObjectInfo* i) { i->mRenderStampLastUsed = GetRenderUseCounter(); },
         false, false},
        {"borrowed", 500, Kind::Object, [](HandleObjectInfo* i) { i->SetFlags(eHandleFlag_FreeWhenUnreferenced); },
         false, false},
        {"resident", 500, Kind::Object, [](HandleObjectInfo* i) { i->SetKeepResident(true); }, false, true},
        {"dialog", 500, Kind::Dialog, [](HandleObjectInfo* i) { i->SetKeepResident(true); }, true, true},
        {"texture", 500, Kind::Texture, nullptr, true, true},
    };
    std::vector<HandleObjectInfo*> infos;
    int32_t id = 0;
    for (const Case& c : cases) {
        infos.push_back(AddLoaded(c.name, ++id, c.age, 10, c.kind));
        if (c.prepare)
            c.prepare(infos.back());
    }
    AddEmpty("empty");

    CacheUnloadRing& ring = mCache->GetMainRing();
    // One step is enough to walk over this small registry, so the flags can be checked for each
    // row right after it.
    ring.Step();
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(cases[i].queued, IsQueued(infos[i])) << cases[i].name;
    EXPECT_FALSE(Contains("empty"));   // dropped by the walk

    ring.SetBurst(true);
    ring.Step();
    ring.SetBurst(false);
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(cases[i].queuedInBurst, IsQueued(infos[i])) << cases[i].name;
    EXPECT_TRUE(gDestroyed.empty());   // no pressure: nothing unloaded

    // Removes the pins set by the table's third, fourth and sixth row, so the records can be
    // unloaded when the fixture is taken down. The indices follow the table and must change with
    // it.
    infos[2]->SetDirty(false);
    infos[3]->ModifyLockCount(-1);
    infos[5]->ClearFlags(eHandleFlag_FreeWhenUnreferenced);
}

TEST_F(ObjectCacheTest, RingUnloadsStaleEntriesMostRecentlyUsedFirstUnderPressure) {
    // Stale (120 frames or more): the most recently used of them first; then
    // the others, again the most recently used first.
    AddLoaded("s200", 1, 200);
    AddLoaded("s150", 2, 150);
    AddLoaded("s130", 3, 130);
    AddLoaded("o40", 4, 40);
    AddLoaded("o60", 5, 60);
    AddLoaded("young", 6, 10);
    AddLoaded("locked", 7, 300)->ModifyLockCount(1);
    // Overwrites the sum of the objects' bytes. The five unloads give back only 500 bytes, so the
    // free heap grows from 5000 to 5500 and stays below the limit of 16000; the ring therefore
    // works through its whole queue.
    gHeapInUse = 95000;   // free 5000, below 16% of 100000

    mCache->StepUnloadRings();
    // Ages 130, 150 and 200 are stale and give ids 3, 2, 1; ages 40 and 60 follow as 4 and 5. The
    // record aged 10 is too young to be queued and the locked one is pinned.
    EXPECT_EQ((std::vector<int32_t>{3, 2, 1, 4, 5}), gDestroyed);
    EXPECT_EQ(0u, mCache->GetMainRing().GetCount());
    mHandles[6].GetHandleObjectInfo()->ModifyLockCount(-1);
}

TEST_F(ObjectCacheTest, RingWithoutPressureLeavesOldEntriesQueued) {
    AddLoaded("old", 1, 500);
    // About 99900 of 100000 bytes are free, far above the limit. The old record is queued as a
    // candidate but waits in the ring until memory runs short.
    mCache->StepUnloadRings();
    EXPECT_TRUE(gDestroyed.empty());
    EXPECT_EQ(1u, mCache->GetMainRing().GetCount());
}

TEST_F(ObjectCacheTest, RingUnloadsAStalePreloadWithoutPressure) {
    auto timer = std::make_unique<PreloadTimer>();
    timer->SetTime(6.0f);
    // An age of 40 is enough for the ring but far from stale, so only the preload times can decide
    // here. This time, 5, has passed on the requester's clock of 6; the next record's 100 has not.
    HandleObjectInfo* const passed = AddLoaded("passed", 1, 40);
    passed->mPreloadKeepUntil = 5.0f;
    passed->mpPreloadRequester = WeakPtr<WeakPointerID>(timer.get());
    HandleObjectInfo* const later = AddLoaded("later", 2, 40);
    later->mPreloadKeepUntil = 100.0f;
    later->mpPreloadRequester = WeakPtr<WeakPointerID>(timer.get());
    {
        // This timer ends with the block, and the record's weak pointer to it then leads nowhere.
        // Without the requester's clock the keep-until time of 1 cannot be judged, so the record
        // stays queued like any other.
        PreloadTimer gone;
        HandleObjectInfo* const orphan = AddLoaded("orphan", 3, 40);
        orphan->mPreloadKeepUntil = 1.0f;
        orphan->mpPreloadRequester = WeakPtr<WeakPointerID>(&gone);
    }

    mCache->StepUnloadRings();
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);
    EXPECT_EQ(2u, mCache->GetMainRing().GetCount());
}

TEST_F(ObjectCacheTest, EvictionKeysFollowTheRingOrder) {
    PreloadTimer timer;
    timer.SetTime(10.0f);
    const float gameTime = 50.0f;
    // Two clocks are involved: the timer stands at 10 and the game at 50. A keep-until time of 12
    // is 2 s ahead and counts as soon, 14.5 is 4.5 s ahead and does not. A due time of 50.5 does
    // not hold back an age of 120, but 60 outranks even an age of 500. A time of 0 means none was
    // set.
    struct Case {
        int32_t age;
        float keepUntil;    // on the timer's clock
        float dueTime;      // on the game clock
        CacheEvictionKey::Rank rank;
    };
    const Case cases[] = {
        {5, 12.0f, 0.0f, CacheEvictionKey::eRank_KeepUntilSoon},     // 2 s left
        {5, 9.0f, 0.0f, CacheEvictionKey::eRank_KeepUntilSoon},      // past
        {500, 14.5f, 0.0f, CacheEvictionKey::eRank_Stale},           // 4.5 s left: not soon
        {120, 0.0f, 50.5f, CacheEvictionKey::eRank_Stale},           // due time not more than 0.5 s ahead
        {500, 0.0f, 60.0f, CacheEvictionKey::eRank_Due},
        {119, 0.0f, 0.0f, CacheEvictionKey::eRank_Other},
    };
    int32_t id = 0;
    for (const Case& c : cases) {
        HandleObjectInfo* const info = AddLoaded("key" + std::to_string(id), id, c.age);
        ++id;
        info->mPreloadKeepUntil = c.keepUntil;
        info->mPreloadDueTime = c.dueTime;
        info->mpPreloadRequester = WeakPtr<WeakPointerID>(&timer);
        EXPECT_EQ(c.rank, CacheRecord::GetEvictionKey(*info, Frame(), gameTime).mRank) << id;
        info->mpPreloadRequester = nullptr;
    }

    // Within a rank: less time left first, smaller age first, later due time first.
    using Key = CacheEvictionKey;
    EXPECT_LT((Key{Key::eRank_KeepUntilSoon, -1.0}), (Key{Key::eRank_KeepUntilSoon, 2.0}));
    EXPECT_LT((Key{Key::eRank_Stale, 130.0}), (Key{Key::eRank_Stale, 200.0}));
    // The due rank holds negated times, so a due time of 70 becomes -70 and sorts before 60. The
    // last check below shows that the value matters only within a rank.
    EXPECT_LT((Key{Key::eRank_Due, -70.0}), (Key{Key::eRank_Due, -60.0}));
    EXPECT_LT((Key{Key::eRank_Stale, 100000.0}), (Key{Key::eRank_Due, -1e9}));
}

TEST_F(ObjectCacheTest, NearlyFullRingDropsFromItsTail) {
    // Both fill levels make the step drop up to 32 entries from the tail. With 1000 queued it
    // drops exactly 32, leaving 968, and does not look for candidates. With 900 it also walks the
    // registry, which may queue more, so only the lower bound of 868 is fixed.
    for (const uint32_t queued : {900u, 1000u}) {
        SCOPED_TRACE(queued);
        // A ring of the test's own, so the numbers do not depend on what the cache's rings have
        // queued.
        CacheUnloadRing ring(CacheUnloadRing::eMode_All, 0.15f);
        std::vector<HandleObjectInfo*> infos;
        for (uint32_t i = 0; i < queued; ++i)
            infos.push_back(AddLoaded("full" + std::to_string(queued) + "_" + std::to_string(i), int32_t(i), 500, 0));
        for (HandleObjectInfo* info : infos)
            ASSERT_TRUE(ring.Enqueue(info));

        ring.Step();
        const HandleObjectInfoRegistry::Cursor& cursor = ring.GetCursor();
        // The cursor shows whether the step searched the registry: it stands at bucket 0 with an
        // empty name until a walk has moved it.
        const bool walked = cursor.mBucket != 0 || !cursor.mLastName.IsEmpty();
        if (queued == 1000) {
            EXPECT_EQ(968u, ring.GetCount());
            EXPECT_FALSE(walked);
        } else {
            EXPECT_GE(ring.GetCount(), 868u);
            EXPECT_TRUE(walked);
        }
        for (uint32_t i = 0; i < ring.GetCount(); ++i)
            EXPECT_TRUE(IsQueued(ring.GetEntry(i)));
        // Takes the entries out while the records still exist and clears their flags. The ring is
        // local to this round, and a record left marked would claim to be in a ring that is gone.
        ring.Flush();
        for (HandleObjectInfo* info : infos)
            EXPECT_FALSE(IsQueued(info));
        mHandles.clear();
        mCache->UnloadAll();
    }
}

TEST_F(ObjectCacheTest, RingsFollowTheGraphicsDevice) {
    mCache->StepUnloadRings();
    EXPECT_EQ(nullptr, mCache->GetGraphicsRing());
    EXPECT_EQ(CacheUnloadRing::eMode_All, mCache->GetMainRing().GetMode());
    EXPECT_FLOAT_EQ(0.16f, mCache->GetMainRing().GetThresholdFraction());

    // Setting a total above 0 switches the device to dedicated memory. The next step splits the
    // work: the main ring changes to heap mode and a second ring appears for graphics, each with a
    // limit of 0.15. This has to come before the texture is created, since the assignment would
    // wipe out its 100 bytes.
    gGraphics = {50000, 0};
    HandleObjectInfo* const texture = AddLoaded("tex", 1, 500, 10, Kind::Texture, 100);
    HandleObjectInfo* const object = AddLoaded("obj", 2, 500, 10);
    mCache->StepUnloadRings();
    ASSERT_NE(nullptr, mCache->GetGraphicsRing());
    EXPECT_EQ(CacheUnloadRing::eMode_Graphics, mCache->GetGraphicsRing()->GetMode());
    EXPECT_FLOAT_EQ(0.15f, mCache->GetGraphicsRing()->GetThresholdFraction());
    EXPECT_EQ(CacheUnloadRing::eMode_Heap, mCache->GetMainRing().GetMode());
    EXPECT_FLOAT_EQ(0.15f, mCache->GetMainRing().GetThresholdFraction());
    ASSERT_EQ(1u, mCache->GetMainRing().GetCount());
    EXPECT_EQ(object, mCache->GetMainRing().GetEntry(0));
    ASSERT_EQ(1u, mCache->GetGraphicsRing()->GetCount());
    EXPECT_EQ(texture, mCache->GetGraphicsRing()->GetEntry(0));

    // Graphics pressure unloads from the graphics ring only.
    gGraphics.mInUse = 49000;
    mCache->StepUnloadRings();
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);
}

// ---- Full reclamations ----------------------------------------------------------------------------

// Blocks JSON documents keep for the next one are the first thing a
// reclamation gives back.
TEST_F(ObjectCacheTest, FreeMemoryGivesBackTheBlocksJsonDocumentsKept) {
    constexpr uint64_t kBlock = 0x40000;
    // Taking and returning a block leaves it with the JSON layer, still counted as used by the
    // engine heap. That gives the reclamation something real to hand back although no object is
    // loaded.
    JSONBlockFree(JSONBlockAlloc(kBlock));
    const uint64_t kept = EngineHeap::GetBytesInUse();
    mCache->FreeMemory(kBlock, ObjectCacheManager::kAllCategories, nullptr, false);
    // Written as a sum on the smaller side, because subtracting the block size from an unsigned
    // count could wrap round.
    EXPECT_LE(EngineHeap::GetBytesInUse() + kBlock, kept);
}

TEST_F(ObjectCacheTest, FreeMemoryUnloadsMostRecentlyUsedThenSmallestUntilTheGoal) {
    // Sizes are whole KiB: the records keep their size in KiB.
    AddLoaded("a", 1, 5, 2048);
    AddLoaded("b", 2, 5, 1024);
    AddLoaded("c", 3, 10, 4096);
    AddLoaded("recent", 4, 0, 3072);
    AddLoaded("resident", 5, 50, 2048)->SetKeepResident(true);
    AddLoaded("locked", 6, 50, 2048)->ModifyLockCount(1);
    ASSERT_EQ(14336u, gHeapInUse);

    // Goal 14336 - 2500: "b", then "a" brings the use to 11264.
    EXPECT_TRUE(mCache->FreeMemory(2500, ObjectCacheManager::kAllCategories, nullptr, false));
    EXPECT_EQ((std::vector<int32_t>{2, 1}), gDestroyed);

    // More is asked for than exists, so the result is false even though "c" still goes. With the
    // last argument true, the next call also takes the recent and the keep-resident record, but
    // the locked one keeps 2048 bytes in use and the goal remains out of reach.
    EXPECT_FALSE(mCache->FreeMemory(100000, ObjectCacheManager::kAllCategories, nullptr, false));
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3}), gDestroyed);

    EXPECT_FALSE(mCache->FreeMemory(100000, ObjectCacheManager::kAllCategories, nullptr, true));
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3, 4, 5}), gDestroyed);
    mHandles[5].GetHandleObjectInfo()->ModifyLockCount(-1);
}

TEST_F(ObjectCacheTest, LimitMemoryFreesOnlyTheExcess) {
    AddLoaded("a", 1, 5, 100);
    AddLoaded("b", 2, 6, 100);
    EXPECT_TRUE(mCache->LimitMemory(500, ObjectCacheManager::kAllCategories, nullptr, false));
    EXPECT_TRUE(gDestroyed.empty());
    // The use is 200, so 50 bytes are too many. "a" was used more recently and goes first; the use
    // is then 100, below the limit, and "b" stays.
    EXPECT_TRUE(mCache->LimitMemory(150, ObjectCacheManager::kAllCategories, nullptr, false));
    EXPECT_EQ(std::vector<int32_t>{1}, gDestroyed);
}

TEST_F(ObjectCacheTest, FreeGraphicsMemoryUnloadsOnlyGraphicsTypes) {
    gGraphics = {10000, 0};
    AddLoaded("big", 1, 5, 10, Kind::Texture, 3000);
    AddLoaded("small", 2, 5, 10, Kind::Texture, 1000);
    AddLoaded("older", 3, 20, 10, Kind::Texture, 500);
    AddLoaded("plain", 4, 5, 10);
    ASSERT_EQ(4500u, gGraphics.mInUse);

    // The goal is 4500 - 3500 = 1000 bytes in use. Of the two textures aged 5 the smaller goes
    // first, leaving 3500, then the bigger, leaving 500. The older texture is no longer needed for
    // the goal, and the plain object is not looked at.
    EXPECT_TRUE(mCache->FreeGraphicsMemory(3500, false));
    EXPECT_EQ((std::vector<int32_t>{2, 1}), gDestroyed);
    EXPECT_TRUE(mCache->LimitGraphicsMemory(1000, false));
    EXPECT_EQ(2u, gDestroyed.size());

    gGraphics.mTotal = 0;   // shared memory: nothing to reclaim here
    // 500 bytes are still in use and the limit is 0, yet the call succeeds without an unload:
    // shared graphics memory is counted and reclaimed as heap.
    EXPECT_TRUE(mCache->LimitGraphicsMemory(0, false));
}

TEST_F(ObjectCacheTest, SweepAfterSceneChangeHonoursAgeBatchesAndResidence) {
    const int32_t batch = GetPreloadBatchNumber();
    struct Case {
        const char* name;
        int32_t age;
        int32_t batchKeep;
        bool resident;
        Kind kind;
        bool unloadedRespecting;
    };
    // The limits here are an age of 10 frames and the current batch number. The second row fails
    // on age, the third is kept for the current batch, and the fourth is resident. The dialog
    // shows that residence does not spare that type.
    const Case cases[] = {
        {"old", 20, batch - 1, false, Kind::Object, true},
        {"young", 5, batch - 1, false, Kind::Object, false},
        {"kept-for-batch", 20, batch, false, Kind::Object, false},
        {"resident", 20, batch - 1, true, Kind::Object, false},
        {"resident-dialog", 20, batch - 1, true, Kind::Dialog, true},
    };
    std::vector<HandleObjectInfo*> infos;
    for (const Case& c : cases) {
        infos.push_back(AddLoaded(c.name, int32_t(infos.size()), c.age, 100, c.kind));
        infos.back()->mPreloadBatchKeep = c.batchKeep;
        infos.back()->SetKeepResident(c.resident);
    }
    AddEmpty("empty");

    mCache->SweepAfterSceneChange(10, true);
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(cases[i].unloadedRespecting, infos[i]->mpObject == nullptr) << cases[i].name;
    EXPECT_FALSE(Contains("empty"));

    // Without respect for batches the third record goes as well. The young one is still protected
    // by its age, and the resident one is spared in either mode.
    mCache->SweepAfterSceneChange(10, false);
    EXPECT_EQ(nullptr, infos[2]->mpObject);
    EXPECT_NE(nullptr, infos[1]->mpObject);
    EXPECT_NE(nullptr, infos[3]->mpObject);
}

// ---- The pressure update -------------------------------------------------------------------------

TEST_F(ObjectCacheTest, HeapPurgeWaitsFiveSecondsWithoutWarnings) {
    for (int32_t i = 0; i < 4; ++i)
        AddLoaded(TestText::Joined("p", std::to_string(i)), i, 300, 10);
    gHeapInUse = 99000;   // free 1000, below the soft target of 10000

    // With no earlier purge to measure from, the first call only notes the time. It frees nothing,
    // although the free memory is far below the target.
    mCache->UpdateMemoryPressure(0);   // the first call starts the clocks
    EXPECT_TRUE(gDestroyed.empty());

    gNow += 6.0;
    mCache->UpdateMemoryPressure(0);
    EXPECT_EQ(4u, gDestroyed.size());
    const double purged = mCache->GetLastHeapPurgeTime();
    // The clock moves a little with each reading, so the stored time may lie slightly before gNow.
    // The margin of one second allows for that.
    EXPECT_GE(purged, gNow - 1.0);

    AddLoaded("q", 10, 300, 10);
    // Four seconds after the last purge is less than the five that must pass. The records here
    // give back only 10 bytes each, so memory is still short and only the waiting time explains
    // why nothing is unloaded.
    gNow += 4.0;
    mCache->UpdateMemoryPressure(0);
    EXPECT_EQ(4u, gDestroyed.size());
    EXPECT_EQ(purged, mCache->GetLastHeapPurgeTime());

    mCache->UpdateMemoryPressure(1);   // extra pressure makes it due at once
    EXPECT_EQ(5u, gDestroyed.size());
}

TEST_F(ObjectCacheTest, NothingIsPurgedWithEnoughFreeMemory) {
    AddLoaded("p", 1, 300, 10);
    gHeapInUse = 50000;   // twice the base targets: soft 20000
    mCache->UpdateMemoryPressure(1);
    EXPECT_TRUE(gDestroyed.empty());
}

TEST_F(ObjectCacheTest, OnlyCriticalPressureTakesRecentObjects) {
    struct Case {
        int32_t warnings;
        int32_t extra;
        bool recentUnloaded;
    };
    const Case cases[] = {
        {2, 9, true},    // pressure 2 + 9 = 11 with two warnings: critical
        {1, 10, false},  // pressure 11, one warning
        {2, 8, false},   // pressure 10
    };
    int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.warnings << " warnings, extra " << c.extra);
        // Restarts the frame timer so that the warnings of the previous row do not count for this
        // one, then moves on to the frame number the records' ages assume.
        FrameTimer::Reset();
        AdvanceFrames(1000);
        // Age 0 puts the record beyond the reach of an ordinary purge, so whether it is unloaded
        // shows whether the update treated the pressure as critical.
        HandleObjectInfo* const recent = AddLoaded("recent" + std::to_string(id), id, 0, 10);
        ++id;
        gHeapInUse = 99000;
        for (int32_t i = 0; i < c.warnings; ++i)
            FrameTimer::AddMemoryWarning();

        mCache->UpdateMemoryPressure(c.extra);
        EXPECT_EQ(c.recentUnloaded, recent->mpObject == nullptr);
        EXPECT_EQ(Frame(), mCache->GetLastWarningFrame());
        mHandles.clear();
        mCache->UnloadAll();
    }
}

TEST_F(ObjectCacheTest, BurstsRefuseOtherThreads) {
    // These start as true so that the checks fail if the worker does not set them. The join makes
    // its writes visible before they are read. SetUp made the test's own thread the main one, so
    // the worker is always a foreign thread.
    bool heap = true, graphics = true, now = true;
    std::thread worker([&] {
        heap = mCache->FreeMemoryIncremental(0.5f, 1);
        graphics = mCache->FreeGraphicsMemoryIncremental(0.5f, 1);
        now = mCache->FreeMemoryNow(1);
    });
    worker.join();
    EXPECT_FALSE(heap);
    EXPECT_FALSE(graphics);
    EXPECT_FALSE(now);
}

TEST_F(ObjectCacheTest, FreeMemoryNowFallsBackToAFullReclamation) {
    AddLoaded("recent", 1, 0, 100);   // too young for the ring
    AddLoaded("old", 2, 500, 100);
    gHeapInUse = 90000;               // the burst aims at 89000 free bytes and falls short
    gTick = 0.02;                     // bursts end after a few steps
    // The ring can take only the old record, because the other was used in the current frame. Two
    // destroyed objects therefore prove that the full reclamation ran after the burst.
    EXPECT_TRUE(mCache->FreeMemoryNow(1000));
    EXPECT_EQ(2u, gDestroyed.size());
    // If there is a console, it must be enabled again once the call has returned.
    EXPECT_TRUE(ConsoleBase::GetConsole() == nullptr || ConsoleBase::GetConsole()->IsEnabled());
}

} // namespace
