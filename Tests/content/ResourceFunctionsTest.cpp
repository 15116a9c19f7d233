// The resource script functions as a game calls them: resources in a real
// folder loaded, changed, saved, reverted, copied between locations, deleted,
// created and listed; wrong arguments; scripts trying to leave the folders.

#include "../handles/FaultyLocation.h"
#include "../handles/HandleTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "ResourceLayoutFixture.h"

#include "GameEngine/content/ContentScriptLibrary.h"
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
using ContentTest::SymbolShown;

// A folder whose every write is refused; it answers to "/locked/".
class LockedFolder final : public ResourceConcreteLocation {
public:
    // Wraps a real folder but reports an address of its own, so a script reaches this wrapper and
    // its refusals, not the folder location beneath it.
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
        // The result is cleared first, so a refused open gives a null stream even if the caller
        // passed in an old one. Any mode containing the write bit is refused, including one that
        // also reads.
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

// Runs Lua code against three places: the folder mounted by the base fixture, a second writable
// folder, and the locked one. The latter two lie outside the mounted folder, so a name that
// escapes or a copy that goes wrong can be seen on disk.
class ResourceFunctions : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        InstallHandleMetaOperationDefaults();
        mpCache = new ObjectCacheManager();
        mpConsole = std::make_unique<ConsoleCapture>();
        // Services and content functions are registered before the script manager starts. The test
        // helpers come after it because they are installed into the Lua state, which they need to
        // be given.
        InstallScriptServices();
        RegisterContentScriptFunctions();
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());

        mOutside = mOther.Create("outside");
        ASSERT_FALSE(mOutside.empty());
        // The trailing slashes matter: file names are later appended directly to these paths.
        mSecond = mOutside + "second/";
        mLockedFolder = mOutside + "locked/";
        std::filesystem::create_directories(mSecond);
        std::filesystem::create_directories(mLockedFolder);
        ResourceConcreteLocation_Directory::Create(mSecondLocation, Symbol("<Second>/"), String(mSecond.c_str()),
                                                   false);
        ASSERT_TRUE(mSecondLocation);
        // This local reference ends with SetUp; from then on the wrapper's own reference keeps the
        // inner location alive.
        Ptr<ResourceConcreteLocation> lockedInner;
        ResourceConcreteLocation_Directory::Create(lockedInner, Symbol("<LockedInner>/"),
                                                   String(mLockedFolder.c_str()), false);
        ASSERT_TRUE(lockedInner);
        mpLocked = new LockedFolder(lockedInner);
    }

    void TearDown() override {
        // Scripts stop first, as they may still use the services and the cache. The extra
        // locations are released before the base fixture shuts down the handle system, and their
        // folder is removed last, when nothing refers to it any more.
        ScriptManager::Shutdown();
        RemoveScriptServices();
        delete mpCache;
        mpLocked = nullptr;
        mSecondLocation = nullptr;
        HandleFixture::TearDown();
        mpConsole.reset();
        mOther.Remove();
    }

    // Replaces the folder placeholders with this run's temporary paths before running the code, so
    // scripts can write $FOLDER and $SECOND without knowing them.
    bool Run(const std::string& code) {
        return ScriptTest::RunLua(Fill(code, {{"FOLDER", mFolder}, {"SECOND", mSecond}}));
    }
    int ScriptErrors() const { return mpConsole->CountCategory("ScriptError"); }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The refresh makes the new file visible to directory locations that have already read their
    // folder.
    static void WriteText(const std::string& path, const std::string& text) {
        ScriptTest::MountedScriptFolder::WriteFileAt(path, std::vector<uint8_t>(text.begin(), text.end()));
        ResourceDirectory::RefreshAll();
    }

    // Looks in the registry without asking for a load, and gives null if there is no record or no
    // object. The cast is unchecked, so use it for Doc resources only. The pointer does not keep
    // the object loaded.
    Doc* LoadedDoc(const char* name) {
        HandleBase handle;
        Registry().Find(handle, Locator(name));
        return static_cast<Doc*>(handle.GetHandleObjectInfo() ? handle.GetHandleObjectInfo()->GetObject() : nullptr);
    }
    // Reads the file itself, bypassing any loaded object, so it shows what was really saved. A
    // missing, empty or unreadable file gives -1, so a test should not store -1 as a real value.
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
    // The object is changed in memory behind the script's back. The file still holds 5 until Save
    // runs, so finding 9 on disk proves that the changed state was written.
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
        // Setting 11 in every round makes the rows independent: afterwards 9 means the stored
        // state came back, and 11 means the refused call left the object alone.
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
    // Errors are compared with the count before the script, not with zero, so earlier output does
    // not affect the check.
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/bad_arguments.lua", {{"SECOND", mSecond}}));
    EXPECT_GT(ScriptErrors(), before);
}

TEST_F(ResourceFunctions, ScriptNamesNeverLeaveTheirLocation) {
    WriteText(PathOf("source.txt"), "inside");
    WriteDoc("note.tdoc", 3, "");
    const std::string& outside = mOutside;
    const int errorsBefore = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/escapes.lua",
                                         {{"OUTSIDE", outside}, {"FOLDER", mFolder}, {"SECOND", mSecond}}));
    EXPECT_GT(ScriptErrors(), errorsBefore);
    // Whole folder listings are compared, so a stray file under any name fails the test, not just
    // the names checked one by one below. The listing of the mounted folder further down works the
    // same way.
    EXPECT_EQ(ListFolder(outside), (std::vector<std::string>{"locked", "second"}));
    EXPECT_FALSE(std::filesystem::exists(outside + "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(mSecond + "taken.txt"));
    EXPECT_EQ(ReadText(PathOf("source.txt")), "inside");
    EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"note.tdoc", "source.txt"}));
}

TEST_F(ResourceFunctions, CopiesBetweenLocationsAndRefusedCopiesTouchNothing) {
    WriteText(PathOf("notes.txt"), "plain bytes");
    WriteDoc("note.tdoc", 7, "typed");
    // An existing file in the locked folder lets the test notice both an overwrite, since the text
    // must stay "old", and a newly created file, since the listing must stay at one name.
    WriteText(mLockedFolder + "kept.txt", "old");
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/copies.lua", {{"SECOND", mSecond}}));
    EXPECT_EQ(ReadText(mSecond + "notes-copy.txt"), "plain bytes");
    // Typed resources are compared by their decoded value and plain files by their bytes. The
    // sources are checked again afterwards, so a copy that moved or altered its source fails.
    EXPECT_EQ(StoredValue(mSecond + "note-copy.tdoc"), 7);
    EXPECT_EQ(ReadText(mSecond + "logical-copy.txt"), "plain bytes");
    EXPECT_EQ(StoredValue(mSecond + "logical-copy.tdoc"), 7);
    EXPECT_EQ(ReadText(PathOf("notes.txt")), "plain bytes");
    EXPECT_EQ(StoredValue(PathOf("note.tdoc")), 7);
    EXPECT_EQ(ReadText(mLockedFolder + "kept.txt"), "old");
    EXPECT_EQ(ListFolder(mLockedFolder), std::vector<std::string>{"kept.txt"});
}

TEST_F(ResourceFunctions, CreateDeleteAndExistence) {
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/create_delete.lua",
                                         {{"FOLDER", mFolder}, {"HOLDER", SymbolShown("<HandleTest>/")}}));
    // The script runs its own checks; these look at the disk afterwards, so a deletion that only
    // changed the engine's view would not pass.
    EXPECT_FALSE(std::filesystem::exists(PathOf("made.tdoc")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("notes.tdoc")));
}

TEST_F(ResourceFunctions, PinningUnloadingAndPreloadBatches) {
    WriteDoc("note.tdoc", 2, "");
    const int32_t batch = GetPreloadBatchNumber();
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/pinning.lua"));
    // The expected net change is 4 - 2 = 2, measured from the number read before the script, so
    // the starting value does not matter.
    EXPECT_EQ(GetPreloadBatchNumber(), batch + 4 - 2);
}

TEST_F(ResourceFunctions, EnumeratesByPatternThroughTheMasterAndPerLocation) {
    // The names mix letter case and extension, so a pattern has both something to match and
    // something to leave out.
    for (const char* name : {"b2.txt", "a1.txt", "B1.txt", "c.tdoc"})
        WriteText(PathOf(name), name);
    WriteText(mSecond + "a3.txt", "second");   // not under "<>"
    // Symbols ascending as unsigned 64-bit values.
    std::vector<std::string> symbolOrder{"b2.txt", "b1.txt"};
    // Symbols sort by their CRC and not by their text, so which of the two names comes first is
    // worked out here. The script receives the result as B_FIRST and B_SECOND and need not assume
    // an alphabetical order.
    std::sort(symbolOrder.begin(), symbolOrder.end(),
              [](const std::string& a, const std::string& b) {
                  return Symbol(a.c_str()).GetCRC() < Symbol(b.c_str()).GetCRC();
              });
    EXPECT_TRUE(ContentTest::RunCaseFile("resource/enumeration.lua",
                                         {{"B_FIRST", SymbolShown(symbolOrder[0].c_str())},
                                          {"B_SECOND", SymbolShown(symbolOrder[1].c_str())},
                                          {"A3_SYMBOL", SymbolShown("a3.txt")}}));
}

} // namespace ResourceFunctionsTest
