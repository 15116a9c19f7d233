// The default resource operations over locations and data streams: saving
// and copying (a failed write or a source that cannot be read changes nothing
// at the destination), refusing destination names that leave their folder,
// and deleting.

#include "FaultyLocation.h"

#include "GameEngine/resources/ResourceFileName.h"

#include <functional>

using namespace HandleTest;

namespace {

// Runs the copy, save and delete operations on Doc resources and compares their result codes with
// the bytes and file names left in the fixture's folder. Copy builds a ResourceCopyRequest and
// passes back the new object, which its caller has to delete through DocType(). The fault test
// sends the same operations through a FaultyLocation, whose switches it sets before each run. The
// last two tests call Create on mLocation and watch what that does to handle records that already
// exist.
class ResourceOperations : public HandleFixture {
protected:
    // Runs the copy operation of Doc from `source` to `dest`, in the same
    // folder unless another destination location is given.
    int32_t Copy(const char* source, const char* dest, void** object, ResourceConcreteLocation* destLocation = nullptr) {
        // The request takes its source info from this handle, which stays in scope until the
        // operation has returned.
        const Handle<Doc> handle{Symbol(source)};
        // The request holds only a pointer to this string, so it has to be a local that outlives
        // the PerformMetaOperation call.
        const String destName(dest);
        ResourceCopyRequest request;
        request.mpSourceInfo = handle.GetHandleObjectInfo();
        request.mSourceName = Symbol(source);
        request.mpDestName = &destName;
        request.mpSourceLocation = mLocation;
        // Only the destination can be swapped. The source location stays mLocation, so a
        // FaultyLocation passed in is asked to fail on the writing side.
        request.mpDestLocation = destLocation ? destLocation : mLocation.Get();
        // The new object is passed out whatever the result is, so callers look at it after a
        // failure too.
        const int32_t result = PerformMetaOperation(nullptr, DocType(), nullptr, eMetaOpCopyResource,
                                                    GetDefaultMetaOperation(eMetaOpCopyResource), &request);
        *object = request.mpNewObject;
        return result;
    }
};

TEST_F(ResourceOperations, CopyReadsTheSourceAndWritesTheDestination) {
    WriteDoc("source.tdoc", 12, "copied");
    void* object = nullptr;
    ASSERT_EQ(Copy("source.tdoc", "copy.tdoc", &object), eMetaOp_Succeed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Doc*>(object)->mValue, 12);
    DocType()->Delete(object);

    // The returned object is already deleted. This handle checks what was stored under the
    // destination's name.
    Handle<Doc> copy(Symbol("copy.tdoc"));
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_EQ(copy->mValue, 12);
    EXPECT_EQ(copy->mText, "copied");
}

TEST_F(ResourceOperations, ACopyWhoseSourceCannotBeReadLeavesTheDestinationUntouched) {
    WriteDoc("dest.tdoc", 1, "keep me");
    // Six bytes in all: the file exists but holds no readable Doc, while absent.tdoc below is not
    // there at all.
    WriteFile("garbage.tdoc", {'5', 'V', 'S', 'M', 0xFF, 0xFF});
    const std::vector<uint8_t> before = ReadFile("dest.tdoc");
    for (const char* source : {"garbage.tdoc", "absent.tdoc"}) {
        SCOPED_TRACE(source);
        void* object = nullptr;
        EXPECT_EQ(Copy(source, "dest.tdoc", &object), eMetaOp_Fail);
        // An object next to a failure is accepted here, and freed so that it does not leak.
        if (object)
            DocType()->Delete(object);
        EXPECT_EQ(ReadFile("dest.tdoc"), before);
    }
    Handle<Doc> dest(Symbol("dest.tdoc"));
    ASSERT_NE(dest.Get(), nullptr);
    EXPECT_EQ(dest->mText, "keep me");
}

TEST_F(ResourceOperations, AFailedWriteOrRenameLeavesTheStoredFileAsItWas) {
    const Ptr<FaultyLocation> faulty = new FaultyLocation(mLocation);
    Doc replacement;
    replacement.mValue = 8;
    // At 33 characters the text alone is longer than the limit of 12 that two of the faults set,
    // so a limited write cannot hold the whole object.
    replacement.mText = "a longer text than the stored one";
    const auto save = [&] {
        ResourceSaveRequest request;
        request.mName = Symbol("dest.tdoc");
        request.mpLocation = faulty.Get();
        return PerformMetaOperation(&replacement, DocType(), nullptr, eMetaOpSaveObject,
                                    GetDefaultMetaOperation(eMetaOpSaveObject), &request);
    };
    // Unlike save, which passes its object in, a copy reads its object from source.tdoc first.
    const auto copy = [&] {
        void* object = nullptr;
        const int32_t result = Copy("source.tdoc", "dest.tdoc", &object, faulty.Get());
        if (object)
            DocType()->Delete(object);
        return result;
    };
    // A write limit of -1 means no limit. The third row differs from the second only in
    // quietShortWrite: the operation has to notice the short write although the stream reports
    // success.
    const struct {
        const char* name;
        int64_t writeLimit;
        bool quietShortWrite;
        bool failCreate;
        bool failRename;
    } faults[] = {
        {"nothing can be written", 0, false, false, false},
        {"the disk fills part-way", 12, false, false, false},
        {"a short write answers success", 12, true, false, false},
        {"no new file can be made", -1, false, true, false},
        {"the rename fails", -1, false, false, true},
    };
    // The stored values tell the operations apart: save leaves the 8 of replacement, copy the 5 of
    // source.tdoc.
    const struct {
        const char* name;
        std::function<int32_t()> run;
        int32_t storedValue;
    } operations[] = {{"save", save, 8}, {"copy", copy, 5}};
    WriteDoc("source.tdoc", 5, "the source, longer than the stored text");
    for (const auto& operation : operations) {
        for (const auto& fault : faults) {
            SCOPED_TRACE(std::string(operation.name) + ": " + fault.name);
            // Written afresh for each fault, so damage done in one round cannot carry over into
            // the next comparison.
            WriteDoc("dest.tdoc", 1, "old");
            const std::vector<uint8_t> before = ReadFile("dest.tdoc");
            faulty->mWriteLimit = fault.writeLimit;
            faulty->mbQuietShortWrites = fault.quietShortWrite;
            faulty->mbFailCreate = fault.failCreate;
            faulty->mbFailRename = fault.failRename;
            EXPECT_EQ(operation.run(), eMetaOp_Fail);
            EXPECT_EQ(ReadFile("dest.tdoc"), before);
            // The whole listing is compared, so a leftover file of any name fails the test.
            EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"dest.tdoc", "source.tdoc"}))
                << "no temporary file is left";
        }
        // Without faults the new bytes replace the old ones.
        faulty->mWriteLimit = -1;
        // The quiet short write switch needs no reset, because the last row of faults has set it
        // to false. A new last row that sets it would need one here.
        faulty->mbFailCreate = false;
        faulty->mbFailRename = false;
        EXPECT_EQ(operation.run(), eMetaOp_Succeed) << operation.name;
        Doc stored;
        ASSERT_EQ(ReadObject(ReadFile("dest.tdoc"), stored), eMetaOp_Succeed) << operation.name;
        EXPECT_EQ(stored.mValue, operation.storedValue) << operation.name;
    }
}

TEST_F(ResourceOperations, DestinationNamesThatLeaveTheirFolderAreRefused) {
    WriteDoc("source.tdoc", 5, "");
    // Where the first name below would end up if it were simply joined to the folder.
    const std::string outside = mFolder + "../escaped.tdoc";
    const char* const names[] = {"../escaped.tdoc", "sub/x.tdoc", "sub\\x.tdoc", "c:x.tdoc", "..", "", "a\tb.tdoc"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsSafeResourceFileName(String(name)));
        void* object = nullptr;
        EXPECT_EQ(Copy("source.tdoc", name, &object), eMetaOp_Fail);
        EXPECT_EQ(object, nullptr) << "refused before anything is read";
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(IsSafeResourceFileName(String("plain name.tdoc")));
}

TEST_F(ResourceOperations, DeleteRemovesTheResourceFromItsLocation) {
    WriteDoc("doomed.tdoc", 1, "");
    ResourceSaveRequest request;
    request.mName = Symbol("doomed.tdoc");
    // The request has no location yet. The same request succeeds once one is set, and fails again
    // when the file is gone.
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Fail) << "no location";
    request.mpLocation = mLocation;
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Succeed);
    EXPECT_FALSE(std::filesystem::exists(PathOf("doomed.tdoc")));
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Fail);
}

TEST_F(ResourceOperations, CreatingAResourceUnloadsTheLoadedObjectOfItsName) {
    WriteDoc("replaced.tdoc", 1, "old");
    Handle<Doc> handle(Symbol("replaced.tdoc"));
    // Get loads the object, without which the check for an unloaded handle below would prove
    // nothing.
    ASSERT_NE(handle.Get(), nullptr);
    Ptr<DataStream> created;
    mLocation->Create(created, String("replaced.tdoc"), kResourceOpenWrite);
    ASSERT_TRUE(created);
    EXPECT_FALSE(handle.IsLoaded()) << "the location's unload hook reached the record";
}

TEST_F(ResourceOperations, ARecordMadeBeforeItsResourceExistedFindsItsLocationOnceCreated) {
    Handle<Doc> early(Symbol("later.tdoc"));
    // The shared null record has to be ruled out, since the checks below are about a record that
    // belongs to this name.
    ASSERT_NE(early.GetHandleObjectInfo(), HandleObjectInfoRegistry::GetNullRecord());
    EXPECT_EQ(early.GetHandleObjectInfo()->GetLocation(), nullptr);
    Ptr<DataStream> created;
    mLocation->Create(created, String("later.tdoc"), kResourceOpenWrite);
    ASSERT_TRUE(created);
    // The handle was not made again, so the existing record itself must have been given the
    // location.
    EXPECT_EQ(early.GetHandleObjectInfo()->GetLocation(), mLocation.Get());
}

} // namespace
