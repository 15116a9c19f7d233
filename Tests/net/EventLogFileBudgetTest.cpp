// The event-log file budget: which files it deletes to make room and which
// it never touches, the order of its list, the delete list kept in
// "elfdl.prop" (saved at once, then at most every 30 seconds, and always at
// shutdown), processing that list at the next start, and a failed save of it
// that loses neither the old file nor the queued names.

#include "../handles/FaultyLocation.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace HandleTest;

int64_t gTicks = 0;
int64_t SteppedTicks() { return gTicks; }
void PassSeconds(double seconds) { gTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

using Names = std::vector<std::string>;

class EventLogFileBudgetTest : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        gTicks = 1000;
        PerformanceTimer::SetCounterSource(&SteppedTicks);
    }
    void TearDown() override {
        PerformanceTimer::SetCounterSource(nullptr);
        HandleFixture::TearDown();
    }

    void WriteSized(const std::string& name, size_t bytes) const { WriteFile(name, std::vector<uint8_t>(bytes, 0x5A)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

    // The names listed under "FileList" in the stored "elfdl.prop".
    Names StoredDeleteList() {
        MetaClassDescription* const type = GetMetaClassDescription<PropertySet>();
        void* stored = nullptr;
        Names names;
        if (!ReadResourceObject(mLocation.Get(), Symbol(EventLogFileBudget::kDeleteListFile), type, stored)) {
            names.push_back("<unreadable>");
        } else {
            Set<String> list;
            if (static_cast<PropertySet*>(stored)->GetKeyValue(Symbol(EventLogFileBudget::kFileListKey), list))
                for (const String& name : list)
                    names.push_back(name.ToStdString());
            else
                names.push_back("<no key>");
        }
        if (stored)
            type->Delete(stored);
        return names;
    }

    static Names Listed(EventLogFileBudget& budget) {
        Names names;
        for (const EventLogFileBudget::FileEntry& entry : budget.GetFileList())
            names.push_back(entry.mName.ToStdString());
        return names;
    }
};

const Set<String> kSessionPrefix{"session"};

// Making room: files are deleted from the front of the list until the new
// size fits; the file being saved and the active log's storage file are
// skipped even when that leaves too little room; other files of the folder
// are not the budget's.
TEST_F(EventLogFileBudgetTest, MakeRoomDeletesFromTheFrontSkippingProtectedFiles) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, size_t>> files;
        int32_t budget;
        std::string saving;
        int32_t size;
        bool expectRoom;
        Names expectKept;
        int32_t expectInUse;
    };
    const Case cases[] = {
        {"room for 30 deletes the first only",
         {{"session_1_Page1.epage", 60}, {"session_1_Page2.epage", 50}}, 100, "session_3.estore", 30, true,
         {"session_1_Page2.epage"}, 50},
        {"fits without deleting", {{"session_1_Page1.epage", 30}, {"session_1_Page2.epage", 30}}, 100,
         "session_3.estore", 40, true, {"session_1_Page1.epage", "session_1_Page2.epage"}, 60},
        {"the active storage stays",
         {{"session_active.estore", 60}, {"session_b.epage", 50}}, 100, "session_c.epage", 30, true,
         {"session_active.estore"}, 60},
        {"the file being saved stays, too little room",
         {{"session_a.epage", 60}, {"session_b.epage", 50}}, 100, "session_a.epage", 50, false,
         {"session_a.epage"}, 60},
        {"both protected, nothing deleted",
         {{"session_active.estore", 60}, {"session_b.epage", 50}}, 100, "session_b.epage", 50, false,
         {"session_active.estore", "session_b.epage"}, 110},
        {"files of another prefix are not counted",
         {{"other_1.epage", 90}, {"session_a.epage", 20}}, 100, "session_b.epage", 50, true,
         {"other_1.epage", "session_a.epage"}, 20},
        {"larger than the whole budget", {{"session_a.epage", 10}}, 100, "session_b.epage", 101, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            std::filesystem::remove(entry.path());
        for (const auto& [file, bytes] : c.files)
            WriteSized(file, bytes);
        EventLogFileBudget budget;
        ASSERT_TRUE(budget.Configure(mLocation, c.budget, kSessionPrefix, "session_active"));
        budget.ProcessDeleteList();   // builds the list, as at start
        EXPECT_EQ(c.expectRoom, budget.MakeRoom(String(c.saving.c_str()), c.size));
        Names kept;
        for (const auto& [file, bytes] : c.files)
            if (Exists(file))
                kept.push_back(file);
        EXPECT_EQ(c.expectKept, kept);
        EXPECT_EQ(c.expectInUse, budget.GetBytesInUse());
    }
}

// A budget without a folder, or never configured, refuses every save.
TEST_F(EventLogFileBudgetTest, DisabledBudgetRefusesRoom) {
    EventLogFileBudget unconfigured;
    EXPECT_FALSE(unconfigured.MakeRoom("session_a.epage", 1));
    EXPECT_FALSE(unconfigured.Account("session_a.epage", 1));

    EventLogFileBudget noFolder;
    EXPECT_FALSE(noFolder.Configure(nullptr, 100, kSessionPrefix, "session_active"));
    EXPECT_FALSE(noFolder.MakeRoom("session_a.epage", 1));
    EXPECT_FALSE(noFolder.IsEnabled());
}

// The rescan lists every prefix's storages and pages sorted by name, and
// accounting a file again moves it to the end and counts only its latest
// size; the next room made deletes in that order.
TEST_F(EventLogFileBudgetTest, ListOrderFollowsNamesThenSaves) {
    WriteSized("session_2.estore", 5);
    WriteSized("session_1_Page3.epage", 7);
    WriteSized("upload_1.epage", 11);
    WriteSized("session_1.estore", 13);
    WriteSized("session_1.txt", 17);
    EventLogFileBudget budget;
    ASSERT_TRUE(budget.Configure(mLocation, 1000, Set<String>{"session", "upload"}, "none"));
    budget.ProcessDeleteList();
    EXPECT_EQ((Names{"session_1.estore", "session_1_Page3.epage", "session_2.estore", "upload_1.epage"}),
              Listed(budget));
    EXPECT_EQ(5 + 7 + 11 + 13, budget.GetBytesInUse());

    EXPECT_TRUE(budget.Account("session_1.estore", 40));
    EXPECT_TRUE(budget.Account("session_3.epage", 2));
    EXPECT_TRUE(budget.Account("session_1.estore", 20));
    EXPECT_EQ((Names{"session_1_Page3.epage", "session_2.estore", "upload_1.epage", "session_3.epage",
                     "session_1.estore"}),
              Listed(budget));
    EXPECT_EQ(7 + 5 + 11 + 2 + 20, budget.GetBytesInUse());

    // 45 in use; room for 960 of 1000 needs 5 more: the oldest, Page3, goes.
    WriteSized("session_3.epage", 2);
    EXPECT_TRUE(budget.MakeRoom("session_4.epage", 960));
    EXPECT_FALSE(Exists("session_1_Page3.epage"));
    EXPECT_TRUE(Exists("session_2.estore"));
    EXPECT_EQ(45 - 7, budget.GetBytesInUse());

    budget.Forget("session_2.estore");
    EXPECT_EQ(45 - 7 - 5, budget.GetBytesInUse());
}

// The delete list is saved at its first chance, then no sooner than 30
// seconds after the last save, however many frames ask; shutdown saves what
// is left whatever the time.
TEST_F(EventLogFileBudgetTest, DeleteListIsSavedThirtySecondsAfterTheLastSaveAndAtShutdown) {
    struct Step {
        double advance;
        const char* add;
        Names expectStored;
    };
    const Step steps[] = {
        {0, nullptr, {}},
        {0, "session_1.estore", {"session_1.estore"}},
        {10, "session_1_Page4.epage", {"session_1.estore"}},
        {19.9, nullptr, {"session_1.estore"}},
        {0.1, nullptr, {"session_1.estore", "session_1_Page4.epage"}},
        {100, nullptr, {"session_1.estore", "session_1_Page4.epage"}},
        {0, "session_2.estore", {"session_1.estore", "session_1_Page4.epage", "session_2.estore"}},
        {1, "session_3.estore", {"session_1.estore", "session_1_Page4.epage", "session_2.estore"}},
    };
    EventLogFileBudget::Initialize();
    ASSERT_TRUE(EventLogFileBudget::Exists());
    EventLogFileBudget& budget = *EventLogFileBudget::Get();
    ASSERT_TRUE(budget.Configure(mLocation, 1000, kSessionPrefix, "session_9"));
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        PassSeconds(step.advance);
        if (step.add)
            budget.AddToDeleteList(step.add);
        for (int frame = 0; frame < 3; ++frame)
            EventLogFileBudget::Update();
        EXPECT_EQ(step.expectStored, StoredDeleteList());
    }
    EventLogFileBudget::Shutdown();
    EXPECT_FALSE(EventLogFileBudget::Exists());
    EXPECT_EQ((Names{"session_1.estore", "session_1_Page4.epage", "session_2.estore", "session_3.estore"}),
              StoredDeleteList());
}

// At the next start the listed files are deleted, missing ones and names
// that would leave the folder ignored, and the list is emptied.
TEST_F(EventLogFileBudgetTest, ProcessingDeletesTheListedFilesAndEmptiesTheList) {
    WriteSized("session_1.estore", 10);
    WriteSized("session_1_Page2.epage", 10);
    WriteSized("session_5.estore", 10);
    std::filesystem::create_directory(PathOf("sub"));
    WriteSized("sub/session_6.epage", 10);
    {
        EventLogFileBudget earlier;
        ASSERT_TRUE(earlier.Configure(mLocation, 1000, kSessionPrefix, "session_5"));
        for (const char* name : {"session_1.estore", "session_1_Page2.epage", "session_gone.epage",
                                 "sub/session_6.epage", "../session_5.estore"})
            earlier.AddToDeleteList(name);
        earlier.SaveDeleteList(true);
    }
    EventLogFileBudget budget;
    ASSERT_TRUE(budget.Configure(mLocation, 1000, kSessionPrefix, "session_5"));
    budget.ProcessDeleteList();
    EXPECT_FALSE(Exists("session_1.estore"));
    EXPECT_FALSE(Exists("session_1_Page2.epage"));
    EXPECT_TRUE(Exists("session_5.estore"));
    EXPECT_TRUE(Exists("sub/session_6.epage"));
    EXPECT_EQ(Names{}, StoredDeleteList());
    EXPECT_EQ(Names{"session_5.estore"}, Listed(budget));
    EXPECT_EQ(10, budget.GetBytesInUse());
}

// An unreadable "elfdl.prop" is replaced by an empty one; a missing one is
// made.
TEST_F(EventLogFileBudgetTest, ConfigureReplacesAnUnreadableDeleteList) {
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        // As at a new start: nothing of the file is cached.
        DropUnreferencedRecords();
        std::filesystem::remove(PathOf(EventLogFileBudget::kDeleteListFile));
        ResourceDirectory::RefreshAll();
        if (damaged)
            WriteFile(EventLogFileBudget::kDeleteListFile, {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3});
        EventLogFileBudget budget;
        EXPECT_TRUE(budget.Configure(mLocation, 1000, kSessionPrefix, "session_5"));
        EXPECT_TRUE(budget.IsEnabled());
        EXPECT_EQ(Names{}, StoredDeleteList());
    }
}

// A save of the delete list whose rename fails leaves the stored list as it
// was, no temporary file beside it, and the names queued; the next save
// writes them.
TEST_F(EventLogFileBudgetTest, FailedDeleteListSaveKeepsTheOldFileAndTheNames) {
    const Ptr<FaultyLocation> faulty = new FaultyLocation(mLocation);
    EventLogFileBudget budget;
    ASSERT_TRUE(budget.Configure(Ptr<ResourceConcreteLocation>(faulty.Get()), 1000, kSessionPrefix, "session_5"));
    budget.AddToDeleteList("session_1.estore");
    budget.SaveDeleteList();
    ASSERT_EQ(Names{"session_1.estore"}, StoredDeleteList());

    faulty->mbFailRename = true;
    budget.AddToDeleteList("session_2.estore");
    budget.SaveDeleteList(true);
    EXPECT_EQ(Names{"session_1.estore"}, StoredDeleteList());
    EXPECT_EQ((Names{EventLogFileBudget::kDeleteListFile}), ListFolder(mFolder));
    EXPECT_EQ(1u, budget.GetDeleteList().size());

    faulty->mbFailRename = false;
    budget.SaveDeleteList(true);
    EXPECT_EQ((Names{"session_1.estore", "session_2.estore"}), StoredDeleteList());
    EXPECT_TRUE(budget.GetDeleteList().empty());
}

} // namespace
