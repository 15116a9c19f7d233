// The sound system's registry of dialog banks by owner, the master banks
// loaded again from a new location, the sound cache's check of where its
// sounds are, the output format, the start's flags, and the content
// layer's preloads reaching the audio side.

#include "SoundTestSupport.h"
#include "SoundTone.h"
#include "StandInCallLog.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;
using Bytes = std::vector<uint8_t>;

size_t CallCount(const char* call) { return AudioStandIn::CallsOf(call).size(); }

// A stored wave map from its byte layout: the map in a block, its count,
// then per wave its name, its length and its file name in a block.
Bytes StoredWaveMap(const std::vector<std::pair<const char*, float>>& waves) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter map;
    map.I32(int32_t(waves.size()));
    // For {"7.wav", 2.5} this writes the symbol, the float 2.5 and then a block holding the string
    // "7.wav" again, as the file name is the same text as the wave name.
    for (const auto& [name, length] : waves)
        symbols.Write(map, name).F32(length).Block(MetaStreamTest::ByteWriter().Str(name).bytes);
    MetaStreamTest::ByteWriter body;
    body.Block(map.bytes);
    return symbols.File(body.bytes);
}

class SoundSystemDialogBanks : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        WriteFile("keeper.bank", SoundTest::StandInBankBytes("Extra.bank"));
        // The wave map is found by the bank's name with another extension, so keeper.bank has one
        // and nomap.bank, written below, has none.
        WriteFile("keeper.bankwavemap", StoredWaveMap({{"7.wav", 2.5f}, {"8.wav", 1.25f}}));
        WriteFile("nomap.bank", SoundTest::StandInBankBytes("Extra.bank"));
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        // This setting is static and outlives the system; left on, it would make the next test
        // start with an audio thread.
        SoundSystem::SetRunsAudioThread(false);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        // The fixture's reference to the second location is dropped before the base class takes
        // the resources down, and the folder itself is removed last.
        mpSecond = nullptr;
        PlaybackController::DestroyUnreferenced();
        HandleFixture::TearDown();
        mSecondFolder.Remove();
    }
    SoundSystem& Start() {
        // An EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. Initialize also succeeds when the middleware fails to start, so tests that need
        // sound check IsAudioAvailable themselves.
        EXPECT_TRUE(SoundSystem::Initialize(nullptr));
        return *SoundSystem::Get();
    }
    Symbol Location() const { return mLocation->GetName(); }
    // A second folder that the resources look in before the first one.
    void AddSecondLocation(const std::vector<std::pair<std::string, Bytes>>& files) {
        const std::string folder = mSecondFolder.Create("second");
        mSecondPath = folder;
        // The stream closes at the end of each pass, so the files are complete before RefreshAll
        // lists them. Folder and name are joined as they are, so the folder path has to end in a
        // separator.
        for (const auto& [name, bytes] : files) {
            std::ofstream out(folder + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ResourceConcreteLocation_Directory::Create(mpSecond, Symbol("<Second>/"), String(folder.c_str()), false);
        ASSERT_TRUE(mpSecond);
        GetMasterLocation()->AddChild(Symbol("second"), 20, mpSecond.Get());
        // Without the refresh the directories would not yet show the files just written.
        ResourceDirectory::RefreshAll();
    }

    TempFolder mSecondFolder;
    std::string mSecondPath;
    Ptr<ResourceConcreteLocation> mpSecond;
};

struct BankMessage {
    bool mbLoad;
    Symbol mBank;
    Symbol mLocation;
    bool operator==(const BankMessage&) const = default;
};

// The dialog bank messages the frame queue holds, taken off it.
std::vector<BankMessage> TakeBankMessages(SoundSystem& sound) {
    // What is written to the frame queue can be taken only after Publish. Taking everything also
    // empties the queue, so a second call returns just what was sent in between.
    AudioCommandQueue& queue = sound.GetAudioThreadContext().GetFrameQueue();
    std::vector<AudioMessage> messages;
    EXPECT_TRUE(queue.Publish());
    queue.TakeAll(messages);
    std::vector<BankMessage> banks;
    for (const AudioMessage& message : messages) {
        const bool bLoad = message.mType == SoundKeys::kLoadDialogSoundBank;
        // Other messages, such as the filler of FillFrameQueue, are passed over and lost, as they
        // have already been taken off the queue.
        if (!bLoad && message.mType != SoundKeys::kUnloadDialogSoundBank)
            continue;
        AudioThreadMessages::DialogBankPayload payload;
        EXPECT_TRUE(message.ReadPayload(payload));
        banks.push_back({bLoad, payload.mKey, payload.mKey2});
    }
    return banks;
}

// Fills the frame queue's write buffer to the last byte.
void FillFrameQueue(SoundSystem& sound) {
    AudioCommandQueue& queue = sound.GetAudioThreadContext().GetFrameQueue();
    const std::vector<uint8_t> filler(512, 0);
    // The sizes go down so that each fills the gap the larger one could not: once 512 bytes no
    // longer fit, 64 and then 8 are tried. Messages without a payload take what is left after
    // that, until not even a bare one fits.
    for (const uint32_t size : {512u, 64u, 8u})
        while (queue.Append(Symbol("Filler"), filler.data(), size)) {
        }
    while (queue.Append(Symbol("Filler"))) {
    }
}

// Null stands both for an owner that is not in the registry and for one that lacks this bank. The
// pointer is borrowed from the registry and is meant for comparing addresses, so it must not be
// used once the owners have let the bank go.
const SoundBankWaveMap* MapOf(SoundSystem& sound, const char* owner, const char* bank) {
    const SoundEventHelpers::DialogWaveMaps& maps = sound.GetDialogWaveMaps();
    const auto banks = maps.find(Symbol(owner));
    if (banks == maps.end())
        return nullptr;
    const auto found = banks->second.find(Symbol(bank));
    return found == banks->second.end() ? nullptr : found->second.get();
}

// Owners share a bank's wave map; the audio side hears of the bank once
// per owner that loads it and lets go of it when the last owner does.
TEST_F(SoundSystemDialogBanks, OwnersShareWaveMapsAndTheLastOneLetsTheBankGo) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(sound.IsAudioAvailable());
    const Symbol keeper("keeper.bank");
    struct Step {
        const char* what;
        bool load;
        const char* owner;
        const char* bank;
        bool answer;
        std::vector<BankMessage> messages;
        // Whether each owner holds a map of the keeper bank afterwards.
        bool heldByA;
        bool heldByB;
    };
    // Both messages name the location that holds the bank, so the unload reaches the same cached
    // bank that the load made.
    const BankMessage load{true, keeper, Location()};
    const BankMessage unload{false, keeper, Location()};
    const Step steps[] = {
        {"first load", true, "A", "keeper.bank", true, {load}, true, false},
        {"again for the same owner", true, "A", "keeper.bank", true, {}, true, false},
        {"a second owner", true, "B", "keeper.bank", true, {load}, true, true},
        {"the first owner lets go", false, "A", "keeper.bank", true, {}, false, true},
        {"it lets go again", false, "A", "keeper.bank", false, {}, false, true},
        {"the last owner lets go", false, "B", "keeper.bank", true, {unload}, false, false},
        {"a bank no location holds", true, "A", "absent.bank", false, {}, false, false},
        {"a bank without a wave map", true, "A", "nomap.bank", false, {}, false, false},
    };
    const SoundBankWaveMap* firstMap = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The flag is set again before each step, so the check below shows what this step did and
        // not what an earlier load left behind.
        sound.GetImplementation().SetEventBanksSettled(true);
        const bool answer = step.load ? sound.LoadDialogSoundBank(Symbol(step.owner), Symbol(step.bank))
                                      : sound.UnloadDialogSoundBank(Symbol(step.owner), Symbol(step.bank));
        EXPECT_EQ(answer, step.answer);
        // Taking the messages here also leaves the queue empty for the next step, so a message is
        // counted for the step that sent it.
        EXPECT_EQ(TakeBankMessages(sound), step.messages);
        // Only a load that sends a message clears the flag. The repeated load for A sends none and
        // leaves it set, as do the refused loads and the final unload, which does send one.
        EXPECT_EQ(sound.GetImplementation().AreEventBanksSettled(), step.messages.empty() || !step.load)
            << "a load sent unsettles the banks";
        const SoundBankWaveMap* const a = MapOf(sound, "A", "keeper.bank");
        const SoundBankWaveMap* const b = MapOf(sound, "B", "keeper.bank");
        EXPECT_EQ(a != nullptr, step.heldByA);
        EXPECT_EQ(b != nullptr, step.heldByB);
        // The first step stores the map A was given. Later steps compare addresses, since a map
        // read again from the file would have equal contents but would not be shared.
        if (!firstMap)
            firstMap = a;
        if (a && b)
            EXPECT_EQ(a, b) << "the second owner shares the first one's map";
        if (a)
            EXPECT_EQ(a, firstMap) << "a second load for the owner keeps its map";
        // Dialog banks are entered in the table of loaded event banks too, and B's whole entry
        // goes when its last bank does.
        EXPECT_EQ(sound.GetImplementation().GetLoadedEventBanks().count(Symbol("B")), step.heldByB ? 1u : 0u);
    }
    EXPECT_TRUE(sound.GetDialogWaveMaps().empty()) << "owners without banks leave the registry";
}

TEST_F(SoundSystemDialogBanks, TheLoadedWaveMapGivesLineLengths) {
    SoundSystem& sound = Start();
    // A length of zero is the answer for an unknown wave, whether no bank is loaded, as here, or
    // the loaded map lacks the wave, as with 9 below.
    EXPECT_EQ(sound.GetDialogWaveLength(7u), 0.0f);
    ASSERT_TRUE(sound.LoadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    // The number 7 finds the wave stored as "7.wav", so a line's number and its file name lead to
    // the same entry.
    EXPECT_FLOAT_EQ(sound.GetDialogWaveLength(7u), 2.5f);
    EXPECT_FLOAT_EQ(sound.GetDialogWaveLength(Symbol("8.wav")), 1.25f);
    EXPECT_EQ(sound.GetDialogWaveLength(9u), 0.0f);
    ASSERT_TRUE(sound.UnloadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    EXPECT_EQ(sound.GetDialogWaveLength(7u), 0.0f);
}

// A message that finds the frame queue full is sent with a later frame,
// and what follows it for the bank waits behind it.
TEST_F(SoundSystemDialogBanks, AMessageBehindAFullQueueGoesWithTheNextFrame) {
    SoundSystem& sound = Start();
    FillFrameQueue(sound);
    const Symbol keeper("keeper.bank");
    // The load succeeds although its message has no room: the wave map is registered at once and
    // the message is held back.
    EXPECT_TRUE(sound.LoadDialogSoundBank(Symbol("A"), keeper));
    // The unload must not overtake the load it follows. If it did, the audio side would receive
    // the load last and keep a bank that no owner holds.
    EXPECT_TRUE(sound.UnloadDialogSoundBank(Symbol("A"), keeper));
    EXPECT_TRUE(TakeBankMessages(sound).empty()) << "the full frame carries neither";
    // The take above emptied the queue, so both messages now fit and go out in the order they were
    // asked for.
    sound.SendUnsentDialogBanks();
    const std::vector<BankMessage> expected = {{true, keeper, Location()}, {false, keeper, Location()}};
    EXPECT_EQ(TakeBankMessages(sound), expected);
    sound.SendUnsentDialogBanks();
    EXPECT_TRUE(TakeBankMessages(sound).empty()) << "sent once";
}

// The update sends what was held back, and the audio side holds the bank
// for dialog from the frame after.
TEST_F(SoundSystemDialogBanks, TheUpdateDeliversAHeldBackLoad) {
    SoundSystem& sound = Start();
    FillFrameQueue(sound);
    ASSERT_TRUE(sound.LoadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    SoundResourceCache& cache = sound.GetAudioThreadContext().GetSoundCache();
    // The queue is still full of filler when the load is asked for, so after this first update the
    // bank cannot be in the cache yet. The two updates that follow give the held-back message time
    // to be sent and handled.
    sound.Update();
    EXPECT_FALSE(cache.IsBankLoaded(Symbol("keeper.bank"), Location()));
    sound.Update();
    sound.Update();
    EXPECT_TRUE(cache.IsBankLoaded(Symbol("keeper.bank"), Location()));
}

// Over the audio thread the wave map changes inside the parked window and
// the bank reaches the thread's cache.
TEST_F(SoundSystemDialogBanks, ThreadedDialogBankReachesTheAudioThread) {
    // The mode is read when the system starts, so it is set before Start.
    SoundSystem::SetRunsAudioThread(true);
    SoundSystem& sound = Start();
    ASSERT_TRUE(sound.HasAudioThread());
    ASSERT_TRUE(sound.LoadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    SoundResourceCache& cache = sound.GetAudioThreadContext().GetSoundCache();
    bool bLoaded = false;
    // The number of frames is bounded so that a bank that never arrives fails the test and does
    // not hang it. The sleep gives the audio thread time to work between updates.
    for (int frame = 0; frame < 200 && !bLoaded; ++frame) {
        sound.Update();
        Thread::Sleep(1);
        // The cache belongs to the audio thread, so it is read while that thread is parked. The
        // lambda has run by the time Synchronize returns, which is why it can write to a local by
        // reference.
        ASSERT_TRUE(sound.Synchronize([&] { bLoaded = cache.IsBankLoaded(Symbol("keeper.bank"), Location()); }));
    }
    EXPECT_TRUE(bLoaded);
    ASSERT_TRUE(sound.UnloadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    // The loop starts with bLoaded true from the wait above and ends once the thread's cache has
    // dropped the bank.
    for (int frame = 0; frame < 200 && bLoaded; ++frame) {
        sound.Update();
        Thread::Sleep(1);
        ASSERT_TRUE(sound.Synchronize([&] { bLoaded = cache.IsBankLoaded(Symbol("keeper.bank"), Location()); }));
    }
    EXPECT_FALSE(bLoaded);
    EXPECT_TRUE(HasFileSystemLock()) << "made by the thread";
    SoundSystem::Shutdown();
    EXPECT_FALSE(HasFileSystemLock()) << "deleted at the thread's end";
}

// The work that parks the thread: the output format asked once, the
// master banks loaded again, the cache's check after a change.
TEST_F(SoundSystemDialogBanks, ThreadedParkedWorkAnswersOnTheMainThread) {
    // The master banks have to be in place before the start, as IsStudioBankSystemOn is asserted
    // right after it.
    WriteFile("Master Bank.bank", SoundTest::StandInBankBytes("Master Bank.bank"));
    WriteFile("Master Bank.strings.bank", SoundTest::StandInBankBytes("Master Bank.strings.bank"));
    WriteFile("gulls.wav", SoundTest::Tone(0.2f));
    SoundSystem::SetRunsAudioThread(true);
    SoundSystem& sound = Start();
    ASSERT_TRUE(sound.HasAudioThread());
    ASSERT_TRUE(sound.IsStudioBankSystemOn());
    // Calls made during the start are cleared away, so the count below covers just the three
    // questions that follow.
    AudioStandIn::ClearCallLog();
    EXPECT_GT(sound.GetOutputSampleRate(), 0);
    EXPECT_EQ(sound.GetOutputRawSpeakerCount(), 0);
    EXPECT_GT(sound.GetOutputSampleRate(), 0);
    // Three questions lead to one middleware call: the first answer is kept, and it serves the
    // sample rate and the speaker count alike.
    EXPECT_EQ(CallCount("System::getSoftwareFormat"), 1u);

    AddSecondLocation({{"Master Bank.bank", SoundTest::StandInBankBytes("Master Bank.bank")},
                       {"Master Bank.strings.bank", SoundTest::StandInBankBytes("Master Bank.strings.bank")}});
    ASSERT_TRUE(sound.ReloadMasterBanks());
    Symbol location;
    ASSERT_TRUE(sound.Synchronize([&] { location = sound.GetAudioThreadContext().mMasterBankLocation; }));
    EXPECT_EQ(location, mpSecond->GetName());

    SoundResourceCache& cache = sound.GetAudioThreadContext().GetSoundCache();
    const SoundCacheKey key{Symbol("gulls.wav"), Location(), false};
    // The load is requested with the thread parked as well, since it changes the cache the thread
    // works on.
    ASSERT_TRUE(sound.Synchronize([&] { cache.RequestLoad(key, SoundResourceCache::Form::Sample); }));
    bool bReady = false;
    for (int frame = 0; frame < 200 && !bReady; ++frame) {
        sound.Update();
        Thread::Sleep(1);
        ASSERT_TRUE(sound.Synchronize([&] { bReady = cache.GetSound(key) != nullptr; }));
    }
    ASSERT_TRUE(bReady);
    // This first refresh runs with nothing moved and must leave the sound alone. It makes the
    // second one meaningful, as a refresh that emptied the cache would fail here.
    sound.RequestSoundCacheRefresh();
    sound.Update();
    bool bGone = false;
    ASSERT_TRUE(sound.Synchronize([&] { bGone = cache.GetSound(key) == nullptr; }));
    EXPECT_FALSE(bGone) << "the sound is where it was";

    const Bytes tone = SoundTest::Tone(0.2f);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the directories are read again.
    std::ofstream(mSecondPath + "gulls.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size()));
    ResourceDirectory::RefreshAll();
    sound.RequestSoundCacheRefresh();
    sound.Update();
    // The key still names the first location. Its entry is dropped because the name now resolves
    // to the second one, although the old file is still there.
    ASSERT_TRUE(sound.Synchronize([&] { bGone = cache.GetSound(key) == nullptr; }));
    EXPECT_TRUE(bGone) << "the second location holds it now";
}

TEST_F(SoundSystemDialogBanks, DialogBanksDoNothingWhileSoundIsUnavailable) {
    // The failure has to be injected before Start, because the middleware is created there.
    AudioStandIn::InjectResult("Studio::System::create", FMOD_ERR_MEMORY);
    SoundSystem& sound = Start();
    ASSERT_FALSE(sound.IsAudioAvailable());
    // A refused load must leave no trace: neither the wave map registry nor the table of loaded
    // banks may gain an owner, or the unload below would find something to let go of.
    EXPECT_FALSE(sound.LoadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    EXPECT_TRUE(sound.GetDialogWaveMaps().empty());
    EXPECT_TRUE(sound.GetImplementation().GetLoadedEventBanks().empty());
    EXPECT_FALSE(sound.UnloadDialogSoundBank(Symbol("A"), Symbol("keeper.bank")));
    EXPECT_FALSE(sound.ReloadMasterBanks());
    EXPECT_EQ(sound.GetOutputSampleRate(), 0);
}

// The master banks come from the location that holds them now: both are
// unloaded, loaded from there, and the tables are built again from them.
TEST_F(SoundSystemDialogBanks, MasterBanksReloadFromTheirNewLocation) {
    WriteFile("Master Bank.bank", SoundTest::StandInBankBytes("Master Bank.bank"));
    WriteFile("Master Bank.strings.bank", SoundTest::StandInBankBytes("Master Bank.strings.bank"));
    SoundSystem& sound = Start();
    AudioThreadContext& context = sound.GetAudioThreadContext();
    // The starting location is checked first, so that the change seen after the reload is known to
    // come from the reload.
    ASSERT_EQ(context.mMasterBankLocation, Location());
    AddSecondLocation({{"Master Bank.bank", SoundTest::StandInBankBytes("Master Bank.bank")},
                       {"Master Bank.strings.bank", SoundTest::StandInBankBytes("Master Bank.strings.bank")}});
    AudioStandIn::ClearCallLog();
    ASSERT_TRUE(sound.ReloadMasterBanks());
    const Symbol second = mpSecond->GetName();
    const std::vector<std::string> log = AudioStandIn::CallLog();
    std::vector<std::string> order;
    // The log's order is kept because the outer loop walks the log. Searching from position 0
    // accepts an entry only if it starts with the call's name, and none of the three names begins
    // another, so an entry is added at most once.
    for (const std::string& entry : log)
        for (const char* call : {"Studio::Bank::unload", "Studio::System::loadBankFile", "Studio::System::flushCommands"})
            if (entry.rfind(call, 0) == 0)
                order.push_back(call);
    // Both old banks are unloaded before either new one is loaded, and the flush comes last, after
    // both loads.
    const std::vector<std::string> expected = {"Studio::Bank::unload", "Studio::Bank::unload",
                                               "Studio::System::loadBankFile", "Studio::System::loadBankFile",
                                               "Studio::System::flushCommands"};
    EXPECT_EQ(order, expected);
    // The path is checked as well as the order, since a reload from the first location would log
    // the same sequence of calls.
    EXPECT_TRUE(SoundTest::Logged("Studio::System::loadBankFile",
                                  std::string(FormatSoundFileName(second, Symbol("Master Bank.bank")).c_str())));
    EXPECT_EQ(context.mMasterBankLocation, second);
    EXPECT_EQ(context.mStringsBankLocation, second);
    EXPECT_FALSE(context.FindKeyByPath(Symbol("/SFX")).IsEmpty()) << "the tables come from the new banks";
}

// After the resources change, the update's refresh drops a cached sound
// that another location now holds; the next load opens it there.
TEST_F(SoundSystemDialogBanks, CacheRefreshMovesASoundToItsNewLocation) {
    WriteFile("gulls.wav", SoundTest::Tone(0.2f));
    SoundSystem& sound = Start();
    SoundResourceCache& cache = sound.GetAudioThreadContext().GetSoundCache();
    // The location is part of the key, so the same file name in two locations makes two separate
    // cache entries.
    const SoundCacheKey first{Symbol("gulls.wav"), Location(), false};
    cache.RequestLoad(first, SoundResourceCache::Form::Sample);
    // A load takes several updates to finish; the limit of 20 turns a load that never does into a
    // failure at the assertion below.
    for (int frame = 0; frame < 20 && !cache.GetSound(first); ++frame)
        sound.Update();
    ASSERT_NE(cache.GetSound(first), nullptr);

    sound.Update();
    EXPECT_NE(cache.GetSound(first), nullptr) << "no refresh without a request";
    AddSecondLocation({{"gulls.wav", SoundTest::Tone(0.2f)}});
    sound.RequestSoundCacheRefresh();
    sound.Update();
    EXPECT_EQ(cache.GetSound(first), nullptr);
    EXPECT_FALSE(sound.GetImplementation().IsSoundCacheRefreshRequested()) << "the update clears the request";

    // The refresh drops the old entry and does not load the new one. The sound has to be requested
    // again under a key that names its new location.
    const SoundCacheKey moved{Symbol("gulls.wav"), mpSecond->GetName(), false};
    cache.RequestLoad(moved, SoundResourceCache::Form::Sample);
    for (int frame = 0; frame < 20 && !cache.GetSound(moved); ++frame)
        sound.Update();
    EXPECT_NE(cache.GetSound(moved), nullptr);
    EXPECT_TRUE(SoundTest::Logged("System::createSound", SoundTest::MiddlewareName("<Second>/", "gulls.wav")));
}

// The format is asked once and kept; a middleware that could not answer
// is asked again on the next call.
TEST_F(SoundSystemDialogBanks, TheOutputFormatIsAskedOnce) {
    struct Case {
        const char* what;
        int failures;
        std::vector<int32_t> rates;  // per call, sample rate then speakers alternately asked
        size_t calls;
    };
    // In the second row, call 0 asks for the rate and gets 0 from the injected failure. The
    // speaker count of the same pass asks again, succeeds and keeps the answer, so calls 1 and 2
    // read the stored rate and the total is two.
    const Case cases[] = {
        {"answered", 0, {48000, 48000, 48000}, 1},
        {"first answer fails", 1, {0, 48000, 48000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundSystem& sound = Start();
        int rate = 0;
        // The real rate is read straight from the middleware, before the log is cleared and the
        // failure injected, so this call neither counts nor uses up the failure.
        sound.GetAudioThreadContext().mpLowLevelSystem->getSoftwareFormat(&rate, nullptr, nullptr);
        AudioStandIn::ClearCallLog();
        if (c.failures)
            AudioStandIn::InjectResult("System::getSoftwareFormat", FMOD_ERR_INJECTED, c.failures);
        for (size_t call = 0; call < c.rates.size(); ++call) {
            // The numbers in the table only tell a known rate from a failed one: anything other
            // than zero stands for the rate read above.
            const int32_t expected = c.rates[call] ? rate : 0;
            EXPECT_EQ(sound.GetOutputSampleRate(), expected) << call;
            EXPECT_EQ(sound.GetOutputRawSpeakerCount(), 0) << call;
        }
        EXPECT_EQ(CallCount("System::getSoftwareFormat"), c.calls);
        // The kept format goes with the system, so each row needs a fresh start to be asked again.
        SoundSystem::Shutdown();
    }
}

TEST_F(SoundSystemDialogBanks, TheStartsThreeBytesBecomeTheFlags) {
    struct Case {
        uint8_t bytes[3];
        bool unavailable, busDescription, studioBanks;
    };
    const Case cases[] = {
        {{0, 0, 0}, false, false, false},
        {{1, 0, 0}, true, false, false},
        {{0, 1, 0}, false, true, false},
        {{0, 0, 1}, false, false, true},
        {{0, 1, 1}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bytes[0]) << int(c.bytes[1]) << int(c.bytes[2]));
        // The object is used by itself, without a running sound system, so its flags can come from
        // nothing but the reply handed to it.
        Implementation side;
        EXPECT_FALSE(side.IsInitComplete());
        AudioMessage message{Symbol("InitComplete"), std::span<const uint8_t>(c.bytes, 3)};
        ASSERT_TRUE(side.HandleReply(message));
        // The start counts as complete even when the first byte reports that sound is unavailable,
        // so completion alone does not mean that sound can be played.
        EXPECT_TRUE(side.IsInitComplete());
        EXPECT_EQ(side.IsSoundUnavailable(), c.unavailable);
        EXPECT_EQ(side.IsBusDescriptionInUse(), c.busDescription);
        EXPECT_EQ(side.AreStudioBanksLoaded(), c.studioBanks);
    }
}

// The content layer's preloads reach the sound cache's queues, with the
// wanted time as priority and the due time (or none) as expiry; its wait
// and its notices of changed resources reach the sound system, and all of
// it is harmless without one.
TEST_F(SoundSystemDialogBanks, TheContentLayersPreloadsReachTheCache) {
    // The service is installed before any sound system exists, so the calls below first run with
    // nothing behind them and must simply return.
    InstallAudioServices();
    ContentSoundService* const service = Service<ContentSoundService>::Get();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetSoundDataType(), GetMetaClassDescription<SoundData>());
    EXPECT_EQ(service->GetSoundEventType(), GetMetaClassDescription<SoundEventData>());
    // Nothing to reach yet.
    service->QueueSoundDataForPreload(Location(), Symbol("gulls.wav"), 0, 1.0f, -1.0f, 3);
    service->WaitForQueuedCommands();
    service->NoteResourceChange();
    service->NoteResourceRemoval();

    WriteFile("gulls.wav", SoundTest::Tone(0.2f));
    SoundSystem& sound = Start();
    SoundResourceCache& cache = sound.GetAudioThreadContext().GetSoundCache();
    // With the clock held at zero, the expiry of 30 cannot pass while the frames below run, and
    // the entry is still there to be looked at.
    cache.SetClock([] { return 0.0f; });
    service->QueueSoundDataForPreload(Location(), Symbol("gulls.wav"), 7, 0.5f, 30.0f, 3);
    const SoundCacheKey key{Symbol("gulls.wav"), Location(), false};
    for (int frame = 0; frame < 20 && !cache.GetSound(key); ++frame)
        sound.Update();
    ASSERT_NE(cache.GetSound(key), nullptr);
    const std::optional<SoundResourceCache::Tracking> tracking = cache.GetTracking(key);
    ASSERT_TRUE(tracking);
    // From the preload call, 0.5 arrives as the priority, 30 as the time to keep the sound until,
    // and the final 3 as the generation.
    EXPECT_FLOAT_EQ(tracking->mPriority, 0.5f);
    EXPECT_FLOAT_EQ(tracking->mKeepUntil, 30.0f);
    EXPECT_EQ(tracking->mGeneration, 3);

    // The notice only sets a request flag; the check of the cache itself waits for the next
    // update, which also clears the flag.
    service->NoteResourceChange();
    EXPECT_TRUE(sound.GetImplementation().IsSoundCacheRefreshRequested());
    sound.Update();
    EXPECT_FALSE(sound.GetImplementation().IsSoundCacheRefreshRequested());
    EXPECT_NE(cache.GetSound(key), nullptr) << "the sound did not move";
    RemoveAudioServices();
}

} // namespace
