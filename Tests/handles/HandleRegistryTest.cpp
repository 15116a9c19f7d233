// The handle-object registry: record identity by address kind and type,
// in-memory objects, freeing, walks, renames, and reference counts changed
// from several threads.

#include "HandleTestSupport.h"

#include "GameEngine/meta/MetaValueTypes.h"

#include <set>
#include <string>

using namespace HandleTest;

namespace {

// Drives the registry through handles: an address and a type go in, and the handle comes back
// pointing at a shared HandleObjectInfo record or at the null record. HandleFixture sets up an
// empty registry, a null record and a mounted folder before a test, and its teardown unloads and
// removes what is left, failing if a record is still held. The registry itself holds one reference
// on a linked record, which is why the expected counts are one above the number of handles.
// Records given a stack Doc have it detached before teardown. The threaded tests check totals
// after joining their workers.
class HandleRegistry : public HandleFixture {};

// Counterpart of Locator() for objects registered from memory. The same name gives a different
// address here, because the address kind is part of a record's identity.
ResourceAddress Cache(const char* name) { return ResourceAddress(eResourceAddress_QbCache, Symbol(name)); }

TEST_F(HandleRegistry, FindOrCreateByAddressAndType) {
    // The null record exists from SetUp on and is not part of Count(), so the counts below start
    // from zero.
    HandleObjectInfo* const null = HandleObjectInfoRegistry::GetNullRecord();
    Handle<Doc> first(Locator("a.tdoc"));
    HandleBase again;
    again.SetObject(Locator("a.tdoc"), DocType());
    // Pointer equality shows that the second look-up reused the record instead of making an equal
    // one.
    EXPECT_EQ(again.GetHandleObjectInfo(), first.GetHandleObjectInfo());
    EXPECT_EQ(Registry().Count(), 1u);

    // Same name, another type: the null record, and no second record.
    HandleBase other;
    other.SetObject(Locator("a.tdoc"), GetMetaClassDescription<Owner>());
    EXPECT_EQ(other.GetHandleObjectInfo(), null);
    EXPECT_EQ(Registry().Count(), 1u);
    // No type given: whatever record the name has.
    HandleBase untyped;
    untyped.SetObject(Locator("a.tdoc"), nullptr);
    EXPECT_EQ(untyped.GetHandleObjectInfo(), first.GetHandleObjectInfo());

    // Empty names give the null record, which never yields an object.
    HandleBase empty;
    empty.SetObject(ResourceAddress(), DocType());
    EXPECT_EQ(empty.GetHandleObjectInfo(), null);
    EXPECT_EQ(empty.GetHandleObjectPointer(), nullptr);
    EXPECT_TRUE(empty.HasLoadFailed());
    EXPECT_FALSE(empty.CanProvideObject());

    // Lookups without creating.
    HandleBase found;
    Registry().Find(found, Locator("a.tdoc"));
    EXPECT_EQ(found.GetHandleObjectInfo(), first.GetHandleObjectInfo());
    // A failed Find overwrites the handle: found held the a.tdoc record a moment ago and now holds
    // the null record, not its former value.
    Registry().Find(found, Locator("unknown.tdoc"));
    EXPECT_EQ(found.GetHandleObjectInfo(), null);
    EXPECT_TRUE(Registry().Contains(Locator("a.tdoc")));
    // The name is known, but as a locator address, so asking for it as a cache address must say
    // no.
    EXPECT_FALSE(Registry().Contains(Cache("a.tdoc")));
}

TEST_F(HandleRegistry, LocatorAndCacheRecordsOfOneNameAreFoundOnlyByTheirKind) {
    // Declared before the handles so that it is destroyed after them; the record only borrows its
    // address.
    Doc object;
    Handle<Doc> located(Locator("twin.tdoc"));
    HandleBase cached;
    // Registers the caller's object under a cache address while a locator record of the same name
    // and type exists. A registry that compared names alone would hand back the located record
    // here.
    Registry().SetObject(cached, Cache("twin.tdoc"), &object, DocType());
    ASSERT_NE(cached.GetHandleObjectInfo(), located.GetHandleObjectInfo());
    EXPECT_EQ(Registry().Count(), 2u);
    // No file is read for this record. It counts as loaded because the object came with the call.
    EXPECT_TRUE(cached.GetHandleObjectInfo()->HasFlags(eHandleFlag_CacheAddress | eHandleFlag_Loaded));
    EXPECT_EQ(cached.GetHandleObjectPointer(), &object);

    HandleBase found;
    Registry().Find(found, Cache("twin.tdoc"));
    EXPECT_EQ(found.GetHandleObjectInfo(), cached.GetHandleObjectInfo());
    Registry().Find(found, Locator("twin.tdoc"));
    EXPECT_EQ(found.GetHandleObjectInfo(), located.GetHandleObjectInfo());
    found.Clear();

    // The in-memory object is not ours: detach it before the record goes.
    cached.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
}

// Records sharing a name: whichever of them leaves the name first (here by a
// rename), the other is still found by its kind and the one that left is
// found under its new name.
TEST_F(HandleRegistry, RecordsOfOneNameStayFoundWhicheverLeavesFirst) {
    // The two cases use different names because the first round's records stay in the registry
    // after their handles go, and would otherwise be found by the second round.
    const struct {
        const char* name;
        bool locatorLeaves;   // else the cache record leaves
    } kCases[] = {{"pair-one.tdoc", true}, {"pair-two.tdoc", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Doc object;
        Handle<Doc> located(Locator(c.name));
        HandleBase cached;
        Registry().SetObject(cached, Cache(c.name), &object, DocType());
        // Plain pointers are enough here: located and cached hold both records for the whole
        // round.
        HandleObjectInfo* const leaving = c.locatorLeaves ? located.GetHandleObjectInfo() : cached.GetHandleObjectInfo();
        HandleObjectInfo* const staying = c.locatorLeaves ? cached.GetHandleObjectInfo() : located.GetHandleObjectInfo();
        const std::string newName = std::string("moved-") + c.name;
        // The rename takes the record itself, not an address, so there is no doubt which of the
        // two namesakes moves. For the first case "pair-one.tdoc" becomes "moved-pair-one.tdoc".
        Registry().RenameRecord(leaving, Symbol(newName.c_str()));

        HandleBase found;
        // Asks under the old name with the kind of the record that stayed, so the look-up has to
        // get past the gap its namesake left.
        Registry().Find(found, c.locatorLeaves ? Cache(c.name) : Locator(c.name));
        EXPECT_EQ(found.GetHandleObjectInfo(), staying);
        if (!c.locatorLeaves) {
            EXPECT_FALSE(Registry().Contains(Cache(c.name)));
        }
        // A rename changes the name and keeps the kind, so the moved record is looked up with the
        // kind it had before.
        Registry().Find(found, c.locatorLeaves ? Locator(newName.c_str()) : Cache(newName.c_str()));
        EXPECT_EQ(found.GetHandleObjectInfo(), leaving);
        found.Clear();
        // The record outlives this round but object does not, so the pointer has to go before the
        // closing brace.
        cached.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    }
}

TEST_F(HandleRegistry, CachedObjectsThatNobodyKeepsLeaveWithTheirLastHandle) {
    Doc object;
    // Taken after object is constructed, so it already counts it. The same number at the end means
    // that freeing the record did not run the destructor.
    const int alive = Doc::sAlive.load();
    HandleBase handle;
    // The empty Symbol asks for a generated name, and the final false says that nobody else keeps
    // the object, which sets the free-when-unreferenced flag checked below.
    Registry().AddCachedObject(handle, Symbol(), &object, DocType(), false);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, HandleObjectInfoRegistry::GetNullRecord());
    EXPECT_TRUE(handle.HasGeneratedName());
    // The generated name is computed from the object's address and type, so it can be worked out
    // again here without asking the record.
    EXPECT_EQ(info->mObjectName, CreateObjectNameSymbol(&object, DocType()));
    EXPECT_TRUE(info->HasFlags(eHandleFlag_FreeWhenUnreferenced));
    EXPECT_EQ(handle.GetHandleObjectPointer(), &object);

    HandleBase copy = handle;
    handle.Clear();
    EXPECT_EQ(Registry().Count(), 1u) << "a copy still refers to it";
    // From here info points to a freed record and must not be used.
    copy.Clear();
    EXPECT_EQ(Registry().Count(), 0u) << "freed with the last handle";
    EXPECT_EQ(Doc::sAlive.load(), alive) << "the object is only detached, never destroyed";

    // Kept by the caller: the record stays for the cache to drop.
    Registry().AddCachedObject(handle, Symbol("kept"), &object, DocType(), true);
    // The same object can be registered again because the first record let go of it. This time the
    // name is given, so it does not count as generated.
    EXPECT_FALSE(handle.HasGeneratedName());
    handle.Clear();
    EXPECT_EQ(Registry().Count(), 1u);
    HandleBase again;
    // The handle was cleared, so the surviving record has to be looked up by its cache address
    // before the stack object can be detached from it.
    Registry().Find(again, Cache("kept"));
    again.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
}

TEST_F(HandleRegistry, FreeIfUnusedRefusesWhileReferencedAndDestroysOwnedObjects) {
    WriteDoc("free.tdoc", 1, "");
    Handle<Doc> handle(Symbol("free.tdoc"));
    // Get() loads the Doc from the file, so the record now owns an object that freeing it has to
    // destroy.
    ASSERT_NE(handle.Get(), nullptr);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // The registry's own reference does not count as use, but the handle's does, so the call
    // refuses and changes nothing.
    EXPECT_FALSE(Registry().FreeIfUnused(info)) << "the handle still refers to it";
    EXPECT_EQ(Registry().Count(), 1u);

    // Counted after the load, so the loaded Doc is included; the temporary one inside WriteDoc is
    // already gone. Freeing the record must therefore lower the number by exactly one.
    const int alive = Doc::sAlive.load();
    // Clears the handle and frees the record in one call. Afterwards info is dangling, so the
    // checks below look at the handle and the totals instead.
    EXPECT_TRUE(Registry().ReleaseHandleAndFreeIfUnused(handle));
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(Registry().Count(), 0u);
    EXPECT_EQ(Doc::sAlive.load(), alive - 1);

    // A second holder keeps it.
    Handle<Doc> a(Symbol("free.tdoc"));
    Handle<Doc> b = a;
    // False means that the record stayed, not that nothing happened: a's reference is dropped all
    // the same, which is why releasing b then succeeds.
    EXPECT_FALSE(Registry().ReleaseHandleAndFreeIfUnused(a));
    EXPECT_EQ(Registry().Count(), 1u);
    EXPECT_TRUE(Registry().ReleaseHandleAndFreeIfUnused(b));
}

TEST_F(HandleRegistry, WalksVisitInBucketAndNameOrderAndRemoveOnRequest) {
    std::vector<Handle<Doc>> handles;
    for (int i = 0; i < 40; ++i)
        handles.emplace_back(Locator(("walk" + std::to_string(i) + ".tdoc").c_str()));
    EXPECT_EQ(Registry().Count(), 40u);

    struct Seen {
        std::vector<std::pair<uint32_t, uint64_t>> order;
    } seen;
    // The visitor is a plain function pointer, so the lambda cannot capture and gets its state
    // through the void pointer. It stores bucket and CRC as a pair.
    Registry().ForEach(
        [](HandleObjectInfo* info, void* argument) -> int32_t {
            static_cast<Seen*>(argument)->order.emplace_back(
                HandleObjectInfoRegistry::GetBucketIndex(info->mObjectName), info->mObjectName.GetCRC());
            return HandleObjectInfoRegistry::eVisit_Continue;
        },
        &seen);
    ASSERT_EQ(seen.order.size(), 40u);
    // Pairs compare by bucket first and by CRC second, so one sorted check covers both the order
    // of buckets and the order of names inside a bucket.
    EXPECT_TRUE(std::is_sorted(seen.order.begin(), seen.order.end()));

    // A resumable walk, one record per call, sees each record once.
    HandleObjectInfoRegistry::Cursor cursor;
    std::set<uint64_t> visited;
    int calls = 0;
    bool finished = false;
    // Forty records need at least forty calls, as each call stops after one. The limit of 100
    // turns a walk that never ends into a failed test instead of a hang.
    while (!finished && calls < 100) {
        ++calls;
        // Stop ends this call but not the walk: the cursor remembers the place and the next call
        // goes on after it. True comes back once the buckets are used up, when mBucket equals
        // kBucketCount.
        finished = Registry().ForEachFrom(
            cursor,
            [](HandleObjectInfo* info, void* argument) -> int32_t {
                static_cast<std::set<uint64_t>*>(argument)->insert(info->mObjectName.GetCRC());
                return HandleObjectInfoRegistry::eVisit_Stop;
            },
            &visited);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(cursor.mBucket, HandleObjectInfoRegistry::kBucketCount);
    // The set keeps distinct CRCs, so 40 entries mean that resuming skipped no record.
    EXPECT_EQ(visited.size(), 40u);

    // Answering "remove" for every record empties the registry; records that
    // handles still hold survive their removal.
    Registry().ForEach([](HandleObjectInfo*, void*) { return int32_t(HandleObjectInfoRegistry::eVisit_Remove); },
                       nullptr);
    EXPECT_EQ(Registry().Count(), 0u);
    // Removal gave up the registry's reference, leaving the one of the handle in the vector. The
    // record is unlinked but still valid to read.
    EXPECT_EQ(handles[0].GetHandleObjectInfo()->GetRefCount(), 1);
    EXPECT_FALSE(handles[0].GetHandleObjectInfo()->IsLinked());
    // Drops the last references to the unlinked records, which teardown could no longer reach
    // through the registry.
    handles.clear();
}

TEST_F(HandleRegistry, RenamingMovesTheRecordToItsNewName) {
    // Find two names in different buckets.
    std::string to = "moved0.tdoc";
    // Tries moved0, moved1 and so on until the name falls in another bucket than "old.tdoc". With
    // both names in one bucket, the rename below would not have to relink the record across
    // buckets.
    for (int i = 1; HandleObjectInfoRegistry::GetBucketIndex(Symbol(to.c_str())) ==
                    HandleObjectInfoRegistry::GetBucketIndex(Symbol("old.tdoc"));
         ++i)
        to = "moved" + std::to_string(i) + ".tdoc";
    Doc object;
    HandleBase handle;
    Registry().AddCachedObject(handle, Symbol(), &object, DocType(), true);
    // Remembered before the first rename, to check later that the generated name no longer leads
    // to the record.
    const Symbol generated = handle.GetObjectName();
    // Two ways to rename are used in turn: first by record, then by address. An explicit name also
    // ends the generated state.
    Registry().RenameRecord(handle.GetHandleObjectInfo(), Symbol("old.tdoc"));
    EXPECT_FALSE(handle.HasGeneratedName());
    Registry().Rename(Cache("old.tdoc"), Symbol(to.c_str()));
    EXPECT_EQ(handle.GetObjectName(), Symbol(to.c_str()));
    EXPECT_FALSE(Registry().Contains(Cache("old.tdoc")));
    EXPECT_FALSE(Registry().Contains(ResourceAddress(eResourceAddress_QbCache, generated)));
    EXPECT_TRUE(Registry().Contains(Cache(to.c_str())));
    // Still one record after two renames: it was moved, not copied.
    EXPECT_EQ(Registry().Count(), 1u);
    handle.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
}

TEST_F(HandleRegistry, FindByObjectAndTheRecordDescription) {
    Doc object;
    HandleBase handle;
    Registry().SetObject(handle, Cache("by-object"), &object, DocType());
    HandleBase found;
    // Searches by the object's address instead of by name, and must end at the record that already
    // holds it.
    Registry().FindByObject(found, &object);
    EXPECT_EQ(found.GetHandleObjectInfo(), handle.GetHandleObjectInfo());
    EXPECT_TRUE(HandleBase::IsRegisteredObject(&object));
    // Same type but never registered, so the answer has to depend on the address and not on the
    // type.
    Doc stranger;
    EXPECT_FALSE(HandleBase::IsRegisteredObject(&stranger));

    // The record's own description: name text and script references.
    MetaClassDescription* const infoType = GetMetaClassDescription<HandleObjectInfo>();
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    String text;
    EXPECT_EQ(PerformMetaOperation(info, infoType, nullptr, eMetaOpGetObjectName, MetaOperationNotHandled, &text),
              eMetaOp_Succeed);
    // The text carries the Symbol's CRC text rather than the name, behind a prefix for cached
    // objects.
    EXPECT_EQ(text, String("Cached Object: ") + Symbol("by-object").AsCrcText());
    EXPECT_NE(infoType->FindMember("mObjectName"), nullptr);
    ASSERT_NE(infoType->FindMember("mFlags"), nullptr);
    EXPECT_EQ(infoType->FindMember("mFlags")->mpMemberDesc, GetMetaClassDescription<Flags>());
    // Handles and the registry already hold references, so the script reference is checked as a
    // difference from this baseline.
    const int32_t refs = info->GetRefCount();
    PerformMetaOperation(info, infoType, nullptr, eMetaOpAddScriptReference, MetaOperationNotHandled, nullptr);
    // A script reference raises two counters: its own, and the general count that keeps the record
    // alive. Removing it has to lower the general count again, or the record could not be freed.
    EXPECT_EQ(info->mScriptRefCount, 1);
    EXPECT_EQ(info->GetRefCount(), refs + 1);
    PerformMetaOperation(info, infoType, nullptr, eMetaOpRemoveScriptReference, MetaOperationNotHandled, nullptr);
    EXPECT_EQ(info->GetRefCount(), refs);

    found.Clear();
    info->SetHandleObjectPointer(nullptr);
}

TEST_F(HandleRegistry, ObjectSizesAreStoredInKibibytesAndCapped) {
    Handle<Doc> handle(Locator("size.tdoc"));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // Sizes round up, so a single byte already counts as 1 and 1025 bytes become 2. 70000000 bytes
    // would be 68360 KiB, which is above the cap and is stored as 65535.
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {70000000, 65535}};
    for (const auto& [bytes, kb] : cases) {
        info->SetObjectSize(bytes);
        EXPECT_EQ(info->mObjectSizeKB, kb) << bytes;
    }
}

// ---- Several threads --------------------------------------------------------------

class HandleRegistryThreads : public HandleFixture {};

TEST_F(HandleRegistryThreads, CountsStayExactUnderConcurrentFindsCopiesAndReleases) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    constexpr int kNames = 12;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("shared" + std::to_string(i) + ".tdoc");

    std::vector<Handle<Doc>> held;
    // These handles keep the records alive for the whole test, so the workers contend for the
    // counts of existing records rather than creating and freeing them.
    for (const std::string& name : names)
        held.emplace_back(Locator(name.c_str()));

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Adding t shifts the threads against each other: in round 0 they start at names 0
                // to 3, and over twelve rounds each thread touches all the names.
                Handle<Doc> a(Locator(names[(r + t) % kNames].c_str()));
                Handle<Doc> b = a;
                Handle<Doc> c;
                c = b;
                const Handle<Doc>& same = c;
                // Self-assignment must leave the count alone; releasing before taking the new
                // reference could drop the record in between.
                c = same;
                // One handle is released by hand, a and c by their destructors, so a whole round
                // adds nothing to the count.
                b.Clear();
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(Registry().Count(), uint32_t(kNames));
    // A single reference lost or kept in the 4 x 2000 rounds would move one of these counts away
    // from 2.
    for (const Handle<Doc>& handle : held)
        EXPECT_EQ(handle.GetHandleObjectInfo()->GetRefCount(), 2) << "the held handle and the registry";
}

TEST_F(HandleRegistryThreads, LocationFoundAndForgottenByLookUpsWhileHandlesReadIt) {
    constexpr int kRounds = 2000;
    WriteDoc("located.tdoc", 1, "");
    const Handle<Doc> held(Locator("located.tdoc"));
    HandleObjectInfo* const info = held.GetHandleObjectInfo();
    ASSERT_EQ(info->GetLocation(), mLocation.Get());
    // The full address of the file, location plus name. Finding by it lets the registry set the
    // record's location again.
    const ResourceAddress full = mLocation->GetAddress().CreateChild(Symbol("located.tdoc"));

    std::atomic<int> wrongLocation{0};
    std::vector<std::thread> threads;
    // Two threads keep forgetting and finding the location while the two below read it through the
    // handle.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                info->ForgetLocatedLocation();
                HandleBase found;
                Registry().Find(found, full);  // finds the location again
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                const Ptr<ResourceConcreteLocation> location = held.GetLocation();
                // A null location is fine, since a writer may just have forgotten it. What must
                // not appear is a different one, such as a half-changed pointer.
                if (location && location != mLocation.Get())
                    ++wrongLocation;
                const ResourceAddress address = held.GetLocationAddress();
                // The address follows the same rule: type None stands for a forgotten location,
                // and any other value must be the folder's address.
                if (address.GetType() != eResourceAddress_None && address != mLocation->GetAddress())
                    ++wrongLocation;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongLocation.load(), 0);

    HandleBase found;
    // With the workers joined, nobody can forget the location between this look-up and the check
    // after it.
    Registry().Find(found, full);
    EXPECT_EQ(found.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->GetLocation(), mLocation.Get());
}

TEST_F(HandleRegistryThreads, RecordsFreedWhenUnreferencedAreFreedExactlyOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    Doc shared;
    std::vector<std::thread> threads;
    std::atomic<int> wrongObject{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            HandleObjectInfoRegistry& registry = *HandleObjectInfoRegistry::Get();
            for (int r = 0; r < kRounds; ++r) {
                HandleBase handle;
                // All threads use one name and one object, so a call may meet a record that
                // another thread is just releasing. It must then end up with a usable record, old
                // or new.
                registry.AddCachedObject(handle, Symbol("transient"), &shared, DocType(), false);
                HandleBase copy = handle;
                if (copy.GetHandleObjectInfo() == HandleObjectInfoRegistry::GetNullRecord())
                    ++wrongObject;
                // The copy now holds this thread's reference until the end of the round, so the
                // release that may free the record happens in a destructor.
                handle.Clear();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongObject.load(), 0);
    EXPECT_EQ(Registry().Count(), 0u) << "every record left with its last handle";
}

// The first thread to look a name up finds records without the bucket lock,
// while other threads make records of the same names and free them as soon
// as they let go. Every handle the reader gets holds a live record of its
// name; no record is freed while a handle holds it.
TEST_F(HandleRegistryThreads, UnlockedLookUpsRaceRecordsBeingFreed) {
    constexpr int kFreers = 3;
    constexpr int kRounds = 4000;
    constexpr int kNames = 6;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("churn" + std::to_string(i) + ".tdoc");
    HandleBase warm;
    warm.SetObject(Locator("warm.tdoc"), DocType());   // this thread reads without the lock from here on

    std::atomic<bool> stop{false};
    // Lets the reader wait until all freers are running; otherwise it might finish its rounds
    // before there is anything to race with.
    std::atomic<int> started{0};
    std::vector<std::thread> freers;
    for (int t = 0; t < kFreers; ++t)
        freers.emplace_back([&, t] {
            HandleObjectInfoRegistry& registry = *HandleObjectInfoRegistry::Get();
            ++started;
            for (int r = 0; !stop.load(); ++r) {
                HandleBase handle;
                handle.SetObject(Locator(names[size_t(r + t) % kNames].c_str()), DocType());
                // Frees the record as soon as no other handle holds it, so the six names keep
                // changing between present and absent under the reader.
                registry.ReleaseHandleAndFreeIfUnused(handle);
            }
        });
    while (started.load() < kFreers)
        std::this_thread::yield();
    int wrong = 0;
    int found = 0;
    // Until the freers were met at least once, within a bound.
    for (int r = 0; r < kRounds || (found == 0 && r < 50 * kRounds); ++r) {
        const Symbol name(names[size_t(r) % kNames].c_str());
        HandleBase handle;
        handle.SetObject(Locator(names[size_t(r) % kNames].c_str()), DocType());
        const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        // The reader's handle and the registry make two references. Fewer would mean that the
        // record was freed or unlinked while the handle held it.
        wrong += !info || info->GetName() != name || info->GetRefCount() < 2;
        // More than two means that another thread held the same record at that moment, which is
        // the overlap this test needs.
        found += info && info->GetRefCount() > 2;
    }
    stop = true;
    for (std::thread& thread : freers)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(found, 0) << "some look-ups met a record another thread held";
    // The reader's handles do not free on release, so up to six churn records may remain, plus the
    // one that warm holds.
    EXPECT_LE(Registry().Count(), uint32_t(kNames + 1));
}

} // namespace
