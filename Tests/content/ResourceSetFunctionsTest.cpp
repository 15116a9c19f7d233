/*
 * Runs the script functions for resource sets, archives and locations, then checks from C++ the
 * state they leave behind: patch sets, framer records, concrete locations, cache modes and cached
 * files. Each test runs a Lua case file or chunk against folders made under the fixture's
 * temporary game folder. Reported errors are compared with a count taken earlier in the same test,
 * so only the difference matters. The fixtures build on one another: the plain one, one with a
 * small archive in a mounted folder, and one that also runs the job scheduler and the disk cache.
 * Each calls its base's SetUp first, because folders and locations need the root folder made
 * there.
 */
#include "ResourceLayoutFixture.h"

#include "../resources/ArchiveWriter.h"

#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"
#include "../support/HangGuard.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace ResourceSetFunctionsTest {

using ContentTest::Fill;
using Configuration = ResourceFramer::ResourceLocationConfiguration;

// Adds nothing to the layout fixture; it gives these tests their suite name and is the base of the
// archive fixtures below.
class ResourceSetFunctions : public ContentTest::ResourceLayoutFixture {};

TEST_F(ResourceSetFunctions, CreateSetsNameFlagsAndPriorityOnce) {
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/create.lua"));
    // Read back through the engine's own registry, so the script's view and the stored value
    // cannot drift apart. The -2 shows that a negative priority is kept as it is.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Defaults"))->GetPriority(), 0);
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Flags"))->GetPriority(), 3);
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Bootable"))->GetPriority(), -2);
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("")));
}

TEST_F(ResourceSetFunctions, UnknownSetsAnswerAsEachFunctionPromises) {
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/unknown_sets.lua"));
    // Asking about a set that does not exist must not create it as a side effect.
    EXPECT_FALSE(ResourcePatchSet::Find(Symbol("Nobody")));
}

TEST_F(ResourceSetFunctions, ArgumentsOfTheWrongKindNameNothing) {
    // The folder exists, so a location that is not made cannot be put down to a missing path.
    const std::string folder = MakeFolder("Real");
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/wrong_kinds.lua", {{"FOLDER", folder}}));
    // Nothing was made under the text of a wrong value.
    for (const char* name : {"", "nil", "true", "false", "<NoPath>/", "<Table>/"}) {
        // The same text could have become a logical location or a set, so both registries are
        // searched.
        EXPECT_FALSE(FindLogicalLocation(Symbol(name))) << name;
        EXPECT_FALSE(ResourcePatchSet::Find(Symbol(name))) << name;
    }
    // The fixture's TearDown resets the default location to null after each test, so null here
    // means that no call in the script set one.
    EXPECT_EQ(GetDefaultLocation(), nullptr);
}

TEST_F(ResourceSetFunctions, PrioritiesAreTruncatedAndHeldToTheirRange) {
    const struct {
        // Lua source pasted in place of $P, not a value: '12' reaches the function as a string,
        // 0/0 as NaN and {} as a table.
        const char* argument;
        int32_t priority;
    } cases[] = {
        {"7.9", 7},         {"-7.9", -7},          {"'12'", 12},      {"2^40", INT32_MAX},
        {"-2^40", INT32_MIN}, {"'twelve'", 0},     {"0/0", 0},        {"{}", 0},
    };
    // Fractions are cut towards zero, so -7.9 gives -7 and not -8. 2^40 is 1099511627776, beyond
    // 32 bits, and is held at 2147483647; -2^40 is held at the lowest value in the same way. A
    // numeric string counts as its number, while other text, NaN and a table give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // The rounds reuse the same three set names. Without this, a set left from the round
        // before could answer with its old priority.
        ResourcePatchSet::DestroyAll();
        // Covers every way used here to hand over a priority: creating, changing, enabling and the
        // framer's description table. "Enabled" starts at 99, so a result of 0 proves that
        // ResourceSetEnable wrote the value and did not just leave it alone.
        EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
            ResourceSetCreate("Created", $P)
            ResourceSetCreate("Changed")
            ResourceSetChangePriority("Changed", $P)
            ResourceSetCreate("Enabled", 99)
            ResourceSetEnable("Enabled", $P)
            RegisterResourceDescriptionWithEngine({ priority = $P })
        )", {{"P", c.argument}})));
        for (const char* name : {"Created", "Changed", "Enabled"}) {
            const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name));
            ASSERT_TRUE(set) << name;
            EXPECT_EQ(set->GetPriority(), c.priority) << name;
        }
        const DCArray<Configuration>& records = ResourceFramer::Get()->GetConfigurations();
        ASSERT_GT(records.GetSize(), 0);
        // The loop never clears the framer's records, so they grow by round and the last one is
        // the one just registered.
        EXPECT_EQ(records[records.GetSize() - 1].priority, c.priority);
    }
}

TEST_F(ResourceSetFunctions, NamesMayBeSymbolValues) {
    MountFolder("Named", "<Named>/", {"named.txt"});
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/symbol_names.lua"));
    // The set is looked up by its text, which shows that a Symbol value passed from Lua names the
    // same set as the string would.
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("Symbol Set"))->GetPriority(), 2);
}

TEST_F(ResourceSetFunctions, GetAllListsSetsInSymbolOrderThroughItsFilters) {
    std::vector<const char*> names{"Plain", "Dynamic", "Bootable", "Sticky", "Everything"};
    // Sorted with Symbol's own comparison, so the expected list follows the engine's order and not
    // the alphabet.
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return Symbol(a) < Symbol(b); });
    // The names joined with commas. The separator is empty only while the text is still empty, so
    // there is no leading comma.
    std::string order;
    for (const char* name : names)
        order += TestText::Joined(order.empty() ? "" : ",", name);
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/get_all.lua", {{"ORDER", order}}));
}

TEST_F(ResourceSetFunctions, EnabledSetsHideLowerOnesAndKeepTheirMountedPriority) {
    // shared.txt lies in both folders and low_only.txt in one. The first can show which set wins,
    // the second that hiding works by resource and not by whole folder.
    MountFolder("Low", "<Low>/", {"shared.txt", "low_only.txt"});
    MountFolder("High", "<High>/", {"shared.txt"});
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/enabling.lua"));
    EXPECT_EQ(ScriptErrors(), before + 1) << "only the failed location look-up is reported";
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("HighSet"))->GetPriority(), 7);
}

TEST_F(ResourceSetFunctions, DescriptionTablesFillTheFramerRecordByExactFieldNames) {
    // The table mixes good fields with odd ones: a number as text, a number for a flag, a string
    // where a table belongs, a list with a named key, a repeated archive, and keys that differ in
    // case or are unknown. The second call passes no table at all.
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        RegisterResourceDescriptionWithEngine({
            name = "Full", setName = "Main", descriptionFilenameOverride = "_resfull.lua",
            logicalName = "<Full>", logicalDestination = "<>", priority = 7.9, localDir = "/games/full/",
            enableMode = "constant", version = "trunk", descriptionPriority = -3, gameDataName = "Full Data",
            gameDataPriority = "12", gameDataEnableMode = "bootable", localDirIncludeBase = 1,
            localDirRecurse = false, localDirIncludeOnly = "not a table",
            localDirExclude = { "a/", other = "b/" }, gameDataArchives = { "x.qbarch", "x.qbarch" },
            Priority = 99, [1] = "ignored", unknown = true,
        })
        RegisterResourceDescriptionWithEngine("not a table")
    )"));
    const DCArray<Configuration>& records = ResourceFramer::Get()->GetConfigurations();
    // Both calls add a record, even the one given a string. The assertion also guards the two
    // indexed reads below.
    ASSERT_EQ(records.GetSize(), 2);
    const Configuration& full = records[0];
    EXPECT_EQ(full.name, "Full");
    EXPECT_EQ(full.setName, "Main");
    EXPECT_EQ(full.descriptionFilenameOverride, "_resfull.lua");
    EXPECT_EQ(full.logicalName, "<Full>");
    EXPECT_EQ(full.logicalDestination, "<>");
    EXPECT_EQ(full.priority, 7) << "\"Priority\" is another key";
    EXPECT_EQ(full.localDir, "/games/full/");
    EXPECT_EQ(full.enableMode, "constant");
    EXPECT_EQ(full.version, "trunk");
    EXPECT_EQ(full.descriptionPriority, -3);
    EXPECT_EQ(full.gameDataName, "Full Data");
    EXPECT_EQ(full.gameDataPriority, 12);
    EXPECT_EQ(full.gameDataEnableMode, "bootable");
    // The table gave the number 1, which counts as true.
    EXPECT_TRUE(full.localDirIncludeBase);
    EXPECT_FALSE(full.localDirRecurse);
    // A string in place of a table is not taken as a single entry; the set stays empty.
    EXPECT_TRUE(full.localDirIncludeOnly.empty());
    // The values are collected whatever their keys, so "b/" under the key "other" counts as much
    // as the list entry "a/".
    EXPECT_EQ(full.localDirExclude, (Set<String>{String("a/"), String("b/")}));
    // The archive was listed twice, and the set keeps it once.
    EXPECT_EQ(full.gameDataArchives, Set<String>{String("x.qbarch")});

    // The record from the call without a table keeps its defaults: empty texts and sets, priority
    // 0 and flags off.
    const Configuration& empty = records[1];
    EXPECT_TRUE(empty.name.empty() && empty.localDir.empty() && empty.localDirExclude.empty());
    EXPECT_EQ(empty.priority, 0);
    EXPECT_FALSE(empty.localDirIncludeBase);
}

TEST_F(ResourceSetFunctions, CompatibilityFunctionsDoNothingButAnswer) {
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/compatibility.lua"));
}

// ---- Location functions ------------------------------------------------------

TEST_F(ResourceSetFunctions, LogicalAndFolderLocationsAreMadeOnceByName) {
    MountFolder("First", "<Taken>/", {"first.txt"});
    const std::string second = MakeFolder("Second");
    WriteText(second + "second.txt", "");
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/locations.lua", {{"SECOND", second}}));
    const Ptr<ResourceConcreteLocation> taken = ResourceConcreteLocation::Find(Symbol("<Taken>/"));
    ASSERT_TRUE(taken);
    // The name belonged to the folder First before the script ran. If a later creation replaced or
    // remounted the location, second.txt would turn up here.
    EXPECT_TRUE(taken->HasResource(Symbol("first.txt")));
    EXPECT_FALSE(taken->HasResource(Symbol("second.txt")));
    const Ptr<ResourceConcreteLocation> made = ResourceConcreteLocation::Find(Symbol("<Second>/"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->HasResource(Symbol("second.txt")));
}

TEST_F(ResourceSetFunctions, DefaultLocationIsFoundByNameWithForwardSlashes) {
    MountFolder("Saves", "<Saves>/", {});
    const Ptr<ResourceConcreteLocation> saves = ResourceConcreteLocation::Find(Symbol("<Saves>/"));
    EXPECT_TRUE(ScriptTest::RunLua("ResourceSetDefaultLocation('<Nowhere>/')"));
    EXPECT_EQ(GetDefaultLocation(), nullptr);
    // Two levels of escaping: C++ turns the four backslashes into two, and Lua reads those as one.
    // The function receives "<Saves>\" and must turn the slash round to match the location
    // "<Saves>/".
    EXPECT_TRUE(ScriptTest::RunLua("ResourceSetDefaultLocation('<Saves>\\\\')"));
    EXPECT_EQ(GetDefaultLocation(), saves);
    // The first try with an unknown name could not tell "unchanged" from "reset to null", since
    // the default was null already. Now that one is set, the two differ.
    EXPECT_TRUE(ScriptTest::RunLua("ResourceSetDefaultLocation('<Nowhere>/')"));
    EXPECT_EQ(GetDefaultLocation(), saves) << "an unknown name changes nothing";
}

// Mounts an empty folder as "<Holder>/" and writes into it pack.qbarch, a valid archive with the
// single one-byte file packed.txt. No archive location exists after SetUp; each test creates those
// it needs by script.
class ArchiveFunctions : public ResourceSetFunctions {
protected:
    void SetUp() override {
        ResourceSetFunctions::SetUp();
        mHolder = MountFolder("Holder", "<Holder>/", {});
        ArchiveTest::ArchiveWriter writer(4);
        ASSERT_TRUE(writer.Add("packed.txt", {'p'}));
        ScriptTest::MountedScriptFolder::WriteFileAt(mHolder + "pack.qbarch",
                                                     ArchiveTest::WrapInContainer(writer.Build()));
    }

    // The cast is not checked, so the name must belong to an archive location; a null from Find
    // stays null. The returned pointer holds no reference and is good only while something else
    // keeps the location alive.
    static ResourceLocation_QBArchive* ArchiveNamed(const char* name) {
        return static_cast<ResourceLocation_QBArchive*>(ResourceConcreteLocation::Find(Symbol(name)).Get());
    }
    // Reads the whole file without text conversion. A file that cannot be opened gives an empty
    // vector, not an error.
    static std::vector<uint8_t> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Path of the mounted folder. It ends in "/", so file names are appended directly.
    std::string mHolder;
};

TEST_F(ArchiveFunctions, CreationRefusesTakenNamesMissingHoldersAndMissingFiles) {
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/archive_creation.lua"));
    EXPECT_EQ(ScriptErrors(), before + 3);
    const Ptr<ResourceConcreteLocation> pack = ResourceConcreteLocation::Find(Symbol("<Pack>/"));
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->HasResource(Symbol("packed.txt")));
    EXPECT_EQ(static_cast<ResourceLocation_QBArchive*>(pack.Get())->GetCacheMode(), kResourceCacheModeNone)
        << "\"hdd\" selects no caching at creation, and the taken name kept the first";
}

TEST_F(ArchiveFunctions, CacheModesActiveStateAndLookUpByPath) {
    // Copies with the same bytes, so the three archives differ only in path and location name. One
    // file name has a capital letter.
    for (const char* copy : {"other.qbarch", "Zed.qbarch"})
        ScriptTest::MountedScriptFolder::WriteFileAt(mHolder + copy, ReadBytes(mHolder + "pack.qbarch"));
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        ResourceCreateConcreteArchiveLocation("<Pack>/", "pack.qbarch", "<Holder>/")
        ResourceCreateConcreteArchiveLocation("<Other>/", "other.qbarch", "<Holder>/")
        ResourceCreateConcreteArchiveLocation("<Zed>/", "Zed.qbarch", "<Holder>/")
    )"));
    ResourceLocation_QBArchive* const pack = ArchiveNamed("<Pack>/");
    ResourceLocation_QBArchive* const other = ArchiveNamed("<Other>/");
    ASSERT_TRUE(pack && other);
    // The path as the archive itself gives it. The script functions look archives up by this text,
    // so it is taken from the archive and not put together from the folder and file name.
    const std::string packPath = pack->GetPath().c_str();
    const std::string otherPath = other->GetPath().c_str();
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/archive_find.lua", {{"PACK", packPath}}));
    EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
        ResourceArchiveSetCacheMode("$PACK", "hddsync")
        ResourceArchiveSetCacheMode("$OTHER", "MEM")
    )", {{"PACK", packPath}, {"OTHER", otherPath}})));
    // Only the recorded mode is checked, because this fixture does not start the disk cache;
    // ArchiveCaching does.
    EXPECT_EQ(pack->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeDiskSync);
    EXPECT_EQ(other->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeMemory) << "modes compare as Symbols";
    // Nothing so far may have been reported, so the rise of two checked further down belongs to
    // the next two calls alone.
    EXPECT_EQ(ScriptErrors(), before);
    // One mode that is refused and one path that no archive has: each is reported once, and
    // neither changes a mode.
    EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
        ResourceArchiveSetCacheMode("$OTHER", "hdd")
        ResourceArchiveSetCacheMode("elsewhere", "mem")
    )", {{"OTHER", otherPath}})));
    EXPECT_EQ(other->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeMemory) << "\"hdd\" is ignored";
    EXPECT_EQ(ScriptErrors(), before + 2);

    // Active once a set mounts it under "<>".
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/archive_active.lua", {{"PACK", packPath}, {"OTHER", otherPath}}));
}

TEST_F(ArchiveFunctions, WaitingForCachingSleepsOnlyOnAKnownArchive) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        ResourceCreateConcreteArchiveLocation("<Pack>/", "pack.qbarch", "<Holder>/")
    )"));
    const std::string path = ArchiveNamed("<Pack>/")->GetPath().c_str();
    // RunLuaThread answers true when the thread ran to its end at once and false when it was left
    // sleeping; the checks here rely on that difference.
    EXPECT_TRUE(ScriptTest::RunLuaThread("ResourceArchiveWaitForCaching('nowhere.qbarch')"))
        << "an unknown archive returns at once";
    // A known archive that is not caching: the thread sleeps until its handler is polled.
    EXPECT_FALSE(ScriptTest::RunLuaThread(Fill("ResourceArchiveWaitForCaching('$PATH') waited = true", {{"PATH", path}})));
    ScriptTest::StepFrames(2);
    // "waited" is a global, so this separate chunk can see it. It is set after the wait, so true
    // means that the thread was resumed.
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(waited, true)"));
}

// Archives copied into the disk cache while scripts wait for them.
class ArchiveCaching : public ArchiveFunctions {
protected:
    // The scheduler, the heap and the container cache are started before the disk cache. TearDown
    // ends them in the opposite order.
    void SetUp() override {
        ArchiveFunctions::SetUp();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncHeap::Initialize());
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        DiskCache::Initialize();
        // Reports 2^50 bytes free whatever the machine has, so a full disk cannot change the
        // outcome of the tests.
        DiskCache::Get()->SetFreeSpaceQuery([](const String&, uint64_t& out) {
            out = uint64_t(1) << 50;
            return true;
        });
        mCacheFolder = MakeFolder("Cache");
        Ptr<ResourceConcreteLocation> cache;
        DiskCache::CreateLocation(cache, String(mCacheFolder.c_str()));
        ASSERT_TRUE(cache);
    }
    void TearDown() override {
        // Waiting threads and the cache hold locations, which the base ends.
        ScriptManager::KillAllThreads(L);
        // The disk cache goes before the base destroys the locations. The services started ahead
        // of it stay up until those locations are gone.
        DiskCache::Shutdown();
        ArchiveFunctions::TearDown();
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
    }

    // An archive of several cache blocks in the holder, made "<file>/"; its path.
    std::string MakeBigArchive(const std::string& file) {
        std::vector<uint8_t> bytes(3 * DiskCache::kBlockSize);
        // A simple generator fills the content; the unsigned arithmetic wraps at 32 bits by
        // definition. The seed is the length of the name, so runs repeat exactly, and big0.qbarch
        // and big1.qbarch, both 11 characters, get the same bytes. Bytes without a pattern hardly
        // compress, so the archive keeps its size even if it is packed.
        uint32_t state = uint32_t(file.size()) * 2654435761u;
        for (uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            byte = uint8_t(state >> 24);
        }
        ArchiveTest::ArchiveWriter writer(4);
        EXPECT_TRUE(writer.Add("big.bin", bytes));
        ScriptTest::MountedScriptFolder::WriteFileAt(mHolder + file, ArchiveTest::WrapInContainer(writer.Build()));
        // Fill replaces both uses of $F: for big0.qbarch the location becomes "<big0.qbarch>/",
        // the name looked up next.
        EXPECT_TRUE(ScriptTest::RunLua(
            Fill("ResourceCreateConcreteArchiveLocation('<$F>/', '$F', '<Holder>/')", {{"F", file}})));
        ResourceLocation_QBArchive* const archive = ArchiveNamed(("<" + file + ">/").c_str());
        EXPECT_TRUE(archive);
        return archive ? archive->GetPath().c_str() : "";
    }

    size_t CachedFiles() const {
        size_t count = 0;
        // The comparison adds 1 or 0, so files ending in ".temp" are left out. Subfolders are not
        // searched.
        for (const auto& entry : std::filesystem::directory_iterator(mCacheFolder))
            count += entry.path().extension() != ".temp";
        return count;
    }

    std::string mCacheFolder;
};

TEST_F(ArchiveCaching, AScriptThreadSleepsUntilItsArchiveIsCopied) {
    // The last mode decides the outcome. Where 'hddasync' comes first and the synchronous mode
    // follows, the second call completes the copy already begun. These cases also pass the mode in
    // capitals and as a Symbol value.
    const struct {
        const char* modes;   // set in turn before the wait
        bool bCopiedAtOnce;  // the copy is complete when the last mode returns
    } cases[] = {
        {"'hddsync'", true},
        {"'hddasync'", false},
        {"'hddasync', 'HDDSYNC'", true},
        {"'hddasync', StringToSymbol('hddsync')", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modes);
        // Each case has its own file, so a copy cached by an earlier case cannot satisfy this one.
        const std::string file = "big" + std::to_string(index++) + ".qbarch";
        const std::string path = MakeBigArchive(file);
        ResourceLocation_QBArchive* const archive = ArchiveNamed(("<" + file + ">/").c_str());
        ASSERT_TRUE(archive);
        const size_t filesBefore = CachedFiles();
        const int errors = ScriptErrors();
        // "done" is cleared first because the global is still true from the case before, which
        // would end the loop below too early. $MODES is pasted into a table constructor, so the
        // modes are set in the order listed.
        EXPECT_FALSE(ScriptTest::RunLuaThread(Fill(R"(
            done = false
            for _, mode in ipairs({ $MODES }) do ResourceArchiveSetCacheMode("$PATH", mode) end
            ResourceArchiveWaitForCaching("$PATH")
            done = true
        )", {{"MODES", c.modes}, {"PATH", path}})))
            << "the thread sleeps at least until its handler is polled";
        EXPECT_EQ(ScriptErrors(), errors);
        // DiskCache's Update has not been called yet in this case, so an asynchronous copy must
        // still be marked as running.
        EXPECT_EQ(archive->IsCaching(), !c.bCopiedAtOnce);
        EXPECT_EQ(archive->GetCacheMode(), c.bCopiedAtOnce ? ResourceLocation_QBArchive::kCacheModeDiskSync
                                                           : ResourceLocation_QBArchive::kCacheModeDiskAsync);
        // Each frame: the disk cache's step, then the scripts', until the
        // thread wakes or the hang guard passes.
        int frames = 0;
        bool bDone = false;
        // If the wake-up never comes, the loop ends at this time and the check on bDone fails, so
        // the test does not hang.
        const auto deadline = HangGuardDeadline();
        while (!bDone && std::chrono::steady_clock::now() < deadline) {
            // Sampled before Update, which allows one frame of grace. If the copy ends during
            // frame 5, the thread may still sleep at the end of that frame. In frame 6 this value
            // is false, so a thread still asleep there is a failure. After a synchronous copy it
            // is false from the start, so the thread must wake in frame 1.
            const bool bCachingBefore = archive->IsCaching();
            DiskCache::Get()->Update();
            // Gives the background jobs time to run between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ScriptTest::StepFrames(1);
            ++frames;
            lua_getglobal(L, "done");
            bDone = lua_toboolean(L, -1) != 0;
            // The global pushed above is removed each frame, or the Lua stack would grow for as
            // long as the loop runs.
            lua_pop(L, 1);
            if (bDone)
                EXPECT_FALSE(archive->IsCaching()) << "woke while still copying";
            else if (!archive->IsCaching() && !bCachingBefore)
                ADD_FAILURE() << "slept a whole frame after the copy ended";
        }
        EXPECT_TRUE(bDone);
        // A finished copy costs the thread a single frame. An unfinished one must keep it asleep
        // over several, which shows that it truly waited.
        if (c.bCopiedAtOnce)
            EXPECT_EQ(frames, 1);
        else
            EXPECT_GT(frames, 2);
        // Exactly one finished file for each case, also where the mode changed from asynchronous
        // to synchronous during the copy.
        EXPECT_EQ(CachedFiles(), filesBefore + 1);
    }
}

TEST_F(ArchiveCaching, OutsideAThreadWaitingReportsAndReturns) {
    const std::string path = MakeBigArchive("big.qbarch");
    ResourceLocation_QBArchive* const archive = ArchiveNamed("<big.qbarch>/");
    ASSERT_TRUE(archive);
    const int errors = ScriptErrors();
    // A plain chunk is not a script thread and cannot sleep, so the wait must return instead. The
    // mode is set first so that the archive really is copying when the wait is refused, and the
    // unknown archive in between must pass without a report.
    EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
        ResourceArchiveSetCacheMode("$PATH", "hddasync")
        ResourceArchiveWaitForCaching("nowhere.qbarch")
        ResourceArchiveWaitForCaching("$PATH")
        returned = true
    )", {{"PATH", path}})));
    EXPECT_EQ(ScriptErrors(), errors + 1) << "only the known archive's wait is refused";
    EXPECT_TRUE(archive->IsCaching()) << "the copy goes on in the background";
    // A thread still waiting when the scripts end lets go of its wait.
    EXPECT_FALSE(ScriptTest::RunLuaThread(Fill("ResourceArchiveWaitForCaching('$PATH')", {{"PATH", path}})));
    // The memory mode asks nothing of the disk cache.
    const std::string other = MakeBigArchive("other.qbarch");
    // Compared as a difference, since the first archive's copy may already have left an entry in
    // the folder.
    const size_t filesBefore = CachedFiles();
    EXPECT_TRUE(ScriptTest::RunLua(Fill("ResourceArchiveSetCacheMode('$PATH', 'mem')", {{"PATH", other}})));
    EXPECT_EQ(ArchiveNamed("<other.qbarch>/")->GetCacheMode(), ResourceLocation_QBArchive::kCacheModeMemory);
    EXPECT_FALSE(ArchiveNamed("<other.qbarch>/")->IsCaching());
    EXPECT_EQ(CachedFiles(), filesBefore);
}

// ---- Address queries ---------------------------------------------------------

TEST_F(ResourceSetFunctions, AddressQueriesNameTheResourceAndTheLocationHoldingIt) {
    const std::string folder = MountFolder("Held", "<Held>/", {"held.txt"});
    // Hangs the folder under the master location, so that a query giving only the resource name
    // has a way to reach held.txt.
    ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("held"),
                                               0, ResourceConcreteLocation::Find(Symbol("<Held>/")).Get()));
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource_set/address_queries.lua", {{"FOLDER", folder}}));
    EXPECT_EQ(ScriptErrors(), before) << "these reports carry no ScriptError label";
}

} // namespace ResourceSetFunctionsTest
