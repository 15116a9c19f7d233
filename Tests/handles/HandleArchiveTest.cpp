/*
 * Checks handles to objects that live in an archive mounted above the folder that holds it. Each
 * test first has MountArchive build the archive, write it to the test folder and add it to the
 * master location, then resolves names or full addresses to handles and looks at the record and
 * the loaded Doc. Docs with the same name get different values in the archive and in the folder,
 * so the value shows which of the two was read.
 */
#include "HandleTestSupport.h"

#include "../resources/ArchiveWriter.h"

#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

using namespace HandleTest;

namespace {

// The test parameter is the format number passed to the archive writer, so each test runs once for
// each format.
class HandleArchive : public HandleFixture, public testing::WithParamInterface<int> {
protected:
    // An archive file in the temporary folder holding the given Docs, mounted
    // under "<>" above the folder itself.
    void MountArchive(const std::vector<std::pair<std::string, int32_t>>& docs) {
        // Each Doc carries its own name as text, so a test can also tell that the right entry was
        // read.
        ArchiveTest::ArchiveWriter writer(GetParam());
        for (const auto& [name, value] : docs) {
            Doc doc;
            doc.mValue = value;
            doc.mText = name.c_str();
            ASSERT_TRUE(writer.Add(name, WriteObject(doc)));
        }
        WriteFile("pack.qbarch", ArchiveTest::WrapInContainer(writer.Build()));
        Ptr<DataStream> file = DataStreamFile_Win::OpenFile(PathOf("pack.qbarch").c_str(), Win32::kFileAccessRead, 2);
        ASSERT_TRUE(file);
        mArchive = ResourceLocation_QBArchive::Create(Symbol("<HandleArchive>/"), file, kResourceCacheModeNone);
        ASSERT_TRUE(mArchive);
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("archive"), 20, mArchive.Get()));
    }

    // Drops the fixture's reference to the archive before the base fixture tears down.
    void TearDown() override {
        mArchive = nullptr;
        HandleFixture::TearDown();
    }

    Ptr<ResourceConcreteLocation> mArchive;
};

} // namespace

TEST_P(HandleArchive, LoadsFromTheArchiveSharesUnloadsAndLoadsAgain) {
    MountArchive({{"packed.tdoc", 7}, {"other.tdoc", 8}});
    // The same name in the folder below loses to the archive's higher priority.
    WriteDoc("packed.tdoc", 99, "folder");

    Handle<Doc> handle(Symbol("packed.tdoc"));
    ASSERT_NE(handle.GetHandleObjectInfo(), HandleObjectInfoRegistry::GetNullRecord());
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLocation(), mArchive.Get());
    const Doc* doc = handle.Get();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->mValue, 7);
    EXPECT_EQ(doc->mText, "packed.tdoc");

    // Differs only in case, yet must give the same object: names are matched without regard to
    // case and both handles share one record.
    Handle<Doc> second(Symbol("PACKED.TDOC"));
    EXPECT_EQ(second.Get(), doc);

    // Unloading goes through the shared record, so the second handle loses the object too. The doc
    // pointer must not be used from here on; the next Get loads a new object.
    ASSERT_TRUE(handle.GetHandleObjectInfo()->Unload());
    EXPECT_FALSE(second.IsLoaded());
    ASSERT_NE(second.Get(), nullptr);
    EXPECT_EQ(second.Get()->mValue, 7);
}

TEST_P(HandleArchive, AWorkerThreadLoadsFromTheArchiveThroughTheMainThread) {
    MountArchive({{"worker.tdoc", 11}});
    Handle<Doc> handle(Symbol("worker.tdoc"));
    std::atomic<int32_t> seen{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const Doc* doc = handle.Get();
        // A failed load gives -2, while -1 means the worker stored nothing, so a failure shows
        // which of the two happened.
        seen = doc ? doc->mValue : -2;
        done = true;
    });
    // The main thread runs posted loads while it waits.
    ASSERT_TRUE(WaitUntil([&] {
        // The worker's Get waits for this thread to do the read. Joining the worker without
        // running the queue would leave both threads waiting for each other.
        MTQueuedAction::RunWaitQueue(6);
        return done.load();
    }));
    worker.join();
    EXPECT_EQ(seen.load(), 11);
    EXPECT_TRUE(Doc::sLastReadOnMain.load());
}

TEST_P(HandleArchive, FullAddressesReachOneNameInTheArchiveAndInTheFolderThatHoldsIt) {
    MountArchive({{"twin.tdoc", 7}});
    WriteDoc("twin.tdoc", 99, "folder");
    ResourceConcreteLocation* const archive = mArchive.Get();
    ResourceConcreteLocation* const folder = mLocation.Get();
    const auto parse = [](const std::string& text) { return ResourceAddress::ConstructFromString(String(text)); };
    // Five of the addresses lead to the archive and three to the folder. The locations are kept as
    // plain pointers, and the fixture's own references keep them alive.
    const struct {
        const char* label;
        ResourceAddress address;
        ResourceConcreteLocation* location;
        int32_t value;
    } cases[] = {
        {"archive child", archive->GetAddress().CreateChild(Symbol("twin.tdoc")), archive, 7},
        {"archive text", parse("qbarch:" + PathOf("pack.qbarch") + "!twin.tdoc"), archive, 7},
        {"archive found by name", parse("qbarch:pack.qbarch!twin.tdoc"), archive, 7},
        {"archive logical", parse("logical:<HandleArchive>/twin.tdoc"), archive, 7},
        {"folder child", folder->GetAddress().CreateChild(Symbol("twin.tdoc")), folder, 99},
        {"folder text", parse(PathOf("twin.tdoc")), folder, 99},
        {"folder logical", parse("logical:<HandleTest>/twin.tdoc"), folder, 99},
        {"bare name", parse("twin.tdoc"), archive, 7},  // the archive ranks above the folder
    };
    // Holds on to each handle so that the records can be looked up and compared after the loop.
    std::vector<Handle<Doc>> handles;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Handle<Doc> handle(test.address);
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        ASSERT_NE(info, HandleObjectInfoRegistry::GetNullRecord());
        EXPECT_EQ(info->GetLocation(), test.location);
        ASSERT_NE(handle.Get(), nullptr);
        EXPECT_EQ(handle->mValue, test.value);
        handles.push_back(handle);
    }
    // Look-ups by full address find the record of the location they name.
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        HandleBase found;
        // Looks up an existing record by address, where the loop above made handles from the
        // addresses.
        HandleObjectInfoRegistry::Get()->Find(found, cases[i].address);
        ASSERT_NE(found.GetHandleObjectInfo(), HandleObjectInfoRegistry::GetNullRecord());
        EXPECT_EQ(found.GetHandleObjectInfo()->GetLocation(), cases[i].location);
    }
    // One record per location, shared by every address that reaches it.
    for (size_t i = 0; i < handles.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_EQ(handles[i].GetHandleObjectInfo() == handles[j].GetHandleObjectInfo(),
                      cases[i].location == cases[j].location)
                << cases[i].label << " / " << cases[j].label;
    // Eight addresses but two records, one for the archive's entry and one for the folder's file.
    EXPECT_EQ(HandleObjectInfoRegistry::Get()->Count(), 2u);
}

// Three tests with three formats each make nine runs.
INSTANTIATE_TEST_SUITE_P(Formats, HandleArchive, testing::Values(2, 3, 4));
