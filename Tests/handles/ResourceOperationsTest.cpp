// The default resource operations over locations and data streams: copying a
// resource (a copy whose source cannot be read changes nothing at the
// destination), refusing destination names that leave their folder, and
// deleting.

#include "HandleTestSupport.h"

#include "GameEngine/resources/ResourceFileName.h"

using namespace HandleTest;

namespace {

class ResourceOperations : public HandleFixture {
protected:
    // Runs the copy operation of Doc from `source` to `dest` in the same folder.
    int32_t Copy(const char* source, const char* dest, void** object) {
        const Handle<Doc> handle{Symbol(source)};
        const String destName(dest);
        ResourceCopyRequest request;
        request.mpSourceInfo = handle.GetHandleObjectInfo();
        request.mSourceName = Symbol(source);
        request.mpDestName = &destName;
        request.mpSourceLocation = mLocation;
        request.mpDestLocation = mLocation;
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

    Handle<Doc> copy(Symbol("copy.tdoc"));
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_EQ(copy->mValue, 12);
    EXPECT_EQ(copy->mText, "copied");
}

TEST_F(ResourceOperations, ACopyWhoseSourceCannotBeReadLeavesTheDestinationUntouched) {
    WriteDoc("dest.tdoc", 1, "keep me");
    WriteFile("garbage.tdoc", {'5', 'V', 'S', 'M', 0xFF, 0xFF});
    const std::vector<uint8_t> before = ReadFile("dest.tdoc");
    for (const char* source : {"garbage.tdoc", "absent.tdoc"}) {
        SCOPED_TRACE(source);
        void* object = nullptr;
        EXPECT_EQ(Copy(source, "dest.tdoc", &object), eMetaOp_Fail);
        if (object)
            DocType()->Delete(object);
        EXPECT_EQ(ReadFile("dest.tdoc"), before);
    }
    Handle<Doc> dest(Symbol("dest.tdoc"));
    ASSERT_NE(dest.Get(), nullptr);
    EXPECT_EQ(dest->mText, "keep me");
}

TEST_F(ResourceOperations, DestinationNamesThatLeaveTheirFolderAreRefused) {
    WriteDoc("source.tdoc", 5, "");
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
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Fail) << "no location";
    request.mpLocation = mLocation;
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Succeed);
    EXPECT_FALSE(std::filesystem::exists(PathOf("doomed.tdoc")));
    EXPECT_EQ(DeleteFromLocationDefault(nullptr, DocType(), nullptr, &request), eMetaOp_Fail);
}

TEST_F(ResourceOperations, CreatingAResourceUnloadsTheLoadedObjectOfItsName) {
    WriteDoc("replaced.tdoc", 1, "old");
    Handle<Doc> handle(Symbol("replaced.tdoc"));
    ASSERT_NE(handle.Get(), nullptr);
    Ptr<DataStream> created;
    mLocation->Create(created, String("replaced.tdoc"), kResourceOpenWrite);
    ASSERT_TRUE(created);
    EXPECT_FALSE(handle.IsLoaded()) << "the location's unload hook reached the record";
}

TEST_F(ResourceOperations, ARecordMadeBeforeItsResourceExistedFindsItsLocationOnceCreated) {
    Handle<Doc> early(Symbol("later.tdoc"));
    ASSERT_NE(early.GetHandleObjectInfo(), HandleObjectInfoRegistry::GetNullRecord());
    EXPECT_EQ(early.GetHandleObjectInfo()->GetLocation(), nullptr);
    Ptr<DataStream> created;
    mLocation->Create(created, String("later.tdoc"), kResourceOpenWrite);
    ASSERT_TRUE(created);
    EXPECT_EQ(early.GetHandleObjectInfo()->GetLocation(), mLocation.Get());
}

} // namespace
