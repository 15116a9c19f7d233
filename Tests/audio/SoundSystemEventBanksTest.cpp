// The event banks owners ask for, reconciled once per update into the
// messages the audio side gets on the system queue, and the banks the bank
// maps load for every scene.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using SideImplementation = SoundSystem::Implementation;

// Requests to load or unload event banks collect in per-owner tables, and a flush turns them into
// the smallest set of messages that brings the loaded banks in line. The tests call that flush
// directly and take the messages off the system queue themselves, so they see what would be sent
// without the audio side acting on it. Bank maps feed the same tables: a scan asks for their banks
// under a global owner, and the next flush sends them. The last test goes through the full update
// instead, where the flush comes before the scan.
const Symbol kBankScene("harbour.scene");
const Symbol kGlobalOwner(SideImplementation::kGlobalBankOwner);

struct EventBankMessage {
    bool mbLoad;
    Symbol mBank;
    Symbol mLocation;
    Symbol mOwner;
    bool operator==(const EventBankMessage&) const = default;
    // All four fields take part, so messages that sort as equal are equal, which the search for
    // duplicates further down needs. Unloads sort before loads, as false is less than true.
    bool operator<(const EventBankMessage& other) const {
        return std::tie(mbLoad, mOwner, mBank, mLocation) <
               std::tie(other.mbLoad, other.mOwner, other.mBank, other.mLocation);
    }
};

class SoundSystemEventBanks : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        AudioStandIn::ResetMemory();
        // One byte is enough, because the tests look at the messages and need just a location that
        // holds each name. A name left out here, such as absent.bank, counts as held nowhere.
        for (const char* bank : {"sea.bank", "gulls.bank", "tide.bank", "bell.bank", "Master Bank.bank",
                                 "Master Bank.strings.bank"})
            WriteFile(bank, {0x01});
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        AudioStandIn::ResetMemory();
        // The maps the scans read.
        HandleTest::DropUnreferencedRecords();
        HandleFixture::TearDown();
    }
    SoundSystem& Sound() { return *SoundSystem::Get(); }
    SideImplementation& Side() { return Sound().GetImplementation(); }
    Symbol Location() const { return mLocation->GetName(); }

    void WriteMap(const char* name, const std::vector<const char*>& banks, bool bLoadAll) {
        SoundEventBankMap map;
        // The banks are listed without their extension: "tide" in a map leads to a request for
        // "tide.bank".
        DCArray<String>& listed = map.mBankMap[String("any")];
        for (const char* bank : banks)
            listed.PushBack(String(bank));
        map.mbLoadAllBanksGlobally = bLoadAll;
        WriteFile(name, MetaStreamTest::WriteObject(map));
        // A map read before is read again.
        HandleTest::DropUnreferencedRecords();
    }
    void RemoveMap(const char* name) {
        std::remove(PathOf(name).c_str());
        // The directory listing is refreshed so that the next scan no longer finds the name, and
        // the record already read is dropped as well.
        ResourceDirectory::RefreshAll();
        HandleTest::DropUnreferencedRecords();
    }

    // One flush; the bank messages it published, in a fixed order.
    std::vector<EventBankMessage> Flush() {
        AudioThreadContext& context = Sound().GetAudioThreadContext();
        // The flush is called on its own, without Update, so no other step of a frame runs and
        // nothing but this call takes messages off the queue.
        Side().FlushEventBankRequests(context);
        std::vector<AudioMessage> messages;
        context.GetImmediateQueue().TakeAll(messages);
        std::vector<EventBankMessage> banks;
        for (const AudioMessage& message : messages) {
            const bool bLoad = message.mType == SoundKeys::kLoadEventBank;
            if (!bLoad && message.mType != SoundKeys::kUnloadEventBank)
                continue;
            AudioThreadMessages::EventBankPayload payload;
            EXPECT_TRUE(message.ReadPayload(payload));
            banks.push_back({bLoad, payload.mKey, payload.mKey2, payload.mBankName});
        }
        // The order of messages within one flush is not part of what is tested, so both sides of a
        // comparison are sorted.
        std::sort(banks.begin(), banks.end());
        return banks;
    }
    // An owner without an entry gives an empty set, so the steps can expect {} whether the owner
    // was removed or was never there.
    std::set<Symbol> Loaded(Symbol owner) {
        const auto found = Side().GetLoadedEventBanks().find(owner);
        return found == Side().GetLoadedEventBanks().end() ? std::set<Symbol>() : found->second;
    }
    // What a scene does when its bank list is set.
    void SetSceneList(const std::vector<const char*>& banks) {
        // Everything the scene holds is first marked for unloading and the listed banks are then
        // asked for again. A bank in both the old and the new list cancels out, so setting the
        // same list sends nothing.
        Sound().UnloadAllEventBanks(kBankScene);
        for (const char* bank : banks)
            Sound().LoadEventBank(Symbol(bank), kBankScene);
    }
};

std::set<Symbol> BankSetOf(std::initializer_list<const char*> names) {
    std::set<Symbol> banks;
    for (const char* name : names)
        banks.insert(Symbol(name));
    return banks;
}

// Each step runs on the tables the steps before it left.
TEST_F(SoundSystemEventBanks, RequestsOfAFrameBecomeTheDifferenceToWhatIsLoaded) {
    const Symbol loc = Location();
    const auto load = [&](const char* bank, Symbol owner, Symbol where) {
        return EventBankMessage{true, Symbol(bank), where, owner};
    };
    const auto unload = [&](const char* bank, Symbol owner, Symbol where) {
        return EventBankMessage{false, bank ? Symbol(bank) : Symbol(), where, owner};
    };
    const struct Step {
        const char* mpWhat;
        std::function<void()> mAct;
        std::vector<EventBankMessage> mMessages;
        Symbol mOwner;
        std::set<Symbol> mLoaded;
    } steps[] = {
        {"a scene lists two banks", [&] { SetSceneList({"sea.bank", "gulls.bank"}); },
         {load("sea.bank", kBankScene, loc), load("gulls.bank", kBankScene, loc)}, kBankScene, BankSetOf({"sea.bank", "gulls.bank"})},
        {"the same list set again posts nothing", [&] { SetSceneList({"gulls.bank", "sea.bank"}); }, {}, kBankScene,
         BankSetOf({"sea.bank", "gulls.bank"})},
        {"a load then an unload of one bank cancel",
         [&] {
             // The bank was not loaded before, so once the unload withdraws the pending load there
             // is no difference left to send.
             Sound().LoadEventBank(Symbol("tide.bank"), kBankScene);
             Sound().UnloadEventBank(Symbol("tide.bank"), kBankScene);
         },
         {}, kBankScene, BankSetOf({"sea.bank", "gulls.bank"})},
        {"a bank no location holds is recorded without a message",
         [&] { Sound().LoadEventBank(Symbol("absent.bank"), kBankScene); }, {}, kBankScene,
         BankSetOf({"sea.bank", "gulls.bank", "absent.bank"})},
        {"its unload goes out without a location", [&] { Sound().UnloadEventBank(Symbol("absent.bank"), kBankScene); },
         {unload("absent.bank", kBankScene, Symbol())}, kBankScene, BankSetOf({"sea.bank", "gulls.bank"})},
        {"one bank of two unloads by name", [&] { Sound().UnloadEventBank(Symbol("sea.bank"), kBankScene); },
         {unload("sea.bank", kBankScene, loc)}, kBankScene, BankSetOf({"gulls.bank"})},
        {"another owner loads the same bank", [&] { Sound().LoadEventBank(Symbol("gulls.bank"), Symbol("Script")); },
         {load("gulls.bank", Symbol("Script"), loc)}, Symbol("Script"), BankSetOf({"gulls.bank"})},
        {"unloading exactly the loaded set posts one message for the owner",
         [&] {
             // The scene holds gulls.bank at this point. The flush inside the step makes bell.bank
             // count as loaded too, so the request that follows covers the whole set and goes out
             // as one message with an empty bank name. Script keeps its own hold on gulls.bank.
             Sound().LoadEventBank(Symbol("bell.bank"), kBankScene);
             Flush();
             Sound().UnloadAllEventBanks(kBankScene);
         },
         {unload(nullptr, kBankScene, Symbol())}, kBankScene, {}},
        {"an owner that holds nothing lets go of nothing", [&] { Sound().UnloadAllEventBanks(Symbol("nobody")); }, {},
         Symbol("nobody"), {}},
        {"a load-all map loads its banks globally, never a master bank; other names are no maps",
         [&] {
             // The master banks do exist in the location, so their absence from the messages shows
             // that the scan leaves them out by name and not because they could not be found.
             WriteMap("global.soundeventbankmap", {"tide", "Master Bank", "Master Bank.strings"}, true);
             // The extension is not at the end of this name, so the file is not taken for a map;
             // if it were, sea.bank would be loaded globally as well.
             WriteMap("old.soundeventbankmap.bak", {"sea"}, true);
             // Asking for a rescan only leaves a request. UpdateEventBankMaps carries it out and
             // fills the request tables, and the flush in the loop below sends the result.
             Sound().RescanEventBankMaps();
             Side().UpdateEventBankMaps();
         },
         {load("tide.bank", kGlobalOwner, loc)}, kGlobalOwner, BankSetOf({"tide.bank"})},
        {"a map without load-all adds nothing",
         [&] {
             WriteMap("local.soundeventbankmap", {"bell", "sea"}, false);
             Sound().RescanEventBankMaps();
             Side().UpdateEventBankMaps();
         },
         {}, kGlobalOwner, BankSetOf({"tide.bank"})},
        {"a second load-all map adds its own",
         [&] {
             // Both maps name tide, which is already loaded for the global owner, so just
             // bell.bank is new.
             WriteMap("more.soundeventbankmap", {"bell", "tide"}, true);
             Sound().RescanEventBankMaps();
             Side().UpdateEventBankMaps();
         },
         {load("bell.bank", kGlobalOwner, loc)}, kGlobalOwner, BankSetOf({"tide.bank", "bell.bank"})},
        {"a map that loses load-all has the banks only it named unloaded at the next scan",
         [&] {
             // The local map still lists bell, but without load-all it does not hold the bank.
             // Tide stays because the global map names it too.
             WriteMap("more.soundeventbankmap", {"bell", "tide"}, false);
             Sound().RescanEventBankMaps();
             Side().UpdateEventBankMaps();
         },
         {unload("bell.bank", kGlobalOwner, loc)}, kGlobalOwner, BankSetOf({"tide.bank"})},
        {"without a rescan asked for nothing is read",
         [&] {
             // The file now asks for bell.bank again, yet without a request the update does not
             // look at it and the tables stay as they were.
             WriteMap("more.soundeventbankmap", {"bell"}, true);
             Side().UpdateEventBankMaps();
         },
         {}, kGlobalOwner, BankSetOf({"tide.bank"})},
        {"no map at all unloads every global bank",
         [&] {
             // Tide.bank is the last global bank, so letting go of it empties the owner's set and
             // the single message without a bank name is used again.
             for (const char* map : {"global.soundeventbankmap", "local.soundeventbankmap", "more.soundeventbankmap"})
                 RemoveMap(map);
             Sound().RescanEventBankMaps();
             Side().UpdateEventBankMaps();
         },
         {unload(nullptr, kGlobalOwner, Symbol())}, kGlobalOwner, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpWhat);
        step.mAct();
        std::vector<EventBankMessage> expected = step.mMessages;
        std::sort(expected.begin(), expected.end());
        // Flush is called before the tables are looked at, as it is what moves the requests into
        // the loaded table and settles the banks.
        EXPECT_EQ(Flush(), expected);
        EXPECT_EQ(Loaded(step.mOwner), step.mLoaded);
        // No request may be left over, or it would be sent with the next step and be blamed on
        // that step.
        EXPECT_TRUE(Side().GetEventBanksToLoad().empty());
        EXPECT_TRUE(Side().GetEventBanksToUnload().empty());
        EXPECT_TRUE(Side().AreEventBanksSettled());
    }
    EXPECT_TRUE(Side().GetEventBankMapNames().empty());
}

// The system queue holds 25 bank messages: the rest wait for the next
// flush, and a bank counts as loaded (or let go of) only once its message
// went out.
TEST_F(SoundSystemEventBanks, MessagesThatDoNotFitWaitForTheNextFlush) {
    constexpr int kBanks = 27;
    constexpr size_t kRoom = 25;
    std::vector<std::string> names;
    for (int i = 0; i < kBanks; ++i) {
        names.push_back("many" + std::to_string(i) + ".bank");
        WriteFile(names.back(), {0x01});
    }
    // The rows ask for 26 messages each, one more than fits. The second row loads 27 banks but
    // unloads 26, since unloading the full set would shrink to a single message and never fill the
    // queue.
    const struct {
        const char* mpWhat;
        int mLoadFirst;  // banks loaded and flushed beforehand
        int mLoads;      // then asked for
        int mUnloads;    // of those loaded beforehand, from the first
    } cases[] = {
        {"26 loads", 0, 26, 0},
        {"26 of 27 unloads", 27, 0, 26},
        {"loads and unloads together", 14, 13, 13},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mpWhat);
        // Each row uses its own owner, so its loaded set starts out empty.
        const Symbol owner(row.mpWhat);
        for (int i = 0; i < row.mLoadFirst; ++i)
            Sound().LoadEventBank(Symbol(names[size_t(i)].c_str()), owner);
        // The 27 banks of the second row do not fit one flush: 25 go first and 2 follow, so the
        // flush is repeated until no load is waiting.
        while (!Side().GetEventBanksToLoad().empty())
            Flush();
        for (int i = 0; i < row.mUnloads; ++i)
            Sound().UnloadEventBank(Symbol(names[size_t(i)].c_str()), owner);
        // The loads begin after the banks loaded beforehand. In the third row the banks 14 to 26
        // are asked for while 0 to 12 are let go, so no request cancels another.
        for (int i = 0; i < row.mLoads; ++i)
            Sound().LoadEventBank(Symbol(names[size_t(row.mLoadFirst + i)].c_str()), owner);
        const size_t total = size_t(row.mLoads + row.mUnloads);
        // Requests do not touch the loaded table until they are flushed, so this is still the
        // number from the preparation.
        const size_t before = Loaded(owner).size();

        const std::vector<EventBankMessage> first = Flush();
        ASSERT_EQ(first.size(), kRoom);
        size_t loads = size_t(std::count_if(first.begin(), first.end(), [](const EventBankMessage& m) { return m.mbLoad; }));
        // The messages that were not loads are unloads, kRoom - loads of them. In the second row
        // that gives 27 + 0 - 25, so 2 banks still count as loaded although one of them has an
        // unload waiting.
        EXPECT_EQ(Loaded(owner).size(), before + loads - (kRoom - loads)) << "only what went out counts";
        // Only waiting loads matter here. The first row has sent 25 of 26 and is unsettled, while
        // the second has an unload left over and is settled.
        EXPECT_EQ(Side().AreEventBanksSettled(), loads == size_t(row.mLoads)) << "unsent loads keep it unsettled";

        const std::vector<EventBankMessage> second = Flush();
        EXPECT_EQ(second.size(), total - kRoom);
        std::vector<EventBankMessage> all = first;
        all.insert(all.end(), second.begin(), second.end());
        // std::unique finds just neighbouring duplicates, so the messages of both flushes are
        // sorted together first.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "nothing goes out twice";
        EXPECT_EQ(Loaded(owner).size(), size_t(row.mLoadFirst + row.mLoads - row.mUnloads));
        EXPECT_TRUE(Side().AreEventBanksSettled());
        // A third flush with nothing to send shows that the messages that were held back are not
        // kept after they go out.
        EXPECT_TRUE(Flush().empty());
        // Letting go of everything takes one message whatever the number of banks, so a single
        // flush clears the owner before the next row.
        Sound().UnloadAllEventBanks(owner);
        Flush();
    }
}

TEST_F(SoundSystemEventBanks, SettlesOnlyWithTheStudioBanksLoadedAndAfterTheFlush) {
    // The flag is set by hand to give a known starting point, so that the unload and the load
    // below can be told apart by their effect on it.
    Side().SetEventBanksSettled(true);
    Sound().UnloadEventBank(Symbol("sea.bank"), kBankScene);
    EXPECT_TRUE(Side().AreEventBanksSettled()) << "an unload alone leaves it";
    Sound().LoadEventBank(Symbol("sea.bank"), kBankScene);
    EXPECT_FALSE(Side().AreEventBanksSettled());
    // The system's own answer also depends on the studio banks: without them it reports settled at
    // once, even with a load waiting, so a caller does not wait for banks that will not come.
    EXPECT_EQ(Sound().AreEventBanksSettled(), !Side().AreStudioBanksLoaded());
    EXPECT_FALSE(Sound().LoadEventBank(Symbol(), kBankScene)) << "an empty name asks nothing";
    EXPECT_FALSE(Sound().UnloadEventBank(Symbol(), kBankScene));
    Flush();
    EXPECT_TRUE(Side().AreEventBanksSettled());
    EXPECT_TRUE(Sound().AreEventBanksSettled());
}

// A rescan asked for before the sound system exists is taken by its first
// update, which also flushes what the scan asked for.
TEST_F(SoundSystemEventBanks, ARescanAskedForBeforeStartRunsAtTheFirstUpdate) {
    // SetUp has already started a system, so it is shut down to reach the state before a start.
    SoundSystem::Shutdown();
    WriteMap("global.soundeventbankmap", {"tide"}, true);
    // The function is static and keeps the request outside the system, so it can be called while
    // there is none, and the next one to start picks it up.
    SoundSystem::RescanEventBankMaps();
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    EXPECT_TRUE(Side().IsEventBankMapScanRequested());
    Sound().Update();
    EXPECT_FALSE(Side().IsEventBankMapScanRequested());
    // The names of the maps are kept with their extension, unlike the bank names listed inside
    // them.
    EXPECT_EQ(Side().GetEventBankMapNames(), BankSetOf({"global.soundeventbankmap"}));
    // The scan runs after this update's flush: the next one sends it.
    EXPECT_EQ(Side().GetEventBanksToLoad().count(kGlobalOwner), 1u);
    // This flush finds the load the scan left behind and moves tide.bank from the requests to the
    // loaded table.
    Sound().Update();
    EXPECT_EQ(Loaded(kGlobalOwner), BankSetOf({"tide.bank"}));
    EXPECT_TRUE(Side().GetEventBanksToLoad().empty());
}

} // namespace
