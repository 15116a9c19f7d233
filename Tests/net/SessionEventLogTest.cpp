// The session event log: its storage file in the user folder named after
// the run, its page size, its first event, the keys it keeps, that it is
// set up once, and that it stays away without a user folder or storage.

#include "EventLogTestFolders.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/EngineSession.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/SessionEventLog.h"
#include "GameEngine/services/QBPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The session ID as decimal text, the form that ends the log names and file names below: with an
// ID of 42 the base name "session" gives the store "session_42" and the file "session_42.estore".
std::string SessionId() { return std::to_string(EngineSessionID()); }

// The stored events of a storage, as their key lists in storage order.
std::vector<std::vector<std::string>> StoredKeys(EventStorage& storage) {
    // An event without groups still adds an empty list, so the size of the result is the number of
    // stored events.
    std::vector<std::vector<std::string>> events;
    for (EventStorage::Iterator it = storage.Begin(); !it.IsEnd(); it.Next()) {
        std::vector<std::string> keys;
        // The groups of an event form a linked list that ends at a null mpNext.
        for (const EventValueGroup* group = it.GetEvent()->GetFirstGroup(); group; group = group->mpNext)
            keys.push_back(group->mKey.AsCrcText());
        events.push_back(keys);
    }
    return events;
}

// Turns a key's name into the CRC text that StoredKeys reads back from a group, so that expected
// and stored keys compare as equal strings.
std::string KeyText(const char* key) { return Symbol(key).AsCrcText(); }

// Denies user storage while the fixture's user folder is still there, so a test can tell the
// platform's answer apart from a missing folder.
class NoUserStoragePlatform final : public QBPlatform {
public:
    bool IsUserStorageAvailable() override { return false; }
};

// Runs each test over folders of its own. A derived fixture decides through WithUserFolder whether
// the user folder exists, and the helpers reach the session's store by name, as any other caller
// would.
class SessionEventLogTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // WithUserFolder is virtual and is called here, not in a constructor, so the override of a
        // derived fixture takes effect.
        mFolders.Start(WithUserFolder());
    }
    void TearDown() override {
        mFolders.Stop();
        // A test may have installed a platform of its own; without this reset the next test would
        // start with it.
        QBPlatform::SetPlatform(nullptr);
        ScriptFixture::TearDown();
    }
    virtual bool WithUserFolder() const { return true; }

    // Looks the store up anew on each call. The result is null when no store was made under the
    // session's name, which the tests without storage rely on.
    static Ptr<EventLog_Store> SessionStore() {
        return EventLogStoreMap::Find(String(("session_" + SessionId()).c_str()));
    }

    // Logs one event with the same value under each key, since the tests compare keys and not
    // values. No store is named: whether the event is kept is up to the key sets of the stores
    // that exist.
    static void LogEvent(const std::vector<const char*>& keys) {
        EventLogger::BeginEvent(__FILE__, __LINE__);
        for (const char* key : keys)
            EventLogger::AddIntValue(Symbol(key), int64_t(7), 10, 2);
        EventLogger::EndEvent();
    }

    EventLogTestFolders mFolders;
};

TEST_F(SessionEventLogTest, MakesTheRunsStorageWithTimeOnBootFirst) {
    EXPECT_EQ("session_" + SessionId(), SessionEventLog::MakeSessionName("session").ToStdString());
    SessionEventLog::Initialize();

    EXPECT_TRUE(mFolders.UserFileExists("session_" + SessionId() + ".estore"));
    const Ptr<EventLog_Store> store = SessionStore();
    ASSERT_TRUE(store);
    // The raw pointer is used while store stays in scope and holds on to the storage.
    EventStorage* const storage = store->GetStorage().Get();
    ASSERT_TRUE(storage);
    EXPECT_EQ(5120, storage->mEventStoragePageSize);
    EXPECT_EQ("session_" + SessionId() + ".estore", storage->mName.ToStdString());

    // The iterator starts at the oldest event, so this also shows that nothing was logged ahead of
    // the boot event.
    EventStorage::Iterator first = storage->Begin();
    ASSERT_FALSE(first.IsEnd());
    const EventValueGroup* const boot = first.GetEvent()->FindGroup(Symbol("Time On Boot"));
    ASSERT_TRUE(boot);
    ASSERT_EQ(1, boot->GetValueCount());
    EXPECT_EQ(EventValue::eType_Int64, boot->GetFirstValue()->mType);
    // The value under "Time On Boot" is the session ID itself, the same number that ends the file
    // name.
    EXPECT_EQ(int64_t(EngineSessionID()), boot->GetFirstValue()->GetInt64());

    // The budget runs for the session's files and the log is offered for upload.
    EXPECT_TRUE(EventLogFileBudget::Get()->IsEnabled());
    EXPECT_EQ(EventLogFileBudget::kSessionBudgetBytes, EventLogFileBudget::Get()->GetBudgetBytes());
    EventLogUploader* const uploader = EventLogUploader::Get();
    EXPECT_TRUE(uploader->mbEnabled);
    // The uploader knows the log by its base name, without the session ID that the store and the
    // file carry.
    EXPECT_EQ(1u, uploader->mRegisteredLogs.count(String("session")));
}

// Only events carrying one of the session's keys are kept, and of those
// only the session's keys.
TEST_F(SessionEventLogTest, KeepsOnlyTheSessionKeys) {
    SessionEventLog::Initialize();
    const Ptr<EventLog_Store> store = SessionStore();
    ASSERT_TRUE(store);
    struct Case {
        std::vector<const char*> logged;
        std::vector<std::string> kept;   // empty: not stored
    };
    // "Loading Handle" and "Http URL" logged together store one event with "Http URL" alone, while
    // "Loading Handle" by itself stores nothing. In the "Achievement" case both keys belong to the
    // session, so both stay.
    const Case cases[] = {
        {{"Loading Handle"}, {}},
        {{"Scene Open"}, {KeyText("Scene Open")}},
        {{"Loading Handle", "Http URL"}, {KeyText("Http URL")}},
        {{"Achievement", "Time"}, {KeyText("Time"), KeyText("Achievement")}},
        {{"Chapter"}, {}},
    };
    for (const Case& c : cases) {
        // The store keeps growing from case to case and already holds the boot event, so each case
        // is measured against the state just before it.
        const auto before = StoredKeys(*store->GetStorage().Get());
        LogEvent(c.logged);
        auto after = StoredKeys(*store->GetStorage().Get());
        if (c.kept.empty()) {
            EXPECT_EQ(before.size(), after.size()) << c.logged[0];
            continue;
        }
        // This must stop the test on failure: only when exactly one event was added is the last
        // one in the list the event just logged.
        ASSERT_EQ(before.size() + 1, after.size()) << c.logged[0];
        std::vector<std::string> kept = after.back();
        // Both lists are sorted because the order of the groups within a stored event is not part
        // of what is checked.
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, kept) << c.logged[0];
    }
}

TEST_F(SessionEventLogTest, ASecondInitializeChangesNothing) {
    SessionEventLog::Initialize();
    const Ptr<EventLog_Store> store = SessionStore();
    ASSERT_TRUE(store);
    // Counted after the first set-up, so the boot event is included and a second one would show as
    // a difference.
    const size_t events = StoredKeys(*store->GetStorage().Get()).size();
    const size_t stores = EventLogStoreMap::GetStores()->size();

    SessionEventLog::Initialize();
    // Compares addresses: the same store object must still be registered, not a new one under the
    // same name.
    EXPECT_EQ(store.Get(), SessionStore().Get());
    EXPECT_EQ(stores, EventLogStoreMap::GetStores()->size());
    EXPECT_EQ(events, StoredKeys(*store->GetStorage().Get()).size());

    // A script making the same log again finds it: still one boot event.
    EXPECT_TRUE(SessionEventLog::CreateLog("session", SessionEventLog::SessionKeys()));
    EXPECT_EQ(events, StoredKeys(*store->GetStorage().Get()).size());
}

// Further session-named logs: their own file, their own keys.
TEST_F(SessionEventLogTest, ScriptLogsGetTheirOwnFileAndKeys) {
    const std::set<Symbol> keys{Symbol("Chapter")};
    // The set with "Chapter" as its single key is passed for both key arguments.
    ASSERT_TRUE(SessionEventLog::CreateLog("story", keys, keys));
    EXPECT_TRUE(mFolders.UserFileExists("story_" + SessionId() + ".estore"));
    const Ptr<EventLog_Store> store = EventLogStoreMap::Find(String(("story_" + SessionId()).c_str()));
    ASSERT_TRUE(store);
    // The first event passes because of "Chapter" and loses "Scene Open"; the second carries none
    // of this log's keys and is dropped. With the boot event that makes two.
    LogEvent({"Chapter", "Scene Open"});
    LogEvent({"Scene Open"});
    const auto events = StoredKeys(*store->GetStorage().Get());
    ASSERT_EQ(2u, events.size());
    // The boot event is stored although "Time On Boot" is not among the keys given to CreateLog.
    EXPECT_EQ(std::vector<std::string>{KeyText("Time On Boot")}, events[0]);
    EXPECT_EQ(std::vector<std::string>{KeyText("Chapter")}, events[1]);
}

// A script's log made before the session's set-up configured the budget
// still saves its pages: a budget that is not configured would refuse them.
TEST_F(SessionEventLogTest, ALogMadeBeforeTheBudgetIsConfiguredSavesItsPages) {
    const std::set<Symbol> keys{Symbol("Chapter")};
    ASSERT_TRUE(SessionEventLog::CreateLog("story", keys, keys));
    const Ptr<EventLog_Store> store = EventLogStoreMap::Find(String(("story_" + SessionId()).c_str()));
    ASSERT_TRUE(store);
    LogEvent({"Chapter"});
    EventStorage* const storage = store->GetStorage().Get();
    ASSERT_TRUE(storage);
    // Forces the open page out now, so that the budget is asked while Initialize has not yet run.
    storage->FlushPage();
    // Has to hold before mPages[0] is read below.
    ASSERT_EQ(1, storage->mPages.GetSize());
    EXPECT_FALSE(storage->mPages[0].mhPage.IsEmpty()) << "the flushed page was dropped";
    // The boot event and the "Chapter" event can still be read once their page has been flushed.
    EXPECT_EQ(2u, StoredKeys(*storage).size());
}

TEST_F(SessionEventLogTest, NoLogWithoutUserStorage) {
    // Has to come before Initialize, which asks the platform. The user folder exists in this
    // fixture, so the platform's answer is the one thing that keeps the log away.
    QBPlatform::SetPlatform(new NoUserStoragePlatform());
    SessionEventLog::Initialize();
    EXPECT_FALSE(SessionStore());
    EXPECT_FALSE(EventLogFileBudget::Get()->IsEnabled());
    EXPECT_FALSE(mFolders.UserFileExists("session_" + SessionId() + ".estore"));
}

// The same fixture and helpers with no user folder, while the platform is left as it is.
class SessionEventLogWithoutUserFolder : public SessionEventLogTest {
protected:
    bool WithUserFolder() const override { return false; }
};

TEST_F(SessionEventLogWithoutUserFolder, NoLogAndNoBudget) {
    SessionEventLog::Initialize();
    EXPECT_FALSE(SessionStore());
    EXPECT_FALSE(EventLogFileBudget::Get()->IsEnabled());
    // CreateLog refuses by itself as well, so a script cannot make a log where the session's own
    // set-up made none.
    EXPECT_FALSE(SessionEventLog::CreateLog("story", SessionEventLog::SessionKeys()));
    EXPECT_TRUE(EventLogStoreMap::GetStores()->empty());
}

}  // namespace
