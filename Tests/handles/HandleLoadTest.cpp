// Loading resources on demand through handles: found by bare name through
// the master location, read with the type's serialiser on first use, shared
// between handles, unloaded and loaded again, and loaded for worker threads
// by the main thread.

#include "HandleTestSupport.h"

#include "GameEngine/core/MTQueuedAction.h"

using namespace HandleTest;

namespace {

// Tests for the life of a resource behind a handle. Most write a small file into the mounted
// folder, make a handle by name and let Get trigger the load, then watch the record's flags, its
// counts and the static counters of Doc. State belongs to the shared record and not to the handle,
// so a load, failure or unload seen through one handle shows in the others of that name. Loading
// happens on the main thread, which is why the worker test has to run the wait queue itself. The
// last test follows records made for members inside a loaded owner.
class HandleLoad : public HandleFixture {};

TEST_F(HandleLoad, LoadsOnFirstReadSharesUnloadsAndLoadsAgain) {
    WriteDoc("first.tdoc", 42, "hello");
    // The read counter is static and outlives a single handle, so the checks compare differences
    // from this starting value.
    const int readsBefore = Doc::sReads.load();

    Handle<Doc> handle(Symbol("first.tdoc"));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info, HandleObjectInfoRegistry::GetNullRecord());
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Locator | eHandleFlag_CreatedByRegistry | eHandleFlag_NotLoaded));
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(info->GetLocation(), mLocation.Get()) << "the locator record finds its folder through \"<>\"";
    EXPECT_EQ(Doc::sReads.load(), readsBefore) << "nothing is read before the first use";

    Doc* const doc = handle.Get();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->mValue, 42);
    EXPECT_EQ(doc->mText, "hello");
    EXPECT_TRUE(Doc::sLastReadOnMain.load());
    EXPECT_EQ(Doc::sReads.load(), readsBefore + 1);
    EXPECT_TRUE(handle.IsLoaded());
    // A document of a few bytes still counts as 1 KB, not 0.
    EXPECT_EQ(info->mObjectSizeKB, 1u);

    // A second handle of the same name shares the record and the object.
    Handle<Doc> second(Symbol("FIRST.TDOC"));
    EXPECT_EQ(second.GetHandleObjectInfo(), info) << "names are case-insensitive";
    EXPECT_EQ(second.Get(), doc);
    EXPECT_EQ(Doc::sReads.load(), readsBefore + 1);
    EXPECT_EQ(info->GetRefCount(), 3) << "two handles and the registry";

    const int alive = Doc::sAlive.load();
    // The two handles do not prevent this: references keep the record alive, not the loaded
    // object. The pointer in doc dangles from here on.
    ASSERT_TRUE(info->Unload());
    EXPECT_EQ(Doc::sAlive.load(), alive - 1) << "unloading destroys the object";
    EXPECT_TRUE(info->HasFlags(eHandleFlag_NotLoaded | eHandleFlag_Unloaded));
    EXPECT_FALSE(handle.IsLoaded());

    // The reload goes through the second handle, and the first then returns the same object
    // without another read, because both look at one record.
    Doc* const again = second.Get();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mValue, 42);
    EXPECT_EQ(Doc::sReads.load(), readsBefore + 2);
    EXPECT_EQ(handle.Get(), again);
}

TEST_F(HandleLoad, UnloadIsRefusedWhileTheRecordMustStay) {
    WriteDoc("keep.tdoc", 1, "");
    Handle<Doc> handle(Symbol("keep.tdoc"));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    EXPECT_FALSE(info->Unload()) << "nothing loaded";
    ASSERT_NE(handle.Get(), nullptr);

    // Each row pairs a way to pin the record with the way to release it. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        void (*pin)(HandleObjectInfo*);
        void (*unpin)(HandleObjectInfo*);
    };
    const Case cases[] = {
        {"dirty", [](HandleObjectInfo* i) { i->SetDirty(true); }, [](HandleObjectInfo* i) { i->SetDirty(false); }},
        {"locked", [](HandleObjectInfo* i) { i->ModifyLockCount(1); },
         [](HandleObjectInfo* i) { i->ModifyLockCount(-1); }},
        {"in use by the frame being drawn",
         [](HandleObjectInfo* i) { i->mRenderStampLastUsed = GetRenderUseCounter(); },
         [](HandleObjectInfo*) { AdvanceRenderUseCounter(); }},
    };
    // A row must undo its pin before the next starts, or the next refusal would prove nothing. The
    // drawing row stamps the record with the current counter value and is released by advancing
    // the counter, not by touching the record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.pin(info);
        EXPECT_FALSE(info->Unload());
        EXPECT_TRUE(handle.IsLoaded());
        EXPECT_FALSE(handle.IsUnloadable());
        c.unpin(info);
        EXPECT_TRUE(handle.IsUnloadable());
    }
    {
        // The lock is taken by the assignment and given back when the scope ends, which is why the
        // count is 0 again below.
        HandleLock<Doc> lock;
        lock = handle;
        EXPECT_EQ(info->GetLockCount(), 1);
        EXPECT_FALSE(info->Unload());
    }
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_TRUE(info->Unload());
}

TEST_F(HandleLoad, AFailedLoadStaysFailedUntilReset) {
    // The file exists but its bytes are no valid stream, so this load fails while reading;
    // missing.tdoc fails earlier because there is no file.
    WriteFile("broken.tdoc", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm'});
    const int alive = Doc::sAlive.load();
    Handle<Doc> broken(Symbol("broken.tdoc"));
    Handle<Doc> missing(Symbol("missing.tdoc"));
    for (Handle<Doc>* handle : {&broken, &missing}) {
        EXPECT_EQ(handle->Get(), nullptr);
        EXPECT_TRUE(handle->HasLoadFailed());
        EXPECT_FALSE(handle->IsLoaded());
        EXPECT_FALSE(handle->GetHandleObjectInfo()->Load()) << "sticky";
    }
    EXPECT_EQ(Doc::sAlive.load(), alive) << "the half-read object was deleted";

    // The missing resource appears; a reset lets the next read load it.
    WriteDoc("missing.tdoc", 7, "late");
    // The file now exists, yet the failure is remembered on the record, so Get does not look again
    // until Revert has cleared it.
    EXPECT_EQ(missing.Get(), nullptr) << "still failed";
    EXPECT_TRUE(missing.Revert());
    ASSERT_NE(missing.Get(), nullptr);
    EXPECT_EQ(missing->mValue, 7);
}

TEST_F(HandleLoad, RecordsWithoutLocationOrLocatorFlagFailAtOnce) {
    // A full address in a location that does not exist.
    const ResourceAddress nowhere = ResourceAddress(eResourceAddress_File, Symbol("/nowhere/"))
                                        .CreateChild(Symbol("x.tdoc"));
    // Making the handle succeeds even though its location does not exist; the failure only shows
    // at the first Get.
    Handle<Doc> handle(nowhere);
    ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
    EXPECT_FALSE(handle.GetHandleObjectInfo()->HasFlags(eHandleFlag_Locator));
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_TRUE(handle.HasLoadFailed());
}

TEST_F(HandleLoad, AFullAddressInTheMountedFolderFindsTheLocatorRecord) {
    WriteDoc("both.tdoc", 5, "");
    Handle<Doc> byName(Symbol("both.tdoc"));
    Handle<Doc> byAddress(mLocation->GetAddress().CreateChild(Symbol("both.tdoc")));
    // Without this check the comparison below could pass with both handles on the null record.
    ASSERT_NE(byAddress.GetHandleObjectInfo(), HandleObjectInfoRegistry::GetNullRecord());
    // The locator record resolves to the same location, so the full address finds it.
    EXPECT_EQ(byAddress.GetHandleObjectInfo(), byName.GetHandleObjectInfo());
    EXPECT_EQ(byAddress.GetObjectResourceAddress(), mLocation->GetAddress().CreateChild(Symbol("both.tdoc")));
}

TEST_F(HandleLoad, AWorkerThreadReadBlocksUntilTheMainThreadHasLoaded) {
    WriteDoc("worker.tdoc", 99, "from main");
    Handle<Doc> handle(Symbol("worker.tdoc"));
    ASSERT_FALSE(handle.IsLoaded());

    // Both are written by the worker and read here. The worker stores seen before returned, so
    // once returned is true the pointer is in place.
    std::atomic<bool> returned{false};
    std::atomic<Doc*> seen{nullptr};
    std::thread worker([&] {
        seen = handle.Get();
        returned = true;
    });
    // The worker has posted the load and waits; nothing is read yet.
    ASSERT_TRUE(WaitUntil([] { return MTQueuedActionQueue::GetWaitQueue()->GetPendingCount() == 1; }));
    // The pause gives a worker that wrongly did not block the time to return, so that the two
    // checks below could catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(handle.IsLoaded());

    // The main thread drains its queue; the worker wakes with the object.
    const bool done = WaitUntil([&] {
        MTQueuedAction::RunWaitQueue(6);
        return returned.load();
    });
    // The join comes before the ASSERT, since a failed ASSERT leaves the test and destroying a
    // joinable thread ends the whole program. The worker also refers to locals of this test.
    worker.join();
    ASSERT_TRUE(done);
    ASSERT_NE(seen.load(), nullptr);
    EXPECT_EQ(seen.load()->mValue, 99);
    EXPECT_TRUE(Doc::sLastReadOnMain.load()) << "the load ran on the main thread";
    EXPECT_EQ(seen.load(), handle.Get());
}

TEST_F(HandleLoad, ALoadedRecordIsReadFromWorkersWithoutPostingAnything) {
    WriteDoc("ready.tdoc", 3, "");
    Handle<Doc> handle(Symbol("ready.tdoc"));
    ASSERT_NE(handle.Get(), nullptr);
    // The count is compared with this value at the end, so work that was already queued does not
    // disturb the test.
    const uint32_t pending = MTQueuedActionQueue::GetWaitQueue()->GetPendingCount();
    std::vector<std::thread> workers;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                // Each pass copies and destroys a handle, so four threads change the same
                // reference count at once; 4 threads with 100 passes give the 400 expected below.
                Handle<Doc> copy = handle;
                if (copy.Get() && copy->mValue == 3)
                    ++good;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(good.load(), 400);
    EXPECT_EQ(MTQueuedActionQueue::GetWaitQueue()->GetPendingCount(), pending);
}

TEST_F(HandleLoad, SaveWritesTheObjectBackOnlyWhereWritable) {
    WriteDoc("saved.tdoc", 1, "old");
    Handle<Doc> handle(Symbol("saved.tdoc"));
    ASSERT_NE(handle.Get(), nullptr);
    handle->mValue = 2;
    handle->mText = "new";
    ASSERT_TRUE(handle.Save());

    // The file is read into a separate object, because going through the handle would only return
    // the object already in memory.
    Doc reread;
    ASSERT_EQ(ReadObject(ReadFile("saved.tdoc"), reread), eMetaOp_Succeed);
    EXPECT_EQ(reread.mValue, 2);
    EXPECT_EQ(reread.mText, "new");

    // Read-only: the save is refused and the file keeps its bytes.
    const std::vector<uint8_t> before = ReadFile("saved.tdoc");
    ASSERT_TRUE(mLocation->SetResourceState(Symbol("saved.tdoc"), kResourceStateReadable));
    // The object now differs from the file, so a save that went through by mistake would change
    // the bytes compared below.
    handle->mValue = 3;
    EXPECT_FALSE(handle.Save());
    EXPECT_EQ(ReadFile("saved.tdoc"), before);
    mLocation->SetResourceState(Symbol("saved.tdoc"), kResourceStateReadable | kResourceStateWritable);
    EXPECT_FALSE(Handle<Doc>().Save());
}

TEST_F(HandleLoad, LocateAndLoadDependentResources) {
    WriteDoc("dep.tdoc", 8, "");
    Handle<Doc> present(Symbol("dep.tdoc"));
    Handle<Doc> absent(Symbol("absent.tdoc"));
    // Locate only answers whether the resource can be found, so it tells the two handles apart
    // without loading either.
    EXPECT_TRUE(present.GetHandleObjectInfo()->Locate());
    EXPECT_FALSE(absent.GetHandleObjectInfo()->Locate());
    EXPECT_FALSE(present.IsLoaded()) << "locating reads nothing";

    MetaClassDescription* const handleType = GetMetaClassDescription<Handle<Doc>>();
    // Doc has no dependent-resource operation of its own: loaded, but not "1".
    EXPECT_EQ(PerformMetaOperation(&present, handleType, nullptr, eMetaOpLoadDependentResources, MetaOpSkip,
                                   nullptr),
              eMetaOp_Fail);
    // The failure code above does not mean that nothing happened: the resource itself was loaded,
    // and only the operation on its dependents gave no success.
    EXPECT_TRUE(present.IsLoaded());
    EXPECT_EQ(present.GetHandleObjectInfo()->GetLockCount(), 0) << "the lock is given back";
    EXPECT_EQ(PerformMetaOperation(&absent, handleType, nullptr, eMetaOpLoadDependentResources, MetaOpSkip,
                                   nullptr),
              eMetaOp_Fail);
}

// A queued action that waits for a handle's load asks the handle layer,
// which reads the handle's own record.
TEST_F(HandleLoad, TheLoadingConditionFollowsTheHandlesRecord) {
    WriteDoc("waited.tdoc", 3, "w");
    Handle<Doc> handle(Symbol("waited.tdoc"));
    Handle<Doc> other(Symbol("other.tdoc"));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    Ptr<MTQACondition> loaded;
    MTQACondition::MakeAsyncLoadingComplete(loaded, &handle);
    Ptr<MTQACondition> otherLoaded;
    MTQACondition::MakeAsyncLoadingComplete(otherLoaded, &other);
    // The condition means that no load is under way, not that the object is there: this handle was
    // never loaded and still counts as met.
    EXPECT_TRUE(loaded->IsMet()) << "not loading yet";
    // Setting the flag by hand stands for a load in progress. Only the condition made from this
    // handle changes; the one for the other record stays met.
    info->SetFlags(eHandleFlag_Loading);
    EXPECT_FALSE(loaded->IsMet());
    EXPECT_TRUE(otherLoaded->IsMet());
    info->ClearFlags(eHandleFlag_Loading);
    EXPECT_TRUE(loaded->IsMet());
}

// ---- Embedded resource names ------------------------------------------------------

// While the owner is attached, each embedded member is a "qbcache" record of
// the object cache holding the member itself, dirty and locked so the cache
// keeps it; unloading the owner gives the records up.
TEST_F(HandleLoad, EmbeddedMembersAreRegisteredWhileTheOwnerIsAttached) {
    // The cache must be there before the owner is loaded, as attaching the owner creates the
    // member records in it.
    const CacheForTest cache;
    Owner owner;
    owner.mCount = 4;
    WriteFile("box.towner", WriteObject(owner));
    Handle<Owner> handle(Symbol("box.towner"));
    Owner* const loaded = handle.Get();
    ASSERT_NE(loaded, nullptr);

    // The text joins the CRC of the owner's name, in decimal, with the member's name, so equally
    // named members of different owners get different addresses.
    const String text = MakeEmbeddedResourceText(Symbol("box.towner"), "mInner");
    EXPECT_EQ(text, String("\"") + String::FromUInt64(Symbol("box.towner").GetCRC()) +
                        ":mInner\" Embedded Resource");
    const auto address = [](const char* member) {
        return ResourceAddress(eResourceAddress_QbCache,
                               Symbol(MakeEmbeddedResourceText(Symbol("box.towner"), member)));
    };
    // This handle also keeps the record alive past the owner's unload, so that innerInfo can still
    // be read there; it is cleared only after those checks.
    HandleBase inner = cache.mpCache->FindHandle(address("mInner"));
    HandleObjectInfo* const innerInfo = inner.GetHandleObjectInfo();
    ASSERT_NE(innerInfo, nullptr);
    EXPECT_EQ(innerInfo->GetName(), Symbol(text));
    // The record points into the owner and holds no copy, so the pointer must be dropped when the
    // owner goes, as checked after the unload.
    EXPECT_EQ(innerInfo->GetObject(), &loaded->mInner);
    EXPECT_EQ(innerInfo->GetDescription(), DocType());
    EXPECT_TRUE(innerInfo->HasFlags(eHandleFlag_Dirty));
    EXPECT_EQ(innerInfo->GetLockCount(), 1);
    EXPECT_FALSE(Registry().Contains(address("mSkipped"))) << "the not-serialised member is skipped";

    // Attaching the object that is already attached runs nothing.
    handle.GetHandleObjectInfo()->SetHandleObjectPointer(loaded);
    // A second registration would have raised the lock count to 2, and one unload would then not
    // bring it back to 0.
    EXPECT_EQ(innerInfo->GetLockCount(), 1);

    ASSERT_TRUE(handle.GetHandleObjectInfo()->Unload());
    EXPECT_EQ(innerInfo->GetLockCount(), 0);
    EXPECT_FALSE(innerInfo->HasFlags(eHandleFlag_Dirty));
    EXPECT_EQ(innerInfo->GetObject(), nullptr);
    inner.Clear();

    // A type without embedded members registers nothing and succeeds.
    Doc plain;
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // Counted after inner has been cleared, so the comparison at the end sees only what the two
    // calls below do.
    const uint32_t records = Registry().Count();
    EXPECT_EQ(RegisterEmbeddedResources(&plain, DocType(), nullptr, info), eMetaOp_Succeed);
    // A missing owner record is an error even for a type that has nothing to register.
    EXPECT_EQ(RegisterEmbeddedResources(&plain, DocType(), nullptr, nullptr), eMetaOp_Fail);
    EXPECT_EQ(Registry().Count(), records);
}

} // namespace
