// Effect preload packs: the writer and reader against packs written by an
// independent script (effect_preload_packs/make_effect_preload_packs.py),
// bytes that lie about their entries, the features a loaded entry asks
// for; the recorder keeping each variant once at its earliest time, writing
// through a temporary that a failed write leaves unrenamed (the list stays
// changed and the next flush tries again); and the script functions.

#include "GameEngine/render/core/EffectPreloadRecorder.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/render/core/RenderCoreScriptLibrary.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../../fuzz/EffectPreloadPackFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../handles/FaultyLocation.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/ConsoleCapture.h"
#include "EffectPackFixtures.h"
#include "EffectPreloadFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector rather
// than an error, so callers that need the content have to check its size.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Fixture(const char* name) {
    return ReadBytes(std::string(ENGINE_EFFECT_PRELOAD_FIXTURES) + "/" + name);
}

// Joins the static and dynamic bits into one 64-bit feature set, then splits it into the low and
// high words that an entry stores.
K3EffectPreloadEntry Entry(int32_t kind, uint32_t staticMask, uint32_t dynamicMask, int32_t blendMode, float time) {
    const K3EffectFeatureSet features = FromStaticFeatureBits(staticMask) | FromDynamicFeatureBits(dynamicMask);
    return {kind, uint32_t(features), uint32_t(features >> 32), blendMode, time};
}

// The recording of recorded.k3fxpreloadpack, in stored order.
const std::vector<K3EffectPreloadEntry> kRecorded = {
    Entry(eEffectKind_Mesh, 0x5, 0x3, -1, 0.0f),
    Entry(eEffectKind_Mesh, 0x5, 0x3, 4, 0.5f),
    Entry(eEffectKind_SceneText, 0x40000000, 0x20000, 1, 1.0f),
    Entry(eEffectKind_SceneSimple, 0x0, 0x800, 2, 2.0f),
};

// The time is compared by a check of its own and must match exactly. A size mismatch returns from
// this helper only, so the calling test goes on.
void ExpectSameEntries(const std::vector<K3EffectPreloadEntry>& expected,
                       const std::vector<K3EffectPreloadEntry>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(expected[i].IsSameVariant(actual[i])) << "entry " << i;
        EXPECT_EQ(expected[i].mTime, actual[i].mTime) << "entry " << i;
    }
}

TEST(EffectPreloadPack, WritesAndReadsTheIndependentPacks) {
    EXPECT_EQ(Fixture("empty.k3fxpreloadpack"), WriteEffectPreloadPack({}));
    const std::vector<uint8_t> recorded = Fixture("recorded.k3fxpreloadpack");
    // 88 bytes are an 8-byte header and four entries of 20 bytes, each with five 4-byte fields.
    // The check also catches a fixture that could not be read, which would come back empty.
    ASSERT_EQ(88u, recorded.size());
    EXPECT_EQ(recorded, WriteEffectPreloadPack(kRecorded));
    std::vector<K3EffectPreloadEntry> read;
    // The parser returns null on success and otherwise a text naming the fault.
    ASSERT_EQ(nullptr, ParseEffectPreloadPack(recorded.data(), recorded.size(), read));
    ExpectSameEntries(kRecorded, read);
}

TEST(EffectPreloadPack, RefusesBytesThatAreNoPack) {
    const std::vector<uint8_t> recorded = Fixture("recorded.k3fxpreloadpack");
    ASSERT_EQ(88u, recorded.size());
    std::vector<uint8_t> wrongMagic = recorded;
    // Flips one bit of the first byte and leaves the length and the count valid, so only the magic
    // can be the reason for refusing.
    wrongMagic[0] ^= 1;
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBytes;
        const char* mpFault;
    } const cases[] = {
        {"shorter than the header", {recorded.begin(), recorded.begin() + 7}, "shorter than the pack header"},
        {"wrong magic", wrongMagic, "not an effect preload pack"},
    };
    for (const Case& c : cases) {
        // Starts with one entry in the list, so the emptiness check below proves that a refusal
        // clears what the caller passed in.
        std::vector<K3EffectPreloadEntry> read(1);
        const char* const fault = ParseEffectPreloadPack(c.mBytes.data(), c.mBytes.size(), read);
        ASSERT_NE(nullptr, fault) << c.mpName;
        EXPECT_STREQ(c.mpFault, fault) << c.mpName;
        EXPECT_TRUE(read.empty()) << c.mpName;
    }
    // Bytes after the last entry are not part of the pack.
    std::vector<uint8_t> trailing = recorded;
    // The count still says four entries, so reading has to end at byte 88 and ignore this one.
    trailing.push_back(7);
    std::vector<K3EffectPreloadEntry> read;
    ASSERT_EQ(nullptr, ParseEffectPreloadPack(trailing.data(), trailing.size(), read));
    ExpectSameEntries(kRecorded, read);
}

// A count beyond the bytes stops the reading at the last whole entry; the
// stored count tells the pack was cut short.
TEST(EffectPreloadPack, ACutShortPackKeepsItsWholeEntries) {
    const std::vector<uint8_t> recorded = Fixture("recorded.k3fxpreloadpack");
    ASSERT_EQ(88u, recorded.size());
    std::vector<uint8_t> hugeCount = recorded;
    // Bytes 4 to 7 hold the entry count. With all of them at 0xFF the count is 4294967295, which
    // must neither be trusted for the reading nor be altered when it is reported.
    hugeCount[4] = hugeCount[5] = hugeCount[6] = hugeCount[7] = 0xFF;
    std::vector<uint8_t> oneMore = recorded;
    // Byte 4 is the low byte of the little-endian count, so this turns 4 into 5 while the bytes
    // still hold four entries.
    oneMore[4] = 5;
    // mKept is the number of whole entries in the bytes. Cutting one byte leaves 87, and 79 bytes
    // after the header hold three entries of 20 with 19 left over.
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBytes;
        size_t mKept;
        uint32_t mStoredCount;
    } const cases[] = {
        {"last entry cut", {recorded.begin(), recorded.end() - 1}, 3, 4},
        {"only the header", {recorded.begin(), recorded.begin() + 8}, 0, 4},
        {"count one past the bytes", oneMore, 4, 5},
        {"count past any stream", hugeCount, 4, 0xFFFFFFFFu},
        {"whole", recorded, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<K3EffectPreloadEntry> read;
        uint32_t storedCount = 0;
        // A short pack is not a fault: the result is still null, and only the stored count set
        // against the number of entries read shows the cut.
        ASSERT_EQ(nullptr, ParseEffectPreloadPack(c.mBytes.data(), c.mBytes.size(), read, &storedCount)) << c.mpName;
        EXPECT_EQ(c.mStoredCount, storedCount) << c.mpName;
        ExpectSameEntries({kRecorded.begin(), kRecorded.begin() + std::ptrdiff_t(c.mKept)}, read);
    }
}

TEST(EffectPreloadPack, LoadedEntriesAddTheBlendModeFeaturesAndDropBrushWhenItIsOff) {
    // These bits lie in the upper half of the set, so the cases also prove that both stored words
    // are used: bit 40 is stored as a low word of 0 and a high word of 0x100.
    constexpr K3EffectFeatureSet kTest = 1ull << 40;    // ALPHA_TEST
    constexpr K3EffectFeatureSet kAlpha = 1ull << 41;   // VAR_ALPHA
    constexpr K3EffectFeatureSet kBrush = 1ull << 42;   // MESH_BRUSH
    // With mode 2, a stored 0x5 gains both the test and the alpha bit; modes 7, 15 and the
    // negative ones add nothing. The brush bit is dropped only when mbBrush is false, and then the
    // other bits stay: kBrush | 1 becomes 1.
    struct Case {
        int32_t mBlendMode;
        bool mbBrush;
        K3EffectFeatureSet mStored;
        K3EffectFeatureSet mExpected;
    } const cases[] = {
        {-1, true, 0x5, 0x5},
        {0, true, 0x5, 0x5},
        {1, true, 0x5, 0x5 | kAlpha},
        {2, true, 0x5, 0x5 | kTest | kAlpha},
        {3, true, 0, kTest},
        {8, true, 0, kAlpha},
        {14, true, 0, kTest},
        {7, true, 0, 0},
        {15, true, 0, 0},
        {-2, true, 0, 0},
        {-1, true, kBrush | 1, kBrush | 1},
        {-1, false, kBrush | 1, 1},
        {2, false, kBrush, kTest | kAlpha},
    };
    for (const Case& c : cases) {
        const K3EffectPreloadEntry entry{0, uint32_t(c.mStored), uint32_t(c.mStored >> 32), c.mBlendMode, 0.0f};
        EXPECT_EQ(c.mExpected, GetEffectPreloadFeatures(entry, c.mbBrush))
            << "blend mode " << c.mBlendMode << (c.mbBrush ? " brush" : " no brush");
    }
}

TEST(EffectPreloadPackFuzzReplay, SavedInputsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "effect_preload_pack");
    // Without this check an empty or misplaced input folder would let the test pass with nothing
    // replayed.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(EffectPreloadPackFuzz::ReadEffectPreloadPackInput(input.bytes.data(), input.bytes.size()))
            << input.name;
}

// A temporary folder behind a location with faults to switch on, mounted
// under the master location, holding "demo.scene".
class PreloadFolder {
public:
    // Drops the locations an earlier test may have left before it makes a new master. The
    // directory is mounted only through the faulty wrapper, so engine access to these files passes
    // the switches that Faults() gives out.
    PreloadFolder() {
        HandleTest::ResetLocations();
        mFolder = mTemp.Create("preload");
        CreateMasterLocation();
        Ptr<ResourceConcreteLocation> folder;
        ResourceConcreteLocation_Directory::Create(folder, Symbol("<PreloadTest>/"), String(mFolder.c_str()), false);
        mpFaulty = new HandleTest::FaultyLocation(folder);
        GetMasterLocation()->AddChild(Symbol("test"), 10, mpFaulty.Get());
        Write("demo.scene", {1, 2, 3});
    }
    // Lets go of the wrapper and the mounted locations before the folder is deleted, so nothing
    // still refers to it on disk.
    ~PreloadFolder() {
        mpFaulty = nullptr;
        HandleTest::ResetLocations();
        mTemp.Remove();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the refresh. The refresh is needed because the file was written past
        // the mounted locations.
        std::ofstream(mFolder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ResourceDirectory::RefreshAll();
    }
    // Joins the name straight onto the folder, as the other helpers do, so mFolder has to end in a
    // separator.
    std::string Path(const std::string& name) const { return mFolder + name; }
    // Reads from disk and not through the faulty location, so switched-on faults cannot distort
    // what a test sees. A missing file reads as empty.
    std::vector<uint8_t> Read(const std::string& name) const { return ReadBytes(mFolder + name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(mFolder + name); }
    // Counts whatever the folder holds, under any name, which is how the tests notice a temporary
    // that was left behind.
    size_t CountFiles() const {
        return size_t(std::distance(std::filesystem::directory_iterator(mFolder), {}));
    }

    HandleTest::FaultyLocation& Faults() { return *mpFaulty; }

private:
    TempFolder mTemp;
    std::string mFolder;
    Ptr<HandleTest::FaultyLocation> mpFaulty;
};

ResourceAddressString Address(const char* text) { return ResourceAddressString::ConstructFromText(text); }

class EffectPreloadRecorderTest : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }

    // Records kRecorded's uses out of order, with repeats, from clock 10.
    static void RecordTheFixtureUses(EffectPreloadRecorder& recorder) {
        // The first use sets the start of the recording, and times are stored relative to it:
        // clock 10 becomes 0, 10.5 becomes 0.5, 11 becomes 1 and 12 becomes 2, as in kRecorded.
        recorder.RecordUse(eEffectKind_Mesh, 0x5, 0x3, -1, 10.0f);
        recorder.RecordUse(eEffectKind_SceneSimple, 0x0, 0x800, 2, 12.5f);
        recorder.RecordUse(eEffectKind_SceneText, 0x40000000, 0x20000, 1, 11.0f);
        recorder.RecordUse(eEffectKind_Mesh, 0x5, 0x3, -1, 13.0f);           // later: no change
        recorder.RecordUse(eEffectKind_SceneSimple, 0x0, 0x800, 2, 12.0f);   // earlier: lowered
        recorder.RecordUse(eEffectKind_Mesh, 0x5, 0x3, 4, 10.5f);
    }

    // Declared before the recorder, so it is built first and destroyed last: the folder stays
    // mounted for as long as the recorder exists.
    PreloadFolder mFolder;
    EffectPreloadRecorder mRecorder;
};

TEST_F(EffectPreloadRecorderTest, RecordsEachVariantOnceAtItsFirstUseAndStoresThemByTime) {
    // Begin alone already stores a pack without entries, under the scene's name with the pack's
    // extension, and so leaves nothing to flush.
    ASSERT_TRUE(mRecorder.Begin(Address("demo.scene")));
    EXPECT_EQ(Fixture("empty.k3fxpreloadpack"), mFolder.Read("demo.k3fxpreloadpack"));
    EXPECT_FALSE(mRecorder.IsDirty());
    RecordTheFixtureUses(mRecorder);
    EXPECT_TRUE(mRecorder.IsDirty());
    ASSERT_TRUE(mRecorder.Flush());
    EXPECT_FALSE(mRecorder.IsDirty());
    EXPECT_EQ(Fixture("recorded.k3fxpreloadpack"), mFolder.Read("demo.k3fxpreloadpack"));

    // A variant seen again later changes nothing.
    mRecorder.RecordUse(eEffectKind_SceneText, 0x40000000, 0x20000, 1, 30.0f);
    // Clock 30 is 20 seconds into the recording, later than the stored 1.0, so the list stays
    // equal to the file.
    EXPECT_FALSE(mRecorder.IsDirty());
    // Only the scene and the pack: every temporary went.
    EXPECT_EQ(2u, mFolder.CountFiles());
}

TEST_F(EffectPreloadRecorderTest, AClockAtZeroStillStartsTheRecording) {
    ASSERT_TRUE(mRecorder.Begin(Address("demo.scene")));
    // If a clock of 0 were taken for "not started yet", the second use would become the start and
    // be stored at 0 instead of 3.
    mRecorder.RecordUse(eEffectKind_Mesh, 0, 0, -1, 0.0f);
    mRecorder.RecordUse(eEffectKind_Particle, 0, 0, -1, 3.0f);
    // No Flush is called here; End has to store the list by itself.
    mRecorder.End();
    std::vector<K3EffectPreloadEntry> read;
    const std::vector<uint8_t> bytes = mFolder.Read("demo.k3fxpreloadpack");
    ASSERT_EQ(nullptr, ParseEffectPreloadPack(bytes.data(), bytes.size(), read));
    ExpectSameEntries({Entry(eEffectKind_Mesh, 0, 0, -1, 0.0f), Entry(eEffectKind_Particle, 0, 0, -1, 3.0f)}, read);
}

TEST_F(EffectPreloadRecorderTest, BeginRefusesWithoutChangingAnything) {
    struct Case {
        const char* mpName;
        bool mbEnabled;
        bool mbFailCreate;
        const char* mpAddress;
    } const cases[] = {
        {"disabled", false, false, "demo.scene"},
        {"no location holds the name", true, false, "missing.scene"},
        {"the pack cannot be made", true, true, "demo.scene"},
    };
    // The cases share one recorder, so each refusal must leave it as it was for the next. Each
    // case has a single reason to refuse, because the other conditions are met.
    for (const Case& c : cases) {
        mRecorder.SetEnabled(c.mbEnabled);
        mFolder.Faults().mbFailCreate = c.mbFailCreate;
        EXPECT_FALSE(mRecorder.Begin(Address(c.mpAddress))) << c.mpName;
        EXPECT_FALSE(mRecorder.IsRecording()) << c.mpName;
        EXPECT_FALSE(mFolder.Exists("demo.k3fxpreloadpack")) << c.mpName;
        // A use outside a recording is dropped, so the list must not become changed.
        mRecorder.RecordUse(eEffectKind_Mesh, 0, 0, -1, 1.0f);
        EXPECT_FALSE(mRecorder.IsDirty()) << c.mpName;
    }
    mRecorder.SetEnabled(true);
    mFolder.Faults().mbFailCreate = false;
    // The same recorder starts normally once the causes are gone, which shows that the refusals
    // left nothing behind.
    ASSERT_TRUE(mRecorder.Begin(Address("demo.scene")));
    // Already recording: true, and the pack is not made again.
    mFolder.Faults().mbFailCreate = true;
    // With creation made to fail, this call can only return true if it does not try to make the
    // pack.
    EXPECT_TRUE(mRecorder.Begin(Address("demo.scene")));
}

TEST_F(EffectPreloadRecorderTest, AFailedWriteKeepsTheOldPackIsReportedOnceAndIsRetried) {
    struct Fault {
        const char* mpName;
        bool mbFailRename;
        // The limit of 20 used below is less than the 88 bytes of the full pack, so the write of
        // the temporary breaks off partway.
        int64_t mWriteLimit;   // bytes a write takes; -1 all
    } const faults[] = {
        {"rename fails", true, -1},
        {"disk full", false, 20},
    };
    for (const Fault& fault : faults) {
        // A new capture and a new recorder for each fault: the message is given once per run of
        // failures, so state from the first fault must not hide the report of the second.
        ConsoleCapture console;
        EffectPreloadRecorder recorder;
        ASSERT_TRUE(recorder.Begin(Address("demo.scene"))) << fault.mpName;
        // Taken before the faults are switched on; this is the pack that has to survive the failed
        // writes.
        const std::vector<uint8_t> empty = mFolder.Read("demo.k3fxpreloadpack");
        RecordTheFixtureUses(recorder);
        mFolder.Faults().mbFailRename = fault.mbFailRename;
        mFolder.Faults().mWriteLimit = fault.mWriteLimit;
        EXPECT_FALSE(recorder.Flush()) << fault.mpName;
        // The second failure must be silent: the console text below holds the message exactly
        // once.
        EXPECT_FALSE(recorder.Flush()) << fault.mpName;
        // The list stays marked as changed, which is what makes a later flush try again.
        EXPECT_TRUE(recorder.IsDirty()) << fault.mpName;
        EXPECT_EQ(empty, mFolder.Read("demo.k3fxpreloadpack")) << fault.mpName;
        // The two files are the scene and the old pack.
        EXPECT_EQ(2u, mFolder.CountFiles()) << fault.mpName << ": a temporary was left";
        EXPECT_EQ("Effect preload recording: could not write demo.k3fxpreloadpack; trying again next frame\n",
                  console.Text())
            << fault.mpName;

        // The next frame's flush stores it.
        mFolder.Faults().mbFailRename = false;
        mFolder.Faults().mWriteLimit = -1;
        EXPECT_TRUE(recorder.Flush()) << fault.mpName;
        EXPECT_FALSE(recorder.IsDirty()) << fault.mpName;
        EXPECT_EQ(Fixture("recorded.k3fxpreloadpack"), mFolder.Read("demo.k3fxpreloadpack")) << fault.mpName;
        recorder.End();
        // Removes the stored pack, so the next fault starts with the scene alone in the folder.
        std::filesystem::remove(mFolder.Path("demo.k3fxpreloadpack"));
    }
}

TEST_F(EffectPreloadRecorderTest, EndingStoresTheListAndANewRecordingKeepsIt) {
    ASSERT_TRUE(mRecorder.Begin(Address("demo.scene")));
    RecordTheFixtureUses(mRecorder);
    mRecorder.End();
    EXPECT_FALSE(mRecorder.IsRecording());
    EXPECT_EQ(Fixture("recorded.k3fxpreloadpack"), mFolder.Read("demo.k3fxpreloadpack"));
    // Not recording: uses are not kept.
    mRecorder.RecordUse(eEffectKind_Particle, 0, 0, -1, 50.0f);
    EXPECT_FALSE(mRecorder.IsDirty());
    // The earlier entries are written into the next recording's pack.
    mFolder.Write("other.scene", {4});
    // Begin writes the entries kept from the first recording with their times unchanged, so the
    // new pack is complete before any use or flush.
    ASSERT_TRUE(mRecorder.Begin(Address("other.scene")));
    EXPECT_EQ(Fixture("recorded.k3fxpreloadpack"), mFolder.Read("other.k3fxpreloadpack"));
    mRecorder.End();
}

// Uses recorded from several threads while the main thread flushes: every
// variant is stored once, by time.
TEST_F(EffectPreloadRecorderTest, UsesFromSeveralThreadsAreAllStored) {
    ASSERT_TRUE(mRecorder.Begin(Address("demo.scene")));
    // Each thread uses its own number as the kind and the loop index as the static mask, so the
    // 400 uses make 4 * 50 = 200 different variants.
    constexpr int32_t kThreads = 4;
    constexpr uint32_t kUses = 50;
    std::atomic<int32_t> running{kThreads};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kUses; ++i) {
                mRecorder.RecordUse(t, i, 0, -1, float(i));
                mRecorder.RecordUse(t, i, 0, -1, float(i) + 1.0f);   // a repeat, later
            }
            --running;
        });
    // Flushes over and over while the threads record, so that writing and recording overlap. The
    // loop may also not run at all if the threads finish first, and the final End covers that.
    while (running > 0)
        mRecorder.Flush();
    // All threads must have ended before End, because uses that arrive after it are not kept.
    for (std::thread& thread : threads)
        thread.join();
    mRecorder.End();
    std::vector<K3EffectPreloadEntry> read;
    const std::vector<uint8_t> bytes = mFolder.Read("demo.k3fxpreloadpack");
    ASSERT_EQ(nullptr, ParseEffectPreloadPack(bytes.data(), bytes.size(), read));
    // Only the count and the order are checked, not the times themselves: which use comes first,
    // and so where the recording starts, depends on how the threads run.
    ASSERT_EQ(size_t(kThreads * kUses), read.size());
    for (size_t i = 1; i < read.size(); ++i)
        EXPECT_LE(read[i - 1].mTime, read[i].mTime) << i;
}

TEST_F(EffectPreloadRecorderTest, LoadingNeedsAPackThatCanBeRead) {
    mFolder.Write("recorded.k3fxpreloadpack", Fixture("recorded.k3fxpreloadpack"));
    std::vector<uint8_t> wrongMagic = Fixture("recorded.k3fxpreloadpack");
    // Byte 3 is the last one before the count, so the header is spoiled while the count and the
    // entries stay intact.
    wrongMagic[3] = 0;
    mFolder.Write("wrong.k3fxpreloadpack", wrongMagic);
    struct Case {
        const char* mpAddress;
        bool mbLoaded;
    } const cases[] = {
        {"recorded.k3fxpreloadpack", true},
        {"missing.k3fxpreloadpack", false},
        {"wrong.k3fxpreloadpack", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mbLoaded, LoadEffectPreloadPack(Address(c.mpAddress), 2.5f)) << c.mpAddress;
}

// The script functions over the renderer's recorder (lua/effect_preload.lua).
class EffectPreloadScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    // The recorder is set up before the folder is mounted. TearDown shuts it down while the folder
    // still exists, and only then removes the folder.
    void SetUp() override {
        RegisterRenderCoreScriptFunctions();
        ScriptFixture::SetUp();
        Thread::Initialize();
        InitEffectPreloadRecorder();
        mpFolder = std::make_unique<PreloadFolder>();
    }
    void TearDown() override {
        ShutdownEffectPreloadRecorder();
        mpFolder.reset();
        ScriptFixture::TearDown();
    }

    // Held by pointer so that SetUp and TearDown decide when the folder comes and goes, instead of
    // the fixture's own construction and destruction.
    std::unique_ptr<PreloadFolder> mpFolder;
};

TEST_F(EffectPreloadScriptFunctions, RecordingIsSwitchedBegunEndedAndLoaded) {
    mpFolder->Write("recorded.k3fxpreloadpack", Fixture("recorded.k3fxpreloadpack"));
    EXPECT_TRUE(ScriptTest::RunLuaFile("effect_preload.lua"));
    // The script has to leave recording switched off, and both packs it made must be without
    // entries.
    EXPECT_FALSE(IsEffectPreloadRecording());
    EXPECT_EQ(Fixture("empty.k3fxpreloadpack"), mpFolder->Read("demo.k3fxpreloadpack"));
    EXPECT_EQ(Fixture("empty.k3fxpreloadpack"), mpFolder->Read("later.k3fxpreloadpack"));
}

// A pack whose last entry was cut off is loaded as far as it goes, and the
// cut is reported; a whole one loads without a word.
TEST_F(EffectPreloadScriptFunctions, ACutShortPackIsReported) {
    const std::vector<uint8_t> recorded = Fixture("recorded.k3fxpreloadpack");
    mpFolder->Write("recorded.k3fxpreloadpack", recorded);
    // One byte less leaves three whole entries, while the header still says four; the message
    // below gives both numbers.
    mpFolder->Write("cut.k3fxpreloadpack", {recorded.begin(), recorded.end() - 1});
    // Drops earlier output, so the whole console text can be compared with the single expected
    // line.
    mpConsole->Clear();
    ASSERT_TRUE(ScriptTest::RunLua("RenderEffectPreloadPackage('cut.k3fxpreloadpack', 0)"));
    EXPECT_EQ("Effect preload pack cut.k3fxpreloadpack: cut short after 3 of its 4 entries\n", mpConsole->Text());
    mpConsole->Clear();
    ASSERT_TRUE(ScriptTest::RunLua("RenderEffectPreloadPackage('recorded.k3fxpreloadpack', 0)"));
    EXPECT_EQ("", mpConsole->Text());
}

// A script loads a pack over the effect cache holding fx_a (no device: a
// program whose creation started is no longer only known); the frames that
// follow create each entry as its time plus the offset comes.
class EffectPreloadScheduleScript : public EffectPreloadScriptFunctions {
protected:
    // Adds to the script fixture what creating programs needs: jobs, the asynchronous heap, the
    // effect catalog and the render features. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        EffectPreloadScriptFunctions::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        JobScheduler::Get()->SetDeviceJobLimit(2);
        ASSERT_TRUE(AsyncHeap::Initialize());
        InitEffectCatalog();
        InitRenderFeatures();
        SetRenderQualityLevel(0);
        mpFolder->Write("timed.k3fxpreloadpack", Fixture("timed.k3fxpreloadpack"));
    }
    void TearDown() override {
        // The cache is made by the test body but released here, and first, while the job scheduler
        // and the heap it may still be using are running.
        K3EffectCache::Shutdown();
        DestroyRenderFeatures();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
        EffectPreloadScriptFunctions::TearDown();
    }
};

TEST_F(EffectPreloadScheduleScript, APackLoadedByAScriptIsCreatedOverTheFramesThatFollow) {
    // With an offset of 0.05 the entries at 0, 0.3 and 0.6 fall due at 0.05, 0.35 and 0.65, so
    // frames of 0.1 seconds reach them at 0.1, 0.4 and 0.7: frames 1, 4 and 7. Falling between two
    // frames, they do not hinge on float rounding. With -1 all three have started before the first
    // frame, and a missing pack starts none.
    const struct {
        const char* code;
        std::vector<int> started;   // frame after which each started; FX_Null is not in the pack
    } cases[] = {
        {"RenderEffectPreloadPackage('timed.k3fxpreloadpack', 0.05)", {1, 4, 7, -1}},
        {"RenderEffectPreloadPackage('timed.k3fxpreloadpack', -1)", {0, 0, 0, -1}},
        {"RenderEffectPreloadPackage('missing.k3fxpreloadpack', -1)", {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new cache for each case puts every program back to merely known; otherwise those
        // started by the case before would count as started at frame 0.
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        ASSERT_TRUE(GetEffectCache()->LoadEffectPack(MemoryWith(EffectPackTest::FixtureBytes("fx_a.k3fxpack")),
                                                     "fx_a.k3fxpack"));
        // Puts the clock back before the script runs, so time spent in the previous case does not
        // count towards the entries' times.
        FrameTimer::Reset();
        // Collected before the script loads the pack, in the same order as the expected frames.
        const std::vector<K3EffectProgram*> programs = EffectPackTest::TimedPackPrograms(*GetEffectCache());
        ASSERT_TRUE(ScriptTest::RunLua(c.code, "load_timed_pack.lua"));
        EXPECT_EQ(c.started, EffectPackTest::FramesUntilStarted(programs));
    }
}

} // namespace
