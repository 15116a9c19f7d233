// The resource script functions as a game calls them: resources in a real
// folder loaded, changed, saved, reverted, copied between locations, deleted,
// created and listed; wrong arguments; scripts trying to leave the folders.

#include "../handles/FaultyLocation.h"
#include "../handles/HandleTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "ResourceLayoutFixture.h"

#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/script/ScriptServices.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace ResourceFunctionsTest {

using namespace HandleTest;
using ContentTest::Fill;
using ContentTest::SymbolText;

// A folder whose every write is refused; it answers to "/locked/".
class LockedFolder final : public ResourceConcreteLocation {
public:
    explicit LockedFolder(const Ptr<ResourceConcreteLocation>& inner)
        : ResourceConcreteLocation(Symbol("<Locked>/")), mpInner(inner),
          mAddress(eResourceAddress_File, Symbol("///locked/")) {}

    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override {
        return mpInner->GetResourceNames(out, mask);
    }
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override { return mpInner->HasResource(name); }
    uint32_t GetResourceState(Symbol name) override { return mpInner->GetResourceState(name); }
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) override {
        return mpInner->GetResourceInfo(name, info);
    }
    void GetResourceName(String& out, Symbol name) override { mpInner->GetResourceName(out, name); }
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override {
        out = nullptr;
        if (!(mode & kResourceOpenWrite))
            mpInner->OpenResource(out, name, mode, creation);
    }
    bool Delete(Symbol) override { return false; }
    void CreateResource(Ptr<DataStream>& out, const String&, uint32_t) override { out = nullptr; }

private:
    Ptr<ResourceConcreteLocation> mpInner;
    ResourceAddress mAddress;
};

class ResourceFunctions : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        InstallHandleMetaOperationDefaults();
        mpCache = new ObjectCacheManager();
        mpConsole = std::make_unique<ConsoleCapture>();
        InstallScriptServices();
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());

        mOutside = mOther.Create("outside");
        ASSERT_FALSE(mOutside.empty());
        mSecond = mOutside + "second/";
        mLockedFolder = mOutside + "locked/";
        std::filesystem::create_directories(mSecond);
        std::filesystem::create_directories(mLockedFolder);
        ResourceConcreteLocation_Directory::Create(mSecondLocation, Symbol("<Second>/"), String(mSecond.c_str()),
                                                   false);
        ASSERT_TRUE(mSecondLocation);
        Ptr<ResourceConcreteLocation> lockedInner;
        ResourceConcreteLocation_Directory::Create(lockedInner, Symbol("<LockedInner>/"),
                                                   String(mLockedFolder.c_str()), false);
        ASSERT_TRUE(lockedInner);
        mpLocked = new LockedFolder(lockedInner);
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        RemoveScriptServices();
        delete mpCache;
        mpLocked = nullptr;
        mSecondLocation = nullptr;
        HandleFixture::TearDown();
        mpConsole.reset();
        mOther.Remove();
    }

    bool Run(const std::string& code) {
        return ScriptTest::RunLua(Fill(code, {{"FOLDER", mFolder}, {"SECOND", mSecond}}));
    }
    int ScriptErrors() const { return mpConsole->CountCategory("ScriptError"); }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteText(const std::string& path, const std::string& text) {
        ScriptTest::MountedScriptFolder::WriteFileAt(path, std::vector<uint8_t>(text.begin(), text.end()));
        ResourceDirectory::RefreshAll();
    }

    Doc* LoadedDoc(const char* name) {
        HandleBase handle;
        Registry().Find(handle, Locator(name));
        return static_cast<Doc*>(handle.GetHandleObjectInfo() ? handle.GetHandleObjectInfo()->GetObject() : nullptr);
    }
    int32_t StoredValue(const std::string& path) {
        const std::string bytes = ReadText(path);
        Doc doc;
        return !bytes.empty() && ReadObject(std::vector<uint8_t>(bytes.begin(), bytes.end()), doc) == eMetaOp_Succeed
                   ? doc.mValue
                   : -1;
    }

    ObjectCacheManager* mpCache = nullptr;
    std::unique_ptr<ConsoleCapture> mpConsole;
    TempFolder mOther;      // beside the mounted folder: the other locations
    std::string mOutside;   // holds only the two folders below
    std::string mSecond;
    std::string mLockedFolder;
    Ptr<ResourceConcreteLocation> mSecondLocation;
    Ptr<ResourceConcreteLocation> mpLocked;
};

TEST_F(ResourceFunctions, LoadChangeSaveAndRevertToTheStoredState) {
    WriteDoc("note.tdoc", 5, "stored");
    ASSERT_TRUE(Run(R"(
        assert(Load("note.tdoc") ~= nil, "loaded")
        expect_eq(ResourceIsLoaded("note.tdoc"), true)
        expect_eq(ResourceGetName("note.tdoc"), "note.tdoc")
    )"));
    ASSERT_TRUE(LoadedDoc("note.tdoc"));
    LoadedDoc("note.tdoc")->mValue = 9;
    ASSERT_TRUE(Run(R"( expect_eq(Save("note.tdoc"), true) )"));
    EXPECT_EQ(StoredValue(PathOf("note.tdoc")), 9);

    // Each revert starts from a change in memory; the stored 9 comes back
    // only when the revert is done.
    const struct {
        const char* location;   // Lua expression of the second argument
        bool reverted;
    } cases[] = {
        {"nil", true},
        {"''", true},
        {"'$FOLDER'", true},
        {"'locator:x'", false},
        {"'qbcache:x'", false},
        {"'/nowhere/'", false},
        {"'<Nothing'", false},
    };
    for (const auto& row : cases) {
        LoadedDoc("note.tdoc")->mValue = 11;
        EXPECT_TRUE(Run(std::string("expect_eq(Revert('note.tdoc', ") + row.location + "), " +
                        (row.reverted ? "true" : "false") + ")"))
            << row.location;
        ASSERT_TRUE(LoadedDoc("note.tdoc")) << row.location;
        EXPECT_EQ(LoadedDoc("note.tdoc")->mValue, row.reverted ? 9 : 11) << row.location;
    }
}

TEST_F(ResourceFunctions, WrongArgumentsGiveTheDocumentedResults) {
    WriteDoc("note.tdoc", 1, "");
    const int before = ScriptErrors();
    EXPECT_TRUE(Run(R"(
        local function results(...) return select("#", ...), ... end
        local cases = {
            -- function, arguments, result count, first result
            { Load, {}, 1, nil },
            { Load, { 42 }, 1, nil },
            { Load, { "missing.tdoc" }, 1, nil },
            { LoadWithEncryptionKey, { "missing.tdoc", "key" }, 1, nil },
            { PreLoad, {}, 1, false },
            { PreLoad, { "x.tdoc" }, 1, true },
            { PreloadAsync, { "x.tdoc", 3 }, 1, true },
            { ResourceIsLoaded, { "missing.tdoc" }, 1, false },
            { Save, {}, 1, false },
            { Revert, {}, 1, false },
            { ResourceDelete, { "missing.tdoc" }, 1, false },
            { ResourceCopy, {}, 1, false },
            { ResourceCopy, { "missing.txt", "$SECOND" .. "never.txt" }, 1, false },
            { Create, {}, 1, false },
            { Create, { "notes.unknowntype" }, 1, false },
            { Create, { "locator:notes.tdoc" }, 1, false },
            { ResourceExists, {}, 1, false },
            { ResourceExists, { "" }, 1, false },
            { ResourceExists, { 12 }, 1, false },
            { ResourceExists, { {} }, 1, false },
            { ResourceExists, { "missing.tdoc" }, 1, false },
            { ResourceExists, { "qbcache:note.tdoc" }, 1, false },
            { ResourceGetName, { "missing.tdoc" }, 1, nil },
            { ResourceAddressGetResourceName, { "" }, 1, nil },
            { ResourceAddressGetResourceName, { "qbcache:prefs.prop" }, 1, "prefs.prop" },
            { ResourceResolveAddressToConcreteLocationID, { "missing.txt" }, 1, nil },
            { Unload, { "missing.tdoc" }, 0, nil },
            { _LoadAsync, { "note.tdoc", 2 }, 0, nil },
            { SaveAsJSON, { "note.tdoc" }, 1, false },
            { ResourceGetURL, { "note.tdoc" }, 1, nil },
            { ResourceResolveURLToConcrete, { "note.tdoc" }, 1, nil },
            { ResourceGetURLAsLocal, { "note.tdoc" }, 1, nil },
            { ResourceSetLoadingCall, { "OnLoading" }, 0, nil },
            { ResourceSaveManifest, { "m" }, 0, nil },
            { ResourceLoadManifest, { "m" }, 0, nil },
            { ResourceGetLoadingCall, {}, 1, "" },
            { ResourceOpenUser, { "a", 2 }, 2, "a" },
        }
        for i, case in ipairs(cases) do
            local count, first = results(case[1](table.unpack(case[2])))
            expect_eq(count, case[3], "case " .. i .. " result count")
            expect_eq(first, case[4], "case " .. i .. " result")
        end
        expect_eq(ResourceIsLoaded("note.tdoc"), false, "nothing loaded the stored note")
    )"));
    EXPECT_GT(ScriptErrors(), before);
}

TEST_F(ResourceFunctions, ScriptNamesNeverLeaveTheirLocation) {
    WriteText(PathOf("source.txt"), "inside");
    WriteDoc("note.tdoc", 3, "");
    const std::string& outside = mOutside;
    const int errorsBefore = ScriptErrors();
    EXPECT_TRUE(Run(Fill(R"(
        local names = {
            "../escape.txt", "..\\escape.txt", "sub/escape.txt", "$OUTSIDEescape.txt", "/etc/escape.txt",
            "C:/Windows/escape.txt", "qbcache:../escape.tdoc", "bad\nname.txt", "nul\0name.tdoc",
            "logical:<HandleTest>/../escape.txt", "..", "$FOLDER../escape.tdoc", "$SECOND../escape.txt",
        }
        for _, name in ipairs(names) do
            expect_eq(Create(name), false, "Create " .. name)
            expect_eq(ResourceCopy("source.txt", name), false, "copy to " .. name)
            expect_eq(ResourceCopy("note.tdoc", name), false, "typed copy to " .. name)
            expect_eq(ResourceCopy(name, "$SECOND" .. "taken.txt"), false, "copy from " .. name)
            expect_eq(Load(name), nil, "Load " .. name)
            expect_eq(ResourceDelete(name), false, "delete " .. name)
            expect_eq(ResourceExists(name), false, "exists " .. name)
        end
    )", {{"OUTSIDE", outside}})));
    EXPECT_GT(ScriptErrors(), errorsBefore);
    EXPECT_EQ(ListFolder(outside), (std::vector<std::string>{"locked", "second"}));
    EXPECT_FALSE(std::filesystem::exists(outside + "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(mSecond + "taken.txt"));
    EXPECT_EQ(ReadText(PathOf("source.txt")), "inside");
    EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"note.tdoc", "source.txt"}));
}

TEST_F(ResourceFunctions, CopiesBetweenLocationsAndRefusedCopiesTouchNothing) {
    WriteText(PathOf("notes.txt"), "plain bytes");
    WriteDoc("note.tdoc", 7, "typed");
    WriteText(mLockedFolder + "kept.txt", "old");
    EXPECT_TRUE(Run(R"(
        local cases = {
            -- source, destination, result
            { "notes.txt", "$SECOND" .. "notes-copy.txt", true },
            { "note.tdoc", "$SECOND" .. "note-copy.tdoc", true },
            { "notes.txt", "logical:<Second>/logical-copy.txt", true },
            { "note.tdoc", "logical:<Second>/logical-copy.tdoc", true },
            { "notes.txt", "notes.txt", true },
            { "notes.txt", "/locked/kept.txt", false },
            { "notes.txt", "/locked/new.txt", false },
            { "note.tdoc", "/locked/note.tdoc", false },
            { "notes.txt", "qbcache:notes.txt", false },
            { "notes.txt", "/no/such/folder/x.txt", false },
        }
        for i, case in ipairs(cases) do
            expect_eq(ResourceCopy(case[1], case[2]), case[3], "case " .. i)
        end
    )"));
    EXPECT_EQ(ReadText(mSecond + "notes-copy.txt"), "plain bytes");
    EXPECT_EQ(StoredValue(mSecond + "note-copy.tdoc"), 7);
    EXPECT_EQ(ReadText(mSecond + "logical-copy.txt"), "plain bytes");
    EXPECT_EQ(StoredValue(mSecond + "logical-copy.tdoc"), 7);
    EXPECT_EQ(ReadText(PathOf("notes.txt")), "plain bytes");
    EXPECT_EQ(ReadText(mLockedFolder + "kept.txt"), "old");
    EXPECT_EQ(ListFolder(mLockedFolder), std::vector<std::string>{"kept.txt"});
}

TEST_F(ResourceFunctions, CreateDeleteAndExistence) {
    EXPECT_TRUE(Run(R"(
        expect_eq(Create("notes.tdoc"), true, "cache object")
        expect_eq(Create("notes.tdoc"), false, "second creation")
        expect_eq(ResourceExists("qbcache:notes.tdoc"), true)
        expect_eq(ResourceExists("notes.tdoc"), false, "no file was made")
        UnloadAll()
        expect_eq(ResourceExists("qbcache:notes.tdoc"), true, "kept through UnloadAll")

        expect_eq(Create("$FOLDER" .. "made.tdoc"), true, "stored object")
        expect_eq(ResourceExists("made.tdoc"), true)
        expect_eq(tostring(ResourceResolveAddressToConcreteLocationID("made.tdoc")), )" +
                    SymbolText("<HandleTest>/") + R"()
        assert(Load("made.tdoc") ~= nil)
        expect_eq(ResourceDelete("made.tdoc"), true)
        expect_eq(ResourceExists("made.tdoc"), false)
        expect_eq(ResourceDelete("made.tdoc"), false, "deleted twice")
    )"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("made.tdoc")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("notes.tdoc")));
}

TEST_F(ResourceFunctions, PinningUnloadingAndPreloadBatches) {
    WriteDoc("note.tdoc", 2, "");
    const int32_t batch = GetPreloadBatchNumber();
    EXPECT_TRUE(Run(R"(
        local h = Load("note.tdoc")
        ResourceSetNonPurgable(h, true)
        UnloadAll()
        expect_eq(ResourceIsLoaded(h), true, "pinned")
        ResourceSetNonPurgable("note.tdoc", false)
        Unload("note.tdoc")
        expect_eq(ResourceIsLoaded("note.tdoc"), false, "unloaded")
        assert(LoadWithEncryptionKey("note.tdoc") ~= nil, "loads again")
        ResourceAdvancePreloadBatch(3)
        ResourceAdvancePreloadBatch()
    )"));
    EXPECT_EQ(GetPreloadBatchNumber(), batch + 4);
}

TEST_F(ResourceFunctions, EnumeratesByPatternThroughTheMasterAndPerLocation) {
    for (const char* name : {"b2.txt", "a1.txt", "B1.txt", "c.tdoc"})
        WriteText(PathOf(name), name);
    WriteText(mSecond + "a3.txt", "second");   // not under "<>"
    // Symbols ascending as unsigned 64-bit values.
    std::vector<std::string> symbolOrder{"b2.txt", "b1.txt"};
    std::sort(symbolOrder.begin(), symbolOrder.end(),
              [](const std::string& a, const std::string& b) {
                  return Symbol(a.c_str()).GetCRC() < Symbol(b.c_str()).GetCRC();
              });
    EXPECT_TRUE(Run(R"(
        local function same(a, b, label)
            expect_eq(#a, #b, label .. " count")
            for i = 1, math.max(#a, #b) do expect_eq(tostring(a[i]), tostring(b[i]), label .. " " .. i) end
        end
        same(ResourceGetNames("*.txt"), { "B1.txt", "a1.txt", "b2.txt" }, "names")
        same(ResourceGetNames("a*"), { "a1.txt" }, "one")
        same(ResourceGetNames("*.none"), {}, "none")
        same(ResourceGetSymbols("b*"), { )" +
                    SymbolText(symbolOrder[0].c_str()) + ", " + SymbolText(symbolOrder[1].c_str()) + R"( }, "symbols")
        same(ResourceLocationGetNames("<Second>/", "*"), { "a3.txt" }, "second")
        same(ResourceLocationGetNames("<HandleTest>/", "*.tdoc"), { "c.tdoc" }, "typed")
        same(ResourceLocationGetSymbols("<Second>/", "*"), { )" +
                    SymbolText("a3.txt") + R"( }, "second symbols")
        same(ResourceLocationGetNames("<NoSuch>", "*"), {}, "unknown")
        same(ResourceLocationGetSymbols("<NoSuch>", "*"), {}, "unknown symbols")
    )"));
}

} // namespace ResourceFunctionsTest
