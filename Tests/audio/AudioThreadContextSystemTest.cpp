// The audio context's middleware: its start and what a failed start leaves,
// the sound system's start over it, the master banks and the GUID tables
// filled from them, a temporary shutdown and restart of the whole, and the
// bus-volume overrides over the low-level buses.

#include "SoundTestSupport.h"
#include "SoundFileLocation.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using SoundSystemInternal::AudioThread::LowLevelBus;

// Counts add up from the last ClearCallLog, so a test that expects an exact number must know where
// the log was last cleared.
size_t CallCount(const char* call) {
    return AudioStandIn::CallsOf(call).size();
}

class AudioContextSystem : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        AudioStandIn::ClearCallLog();
    }
    void TearDown() override {
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }
};

// A failing create or initialise leaves no system, gives back the pool and
// the file callbacks' state, and runs no later step; the device, file and
// format steps may fail without harm.
TEST_F(AudioContextSystem, AFailedStartLeavesNothingAndLaterStepsMayFail) {
    // One row for each start step that is made to fail, with the result CreateSystem must then
    // give.
    struct Case {
        const char* injected;
        bool started;
        const char* notCalled;  // a later step a failure skips; null when none
    };
    const Case cases[] = {
        {"Studio::System::create", false, "Studio::System::getLowLevelSystem"},
        {"Studio::System::getLowLevelSystem", false, "System::setFileSystem"},
        {"Studio::System::initialize", false, nullptr},
        {"System::setFileSystem", true, nullptr},
        {"System::setCallback", true, nullptr},
        {"System::getSoftwareFormat", true, nullptr},
        {"System::setSoftwareFormat", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injected);
        AudioStandIn::ClearCallLog();
        // Taken before the context exists, so that both later heap checks measure against a heap
        // without the pool.
        const uint64_t heapBefore = EngineHeap::GetBytesInUse();
        {
            // The inner scope destroys the context before the second heap check, which therefore
            // covers the rows that started as well as those that failed.
            AudioThreadContext context;
            AudioStandIn::InjectResult(c.injected, FMOD_ERR_MEMORY);
            EXPECT_EQ(context.CreateSystem(), c.started);
            EXPECT_EQ(context.mpStudioSystem != nullptr, c.started);
            EXPECT_EQ(context.mpLowLevelSystem != nullptr, c.started);
            if (c.notCalled)
                EXPECT_EQ(CallCount(c.notCalled), 0u);
            // Half the pool's size is the limit because small allocations may remain, while a pool
            // still held would add its full size and go over it.
            if (!c.started)
                EXPECT_LT(EngineHeap::GetBytesInUse(), heapBefore + kFmodPoolSize / 2)
                    << "the pool went back to the engine heap";
        }
        EXPECT_LT(EngineHeap::GetBytesInUse(), heapBefore + kFmodPoolSize / 2);
        // Without this the injected result and the memory state of one row could carry over into
        // the next.
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }
}

TEST_F(AudioContextSystem, StartsStudioInStereoWithTheDeviceCallbackAndRightHanded3D) {
    AudioThreadContext context;
    ASSERT_TRUE(context.CreateSystem());
    const std::vector<std::string> pool = AudioStandIn::CallsOf("FMOD_Memory_Initialize");
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_NE(pool[0].find("83886080"), std::string::npos) << pool[0];
    EXPECT_EQ(AudioStandIn::GivenPool().second, size_t(83886080));
    const std::vector<std::string> created = AudioStandIn::CallsOf("Studio::System::create");
    ASSERT_EQ(created.size(), 1u);
    // The log holds the number in decimal, so the text looked for is 67334.
    EXPECT_NE(created[0].find(std::to_string(0x10706)), std::string::npos) << created[0];
    const std::vector<std::string> callback = AudioStandIn::CallsOf("System::setCallback");
    ASSERT_EQ(callback.size(), 1u);
    // The leading space ties the match to the start of an argument, so a 7 inside a longer number
    // does not count.
    EXPECT_NE(callback[0].find(" 7"), std::string::npos) << callback[0];
    const std::vector<std::string> format = AudioStandIn::CallsOf("System::setSoftwareFormat");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_NE(format[0].find(" 3 "), std::string::npos) << format[0];
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::System::initialize"),
              (std::vector<std::string>{"Studio::System::initialize 128 0 4"}));
    EXPECT_TRUE(context.CreateSystem()) << "a running system is kept";
    // The count is still 1 after two CreateSystem calls: the second returned true without creating
    // anything.
    EXPECT_EQ(CallCount("Studio::System::create"), 1u);

    // Device changes select driver 0 while one exists.
    AudioStandIn::ClearCallLog();
    // Losing the device must select a driver once. The count is then set to 0, and the following
    // list change must leave the total at 1, since there is no driver to select.
    AudioStandIn::LoseDevice(context.mpLowLevelSystem);
    EXPECT_EQ(CallCount("System::setDriver"), 1u);
    AudioStandIn::SetDriverCount(context.mpLowLevelSystem, 0);
    AudioStandIn::ChangeDeviceList(context.mpLowLevelSystem);
    EXPECT_EQ(CallCount("System::setDriver"), 1u);

    context.ReleaseSystem();
    EXPECT_EQ(context.mpStudioSystem, nullptr);
    EXPECT_EQ(CallCount("Studio::System::release"), 1u);
}

// The sound system's start over a failing middleware: sound is unavailable,
// nothing of the middleware is left, and a second Initialize makes nothing.
TEST_F(AudioContextSystem, TheSoundSystemStaysSilentAfterAFailedStart) {
    // Covers a failure at the first step and one after the system and its pool already exist, as
    // the two leave different things to undo.
    for (const char* injected : {"Studio::System::create", "Studio::System::initialize"}) {
        SCOPED_TRACE(injected);
        // The check for exactly one create call below holds per pass, so the log must start empty
        // each time.
        AudioStandIn::ClearCallLog();
        const uint64_t heapBefore = EngineHeap::GetBytesInUse();
        AudioStandIn::InjectResult(injected, FMOD_ERR_MEMORY);
        // Initialize reports success even though the middleware failed; the failure shows only in
        // IsSoundUnavailable and in the null studio system.
        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        SoundSystem* const sound = SoundSystem::Get();
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->GetImplementation().IsSoundUnavailable());
        EXPECT_EQ(sound->GetAudioThreadContext().mpStudioSystem, nullptr);
        EXPECT_TRUE(sound->GetBusRecords().empty());
        EXPECT_LT(EngineHeap::GetBytesInUse(), heapBefore + kFmodPoolSize / 2) << "the pool is freed at once";

        ASSERT_TRUE(SoundSystem::Initialize(nullptr));
        EXPECT_EQ(SoundSystem::Get(), sound) << "a second Initialize makes nothing";
        // A create call that fails is logged too, so 1 means that the second Initialize did not
        // try again.
        EXPECT_EQ(CallCount("Studio::System::create"), 1u);
        sound->Update();  // ticks without a middleware
        // The sound system must go before the next pass, because Initialize keeps an existing one
        // and would never reach the next injected failure.
        SoundSystem::Shutdown();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }

    // The same start with nothing injected, which shows that the earlier failures left no lasting
    // state behind.
    AudioStandIn::ClearCallLog();
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    EXPECT_FALSE(SoundSystem::Get()->GetImplementation().IsSoundUnavailable());
    EXPECT_NE(SoundSystem::Get()->GetAudioThreadContext().mpStudioSystem, nullptr);
    EXPECT_EQ(SoundSystem::Get()->GetBusRecords().size(), 5u) << "the default low-level buses";
    SoundSystem::Shutdown();
    EXPECT_EQ(CallCount("Studio::System::release"), 1u);
}

// The location is registered under this CRC and the tests build their Symbol from it with FromCrc,
// so both sides name the same place.
constexpr uint64_t kBankLocation = 0xba4c;

// Adds a running context and a file location that can serve the master bank with or without its
// strings bank.
class AudioContextBanks : public AudioContextSystem {
protected:
    void SetUp() override {
        // The base clears old injections first; one left over could make CreateSystem fail here. A
        // failed assertion in SetUp keeps the test body from running.
        AudioContextSystem::SetUp();
        ASSERT_TRUE(mContext.CreateSystem());
    }
    void TearDown() override {
        mContext.StopAndReleaseSystem();
        mpLocation = nullptr;
        AudioContextSystem::TearDown();
    }
    // Files are keyed by the CRC of their name. Leaving out the strings bank makes the second of
    // the two loads fail, and calling this again replaces the location.
    void HoldBanks(bool withStrings) {
        std::map<uint64_t, std::vector<uint8_t>> files = {
            {Symbol("Master Bank.bank").GetCRC(), SoundTest::StandInBankBytes("Master Bank.bank")}};
        if (withStrings)
            files[Symbol("Master Bank.strings.bank").GetCRC()] = SoundTest::StandInBankBytes("Master Bank.strings.bank");
        mpLocation = new SoundTest::SoundFileLocation(kBankLocation, files);
    }

    AudioThreadContext mContext;
    Ptr<SoundTest::SoundFileLocation> mpLocation;
};

TEST_F(AudioContextBanks, MasterBanksLoadBothOrNeither) {
    const Symbol location = Symbol::FromCrc(kBankLocation);
    HoldBanks(false);
    EXPECT_FALSE(mContext.LoadMasterBanks(Symbol(), location));
    EXPECT_FALSE(mContext.LoadMasterBanks(location, Symbol()));
    EXPECT_EQ(CallCount("Studio::System::loadBankFile"), 0u) << "empty keys load nothing";

    EXPECT_FALSE(mContext.LoadMasterBanks(location, location)) << "no strings bank";
    // Both loads were tried: the master bank succeeded, the strings bank did not, and the single
    // unload takes the master bank back.
    EXPECT_EQ(CallCount("Studio::System::loadBankFile"), 2u);
    EXPECT_EQ(CallCount("Studio::Bank::unload"), 1u) << "the master bank goes again";
    EXPECT_EQ(mContext.mpMasterBanks[0], nullptr);
    EXPECT_TRUE(mContext.mMasterBankLocation.IsEmpty());

    // The same context is used again, so this also shows that a failed load does not block a later
    // one.
    HoldBanks(true);
    ASSERT_TRUE(mContext.LoadMasterBanks(location, location));
    EXPECT_NE(mContext.mpMasterBanks[0], nullptr);
    EXPECT_NE(mContext.mpMasterBanks[1], nullptr);
    EXPECT_EQ(mContext.mMasterBankLocation, location);
    // The last logged load must be the strings bank, which fixes the order: master bank first,
    // strings second.
    EXPECT_NE(AudioStandIn::CallsOf("Studio::System::loadBankFile").back().find(
                  std::string(FormatSoundFileName(location, Symbol("Master Bank.strings.bank")).c_str())),
              std::string::npos);
}

TEST_F(AudioContextBanks, TheRegistriesComeFromTheLoadedBanks) {
    HoldBanks(true);
    const Symbol location = Symbol::FromCrc(kBankLocation);
    ASSERT_TRUE(mContext.LoadMasterBanks(location, location));
    // Added before the build so that the lookup of the same GUID further down can show that old
    // entries are cleared, not merged.
    mContext.GetGuidTables().Add(FMOD_GUID{}, "event:/Stale");
    AudioStandIn::ClearCallLog();
    mContext.BuildGuidRegistry();
    EXPECT_EQ(CallCount("Studio::System::flushCommands"), 1u);
    const Symbol chime("{5eed000a-100a-2000-0a01-020304050607}");
    const std::optional<FMOD_GUID> guid = mContext.FindEventGuid(chime);
    ASSERT_TRUE(guid);
    // Data1 is the first group of the GUID text, 5eed000a, so the key and the binary GUID are
    // shown to agree.
    EXPECT_EQ(guid->Data1, 0x5eed000au);
    EXPECT_EQ(std::string(mContext.LookupPath(*guid).c_str()), "event:/Sfx/Chime");
    // LookupPath returns the path with its event: prefix, while the reverse lookup wants it
    // without, so a caller cannot feed one straight into the other.
    EXPECT_EQ(mContext.FindKeyByPath(Symbol("/Sfx/Chime")), chime);
    EXPECT_TRUE(mContext.FindKeyByPath(Symbol("event:/Sfx/Chime")).IsEmpty()) << "paths are kept without prefix";
    EXPECT_FALSE(mContext.FindEventGuid(AudioGuidTables::GuidKey(FMOD_GUID{}))) << "the tables start empty";
    // Events and buses are looked up separately: a key found as one kind must give nothing for the
    // other, checked in both directions.
    EXPECT_FALSE(mContext.FindBusGuid(chime)) << "an event is no bus";
    const Symbol sfx = mContext.FindKeyByPath(Symbol("/SFX"));
    ASSERT_FALSE(sfx.IsEmpty());
    EXPECT_TRUE(mContext.FindBusGuid(sfx));
    EXPECT_FALSE(mContext.FindEventGuid(sfx)) << "a bus is no event";
}

// ShutdownTemporarily lets the whole middleware go; the restart makes it
// again with the kept master banks and tables, and a failed restart keeps
// everything down until a later one succeeds.
TEST_F(AudioContextBanks, ATemporaryShutdownReleasesTheMiddlewareAndTheRestartRemakesIt) {
    HoldBanks(true);
    const Symbol location = Symbol::FromCrc(kBankLocation);
    ASSERT_TRUE(mContext.LoadMasterBanks(location, location));
    mContext.mbStudioMode = true;
    mContext.BuildGuidRegistry();
    SoundSystemInternal::AudioThread::CreateBuses(mContext);
    // Kept for the comparison after the restart. The check that it is above 0 stops that
    // comparison from passing on two empty lists.
    const size_t buses = mContext.mBuses.size();
    ASSERT_GT(buses, 0u);

    AudioStandIn::ClearCallLog();
    mContext.ShutdownTemporarily();
    EXPECT_TRUE(mContext.mbShutDownTemporarily);
    EXPECT_EQ(mContext.mpStudioSystem, nullptr);
    EXPECT_EQ(mContext.mpMasterBanks[0], nullptr);
    // The master bank and the strings bank are unloaded one by one before the count of system
    // releases is checked.
    EXPECT_EQ(CallCount("Studio::Bank::unload"), 2u);
    EXPECT_EQ(CallCount("Studio::System::release"), 1u);
    mContext.ShutdownTemporarily();
    EXPECT_EQ(CallCount("Studio::System::release"), 1u) << "a second shutdown does nothing";

    // No ClearInjections comes before the next restart, so the test relies on this failure being
    // used up by a single initialise call.
    AudioStandIn::InjectResult("Studio::System::initialize", FMOD_ERR_MEMORY);
    EXPECT_FALSE(mContext.RestartFromTemporaryShutdown());
    // The flag must stay set after a failed restart, since the next attempt has to find the
    // context still shut down.
    EXPECT_TRUE(mContext.mbShutDownTemporarily);
    EXPECT_EQ(mContext.mpStudioSystem, nullptr);

    ASSERT_TRUE(mContext.RestartFromTemporaryShutdown());
    EXPECT_FALSE(mContext.mbShutDownTemporarily);
    ASSERT_NE(mContext.mpStudioSystem, nullptr);
    EXPECT_NE(mContext.mpMasterBanks[1], nullptr);
    // BuildGuidRegistry is not called again by the test, so the event must be found through what
    // the context kept or restored itself.
    EXPECT_TRUE(mContext.FindEventGuid(Symbol("{5eed000a-100a-2000-0a01-020304050607}")));
    EXPECT_EQ(mContext.mBuses.size(), buses);
    EXPECT_NE(mContext.GetBusSlot(0), nullptr);
}

// ---- Bus-volume overrides -------------------------------------------------

// What numpy makes of the weighted levels: the smaller product wins.
std::vector<double> NumpyLevels() {
    const std::string command = std::string("'") + DEBIAN_PYTHON +
                                "' -c 'import numpy as np; a = np.array([-6.0, -20.0]) * np.array([1.0, 0.5]);"
                                " print(a.min(), a[0], 0.0)'";
    FILE* pipe = popen(command.c_str(), "r");
    // 99 lies far from every level the test expects, so a missing interpreter or unreadable output
    // fails the comparisons instead of passing unnoticed.
    std::vector<double> values(3, 99.0);
    if (!pipe)
        return values;
    if (std::fscanf(pipe, "%lf %lf %lf", &values[0], &values[1], &values[2]) != 3)
        values.assign(3, 99.0);
    pclose(pipe);
    return values;
}

// Describes a level for a single bus. The weight is not part of it but is given to AddBusOverride.
Ptr<SnapshotRecord> Definition(Symbol bus, float level, float fadeTime) {
    Ptr<SnapshotRecord> record(new SnapshotRecord);
    record->mBusVolumes[bus] = level;
    record->mfFadeTime = fadeTime;
    return record;
}

TEST_F(AudioContextSystem, TheQuietestWeightedOverrideWinsAndRemovalsFadeBack) {
    const std::vector<double> expected = NumpyLevels();
    AudioThreadContext context;
    ASSERT_TRUE(context.CreateSystem());
    SoundSystemInternal::AudioThread::CreateBuses(context);
    const Symbol music("music");
    // The fade and the snapshot id are read through the low-level type; the cast gives null for a
    // missing bus or one of another kind.
    auto* const bus = dynamic_cast<LowLevelBus*>(context.FindBus(music));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(context.AddBusOverride(nullptr, 1.0f), -1);

    const int32_t first = context.AddBusOverride(Definition(music, -6.0f, 2.0f), 1.0f);
    const int32_t second = context.AddBusOverride(Definition(music, -20.0f, 0.25f), 0.5f);
    // An override for a bus that does not exist must neither disturb the music bus nor be dropped;
    // it is the one entry counted after the steps.
    context.AddBusOverride(Definition(Symbol("no such bus"), -40.0f, 1.0f), 1.0f);
    struct Step {
        const char* what;
        int32_t remove;   // -1: none
        double target;
        float duration;
        int32_t applied;
    };
    // The rows build on each other and must run in this order, each starting from the level where
    // the one before it ended.
    const Step steps[] = {
        {"both", -1, expected[0], 0.25f, second},          // the added winner's fade time
        {"the second removed", second, expected[1], 0.25f, first},  // the removed one's
        {"both removed", first, expected[2], 2.0f, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.remove >= 0)
            context.RemoveBusOverride(step.remove);
        // Adding and removing only change the mixer's entries; the bus gets its new target and
        // fade time here, so the checks must follow this call.
        context.MixBusOverrides();
        EXPECT_NEAR(bus->GetFade().mTargetDb, step.target, 1e-5);
        EXPECT_FLOAT_EQ(bus->GetFade().mDuration, step.duration);
        EXPECT_EQ(bus->GetSnapshotId(), step.applied);
        // Read after the mix, which begins the new fade. In the second row the fade runs from -10
        // to -6, so halfway it must stand at -8: it is linear in decibels.
        const float start = bus->GetFade().mStartDb;
        bus->StepFade(step.duration / 2.0f);
        EXPECT_NEAR(bus->GetFade().GetCurrentDb(), (start + step.target) / 2.0, 1e-4) << "halfway";
        // Ten seconds exceeds the longest fade of 2, so this also checks that the level stops at
        // its target and does not run past it.
        bus->StepFade(10.0f);
        EXPECT_NEAR(bus->GetFade().GetCurrentDb(), step.target, 1e-5);
    }
    EXPECT_EQ(context.GetSnapshotMixer().GetEntries().size(), 1u) << "removed overrides are dropped";

    // The winner's own weight changing moves the bus to its new level at
    // once; a mix with nothing changed starts no fade.
    const int32_t third = context.AddBusOverride(Definition(music, -12.0f, 0.5f), 1.0f);
    context.MixBusOverrides();
    EXPECT_FLOAT_EQ(bus->GetFade().mTargetDb, -12.0f);
    bus->StepFade(10.0f);
    // The winner stays the same and only its weight drops: -12 * 0.5 = -6. The move takes 0.001
    // seconds, not the definition's 0.5.
    context.SetBusOverrideWeight(third, 0.5f);
    context.MixBusOverrides();
    EXPECT_FLOAT_EQ(bus->GetFade().mStartDb, -12.0f);
    EXPECT_FLOAT_EQ(bus->GetFade().mTargetDb, -6.0f);
    EXPECT_FLOAT_EQ(bus->GetFade().mDuration, 0.001f);
    bus->StepFade(10.0f);
    context.MixBusOverrides();
    // The long step left the elapsed time held at the duration of 0.001, and a mix without changes
    // must leave that finished fade as it is.
    EXPECT_FLOAT_EQ(bus->GetFade().mElapsed, 0.001f) << "not dirty: nothing restarts";
}

} // namespace
