// Saving objects by jobs: the target keeps its old bytes until a complete new
// file is renamed over it, a write or rename that fails (or a save that is
// cancelled) leaves the target as it was and removes its temporary file, and
// the completion runs once, on the main thread's drain, with the jobs' result.

#include "FaultyLocation.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include <algorithm>
#include <functional>

namespace AsyncSaveTest {
// Declared ahead of its definition because the type-name macro below stands outside the namespace
// and already names the type.
struct Unsaveable;
}
ENGINE_STRUCT_TYPE_NAME(AsyncSaveTest::Unsaveable);

namespace AsyncSaveTest {

using namespace HandleTest;

// A type whose serialisation always fails.
struct Unsaveable {
    int32_t mValue = 0;

    // Fails without looking at its arguments, so a save of this type is refused inside the
    // starting call, before a request reaches the slot.
    static int32_t Refuse(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription value;
        // Static, like the member description above, so that the address handed to the class
        // description stays valid after this function returns.
        static MetaOperationDescription serialize = {eMetaOpSerialize, Refuse, nullptr};
        AddMember(d, value, "mValue", offsetof(Unsaveable, mValue), GetMetaClassDescription<int32_t>());
        d.InstallOperation(&serialize);
    }
};

// What one call of Record saw. The object pointer tells which save the call belongs to, so tests
// that start several saves give each its own Doc.
struct Completion {
    void* mpObject;
    int32_t mResult;
    bool mbOnMainThread;
};

// Runs saves against the real folder, or against the same folder behind mpFaulty when a test needs
// a fault. Tests that look at a half-done save hold the file queue, since serialising does not
// need it but writing does.
class AsyncObjectSave : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        // Wraps the base fixture's mLocation, so this comes after the base set-up.
        mpFaulty = new FaultyLocation(mLocation);
        // The list is static and outlives each fixture object, so records of the previous test
        // have to go.
        sCompletions.clear();
    }

    void TearDown() override {
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        // The wrapper holds a reference to the folder location, so it is let go before the base
        // fixture tears down.
        mpFaulty = nullptr;
        HandleFixture::TearDown();
    }

    // A static member, so it can be passed as a plain function pointer. It has no fixture object
    // to write to, which is why the list is static too.
    static void Record(void* object, int32_t result) {
        sCompletions.push_back({object, result, Thread::IsMainThread()});
    }

    bool Save(void* object, MetaClassDescription* type, const char* name, AsyncOperationPtr& slot,
              ResourceConcreteLocation* location = nullptr) {
        ResourceSaveRequest request;
        request.mName = Symbol(name);
        // Without a location the save goes to the plain folder; a test passes mpFaulty to have its
        // faults apply.
        request.mpLocation = location ? location : mLocation.Get();
        return SaveMetaObjectAtLocationAsync(object, type, nullptr, &request, &slot, &Record);
    }
    bool Save(Doc& doc, const char* name, AsyncOperationPtr& slot, ResourceConcreteLocation* location = nullptr) {
        return Save(&doc, DocType(), name, slot, location);
    }

    // Waits until the slot's jobs are done, then drains the main queue.
    static void Settle(const AsyncOperationPtr& slot) {
        // A failed assertion here leaves only Settle, not the test that called it; the tests' own
        // checks on sCompletions then show the missing completion.
        ASSERT_TRUE(slot);
        // The wait comes first because finished jobs only queue the completion. A drain made too
        // early could find nothing, and the record would be missing.
        ASSERT_TRUE(WaitUntil([&] { return slot->IsCompleted(); }));
        AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
    }

    // The Doc stored in the file; mValue -1 when it cannot be read.
    Doc Stored(const std::string& name) const {
        Doc doc;
        // No test here stores -1, so an unreadable file cannot pass for either the old or the new
        // content.
        if (ReadObject(ReadFile(name), doc) != eMetaOp_Succeed)
            doc.mValue = -1;
        return doc;
    }

    std::vector<std::string> FolderFiles() const { return ListFolder(mFolder); }

    static Doc MakeDoc(int32_t value, const char* text) {
        Doc doc;
        doc.mValue = value;
        doc.mText = text;
        return doc;
    }

    static inline std::vector<Completion> sCompletions;
    Ptr<FaultyLocation> mpFaulty;
};

TEST_F(AsyncObjectSave, ReplacesTheFileOnlyOnceTheWriteIsCompleteAndCompletesOnTheMainDrain) {
    WriteDoc("save.tdoc", 1, "old");
    const std::vector<uint8_t> before = ReadFile("save.tdoc");
    Doc doc = MakeDoc(2, "new text");
    AsyncOperationPtr slot;

    // With the file queue held, the save is serialised but not yet written.
    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    // The temporary file counted below is already there when this call returns, although the file
    // queue is held; only its bytes are still to come.
    ASSERT_TRUE(Save(doc, "save.tdoc", slot));
    ASSERT_TRUE(slot);
    EXPECT_EQ(ReadFile("save.tdoc"), before);
    EXPECT_EQ(FolderFiles().size(), 2u) << "the new bytes go to a temporary file";
    JobScheduler::Get()->ResumeQueue(kFileJobQueue);

    // Waits by hand instead of calling Settle, which would drain at once and hide the state in
    // between: the file is already replaced while the completion has yet to run.
    ASSERT_TRUE(WaitUntil([&] { return slot->IsCompleted(); }));
    EXPECT_TRUE(sCompletions.empty()) << "the completion waits for the main thread's drain";
    const Doc stored = Stored("save.tdoc");
    EXPECT_EQ(stored.mValue, 2);
    EXPECT_EQ(stored.mText, "new text");
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"save.tdoc"});

    AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
    ASSERT_EQ(sCompletions.size(), 1u);
    EXPECT_EQ(sCompletions[0].mpObject, &doc);
    EXPECT_EQ(sCompletions[0].mResult, eJobResult_Success);
    EXPECT_TRUE(sCompletions[0].mbOnMainThread);

    // The record of the name finds the new content.
    Handle<Doc> handle(Symbol("save.tdoc"));
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle->mValue, 2);
}

TEST_F(AsyncObjectSave, AFailedWriteOrRenameKeepsTheOldFileAndReportsFailure) {
    struct Case {
        const char* name;
        int64_t writeLimit;
        bool quietShortWrite;
        bool failRename;
    };
    // With a limit of 12, a 4-byte write at offset 10 stores 2 bytes and fails. The quiet case
    // stores the same 2 bytes but answers success, so only the completed count shows the loss. A
    // limit of 0 fails every write that has bytes, and -1 sets no limit, which leaves the rename
    // as the only fault.
    const Case cases[] = {
        {"nothing can be written", 0, false, false},
        {"the disk fills part-way", 12, false, false},
        {"a short write answers success", 12, true, false},
        {"the rename fails", -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one record, so the one from the case before is dropped.
        sCompletions.clear();
        WriteDoc("keep.tdoc", 7, "old");
        const std::vector<uint8_t> before = ReadFile("keep.tdoc");
        // The limit and the quiet flag are read when the temporary file's stream is made, so they
        // must be set before the save starts.
        mpFaulty->mWriteLimit = c.writeLimit;
        mpFaulty->mbQuietShortWrites = c.quietShortWrite;
        mpFaulty->mbFailRename = c.failRename;

        // The text alone is longer than 12 bytes, so the limited cases are sure to cut the file
        // short.
        Doc doc = MakeDoc(8, "a longer text that does not fit");
        AsyncOperationPtr slot;
        ASSERT_TRUE(Save(doc, "keep.tdoc", slot, mpFaulty.Get()));
        Settle(slot);

        ASSERT_EQ(sCompletions.size(), 1u);
        EXPECT_EQ(sCompletions[0].mResult, eJobResult_Failed);
        EXPECT_TRUE(sCompletions[0].mbOnMainThread);
        EXPECT_EQ(ReadFile("keep.tdoc"), before);
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"keep.tdoc"}) << "the temporary file is removed";
    }
}

TEST_F(AsyncObjectSave, ACancelledSaveKeepsTheOldFileAndRemovesItsTemporary) {
    WriteDoc("keep.tdoc", 3, "old");
    const std::vector<uint8_t> before = ReadFile("keep.tdoc");
    Doc doc = MakeDoc(4, "never stored");
    AsyncOperationPtr slot;

    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    ASSERT_TRUE(Save(doc, "keep.tdoc", slot));
    // Cancelled while the queue is held, so the write cannot have run yet; otherwise the save
    // might finish first and the result would depend on timing.
    JobScheduler::Get()->Cancel(slot->mJobs);
    JobScheduler::Get()->ResumeQueue(kFileJobQueue);
    Settle(slot);

    ASSERT_EQ(sCompletions.size(), 1u);
    // A cancelled save still completes once, and its result differs from the eJobResult_Failed of
    // a write that went wrong.
    EXPECT_EQ(sCompletions[0].mResult, eJobResult_NotRun);
    EXPECT_EQ(ReadFile("keep.tdoc"), before);
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"keep.tdoc"});
}

TEST_F(AsyncObjectSave, RefusedSavesWriteNothingAndNeverComplete) {
    WriteDoc("keep.tdoc", 5, "old");
    WriteDoc("locked.tdoc", 6, "read-only");
    ASSERT_TRUE(mLocation->SetResourceState(Symbol("locked.tdoc"), kResourceStateReadable));
    Doc doc = MakeDoc(9, "refused");
    Unsaveable unsaveable;

    // Each case starts its save in its own way and returns whether it was accepted; the loop below
    // hands it a fresh empty slot.
    struct Case {
        const char* name;
        std::function<bool(AsyncOperationPtr&)> save;
    };
    const Case cases[] = {
        {"missing target", [&](AsyncOperationPtr& slot) { return Save(doc, "absent.tdoc", slot); }},
        {"read-only target", [&](AsyncOperationPtr& slot) { return Save(doc, "locked.tdoc", slot); }},
        {"serialisation fails",
         [&](AsyncOperationPtr& slot) {
             // The target exists and is writable, so the type's failing serialisation is the only
             // ground for refusal.
             return Save(&unsaveable, GetMetaClassDescription<Unsaveable>(), "keep.tdoc", slot);
         }},
        {"temporary cannot be made",
         [&](AsyncOperationPtr& slot) {
             // Switched on just around the call. That is enough because the temporary file is made
             // before the call returns, not later in a job.
             mpFaulty->mbFailCreate = true;
             const bool started = Save(doc, "keep.tdoc", slot, mpFaulty.Get());
             mpFaulty->mbFailCreate = false;
             return started;
         }},
        {"no location",
         [&](AsyncOperationPtr& slot) {
             ResourceSaveRequest request;
             request.mName = Symbol("keep.tdoc");
             return SaveMetaObjectAtLocationAsync(&doc, DocType(), nullptr, &request, &slot, &Record);
         }},
        {"no slot",
         [&](AsyncOperationPtr&) {
             ResourceSaveRequest request;
             request.mName = Symbol("keep.tdoc");
             request.mpLocation = mLocation;
             return SaveMetaObjectAtLocationAsync(&doc, DocType(), nullptr, &request, nullptr, &Record);
         }},
    };
    const std::vector<uint8_t> keep = ReadFile("keep.tdoc");
    const std::vector<uint8_t> locked = ReadFile("locked.tdoc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncOperationPtr slot;
        EXPECT_FALSE(c.save(slot));
        EXPECT_FALSE(slot) << "no request is stored";
    }
    // A completion queued by mistake would only show after a drain, so the list is checked after
    // one.
    AsyncCallQueue::Get()->Drain(AsyncCallQueue::kMainQueue);
    EXPECT_TRUE(sCompletions.empty());
    EXPECT_EQ(ReadFile("keep.tdoc"), keep);
    EXPECT_EQ(ReadFile("locked.tdoc"), locked);
    EXPECT_EQ(FolderFiles(), (std::vector<std::string>{"keep.tdoc", "locked.tdoc"}));
    // Undoes the read-only state set above, so the folder is not left with a locked file.
    mLocation->SetResourceState(Symbol("locked.tdoc"), kResourceStateWritable);
}

TEST_F(AsyncObjectSave, ASaveIntoABusySlotFinishesTheEarlierSaveOnTheCallingThreadFirst) {
    WriteDoc("slot.tdoc", 0, "old");
    Doc first = MakeDoc(1, "first");
    Doc second = MakeDoc(2, "second");
    AsyncOperationPtr slot;

    JobScheduler::Get()->PauseQueue(kFileJobQueue);
    ASSERT_TRUE(Save(first, "slot.tdoc", slot));
    // Keeps the first request reachable once the second save has replaced it in the slot.
    const AsyncOperationPtr earlier = slot;
    // The second save must wait for the first, which needs the file queue.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        JobScheduler::Get()->ResumeQueue(kFileJobQueue);
    });
    // Blocks this thread until the first save is finished, so the queue has to be resumed from the
    // other thread; with no one to resume it, the call would wait for ever.
    ASSERT_TRUE(Save(second, "slot.tdoc", slot));
    release.join();

    ASSERT_EQ(sCompletions.size(), 1u) << "the first completion ran without a drain";
    EXPECT_EQ(sCompletions[0].mpObject, &first);
    EXPECT_EQ(sCompletions[0].mResult, eJobResult_Success);
    EXPECT_TRUE(earlier->IsCompleted());
    // The slot now holds a request of its own for the second save, not the first one used again.
    EXPECT_NE(slot.Get(), earlier.Get());

    Settle(slot);
    ASSERT_EQ(sCompletions.size(), 2u);
    EXPECT_EQ(sCompletions[1].mpObject, &second);
    EXPECT_EQ(sCompletions[1].mResult, eJobResult_Success);
    EXPECT_EQ(Stored("slot.tdoc").mText, "second");

    // A refused save into a busy slot still finishes the earlier save.
    ASSERT_TRUE(Save(first, "slot.tdoc", slot));
    // The third completion is that of the save started just above: it runs inside this call,
    // without Settle or a drain, and the refused save adds none.
    EXPECT_FALSE(Save(first, "absent.tdoc", slot));
    EXPECT_EQ(sCompletions.size(), 3u);
}

TEST_F(AsyncObjectSave, ManySavesInFlightEachCompleteOnceAndNeverTearAFile) {
    constexpr int kFiles = 8;
    // Filled completely before the first save starts. The saves are given the addresses of its
    // elements, and a later push_back could move them.
    std::vector<Doc> docs;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "many" + std::to_string(i) + ".tdoc";
        WriteDoc(name, -2, "old");
        docs.push_back(MakeDoc(100 + i, name.c_str()));
    }
    // Two saves of one target from different slots: one of them wins whole.
    WriteDoc("shared.tdoc", -2, "old");
    // Different letters and lengths, 3000 against 5000, so a file mixed from both saves would
    // match neither Doc.
    Doc left = MakeDoc(1, std::string(3000, 'L').c_str());
    Doc right = MakeDoc(2, std::string(5000, 'R').c_str());

    std::vector<AsyncOperationPtr> slots(kFiles + 2);
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(Save(docs[i], ("many" + std::to_string(i) + ".tdoc").c_str(), slots[i]));
    ASSERT_TRUE(Save(left, "shared.tdoc", slots[kFiles]));
    ASSERT_TRUE(Save(right, "shared.tdoc", slots[kFiles + 1]));
    // One drain may also run completions of later slots whose jobs are done, so the records are
    // counted only after the whole loop and in no fixed order.
    for (const AsyncOperationPtr& slot : slots)
        Settle(slot);

    ASSERT_EQ(sCompletions.size(), slots.size());
    std::vector<void*> completed;
    for (const Completion& completion : sCompletions) {
        EXPECT_EQ(completion.mResult, eJobResult_Success);
        EXPECT_TRUE(completion.mbOnMainThread);
        completed.push_back(completion.mpObject);
    }
    // Sorting puts equal pointers side by side. With 10 records and no equal neighbours, each of
    // the 10 Docs completed exactly once.
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(std::adjacent_find(completed.begin(), completed.end()), completed.end()) << "each completes once";

    for (int i = 0; i < kFiles; ++i) {
        const Doc stored = Stored("many" + std::to_string(i) + ".tdoc");
        EXPECT_EQ(stored.mValue, 100 + i);
        EXPECT_EQ(stored.mText, docs[i].mText);
    }
    const Doc shared = Stored("shared.tdoc");
    // The stored value names the winner and the text must then belong to the same Doc. An
    // unreadable file gives -1, falls to the right-hand Doc and fails the next check.
    const Doc& winner = shared.mValue == 1 ? left : right;
    EXPECT_EQ(shared.mValue, winner.mValue);
    EXPECT_EQ(shared.mText, winner.mText);
    // The 8 separate files and the shared one make 9; a temporary file left behind would raise the
    // count.
    EXPECT_EQ(FolderFiles().size(), size_t(kFiles + 1)) << "no temporary file is left";
}

} // namespace AsyncSaveTest
