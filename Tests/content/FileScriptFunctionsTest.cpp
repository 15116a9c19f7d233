// The File script functions as a game calls them: names found through the
// master location, copies, read-only state, the one-at-a-time folder search,
// the file-name helpers, and names that try to leave the mounted folders.

#include "ResourceLayoutFixture.h"

#include "GameEngine/properties/PropertySet.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace FileScriptFunctionsTest {

using ContentTest::Fill;

class FileFunctions : public ContentTest::ResourceLayoutFixture {
protected:
    void SetUp() override {
        ResourceLayoutFixture::SetUp();
        mFolder = MountFolder("Game", "<Game>/", {"one.txt", "two.txt", "tool.lua", "state.prop"}, &mpLocation);
        ASSERT_TRUE(mpLocation && GetMasterLocation()->AddChild(Symbol("game"), 10, mpLocation.Get()));
        // Bait beside the mounted folder: no script may reach it.
        WriteText(mRoot + "outside.txt", "outside");
    }

    void TearDown() override {
        // Leaves no search behind for the next test.
        ScriptTest::RunLua("FileFindNext('')");
        mpLocation = nullptr;
        ResourceLayoutFixture::TearDown();
    }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool IsOwnerWritable(const char* name) const {
        const auto permissions = std::filesystem::status(mFolder + name).permissions();
        return (permissions & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
    }

    std::string mFolder;
    Ptr<ResourceConcreteLocation> mpLocation;
};

TEST_F(FileFunctions, NameHelpersFollowTheLastSeparatorAndTheLastDot) {
    const int before = ScriptErrors();
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local cases = {
            -- function, arguments, expected
            { FileGetFileName, { "a/b/c.txt" }, "c.txt" },
            { FileGetFileName, { "a\\b\\c.txt" }, "c.txt" },
            { FileGetFileName, { "pack.archive!inner/c.txt" }, "inner/c.txt" },
            { FileGetFileName, { "plain" }, "plain" },
            { FileGetExtension, { "a.b.c" }, "c" },
            { FileGetExtension, { "noext" }, "" },
            { FileGetExtension, { "trailing." }, "" },
            { FileSetExtension, { "a.b.c", ".x" }, "a.b.x" },
            { FileSetExtension, { "abc", "x" }, "abc.x" },
            { FileSetExtention, { "a.b.c", ".x" }, "a.b.x" },
            { FileSetExtention, { "abc", "x" }, "abc.x" },
            { FileStripExtension, { "a.b.c" }, "a.b" },
            { FileStripExtension, { "abc" }, "abc" },
            { FileStripExtention, { "a.b.c" }, "a.b" },
            { FileStripExtention, { "abc" }, "abc" },
        }
        for i, case in ipairs(cases) do
            expect_eq(case[1](table.unpack(case[2])), case[3], "case " .. i)
        end
    )"));
    EXPECT_EQ(ScriptErrors(), before);
}

TEST_F(FileFunctions, FixedAnswersAndNoWorkingFolderChange) {
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof(before)));
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        FileSetCWD("/")
        FileSetCWD("..")
        FileClearLastErrorCorruptSaveFile()
        expect_eq(FileIsLastErrorCorruptSaveFile(), false)
        expect_eq(FileGetHomeDirectory(), "")
    )"));
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof(after)));
    EXPECT_STREQ(before, after);
}

TEST_F(FileFunctions, ExistsLooksUpTheFileNameButDeleteTheWholeName) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local cases = {
            -- argument, exists
            { "one.txt", true },
            { "ONE.TXT", true },
            { "some/folder/one.txt", true },
            { "missing.txt", false },
            { "", false },
        }
        for i, case in ipairs(cases) do
            expect_eq(FileExists(case[1]), case[2], "case " .. i)
        end
        -- Globally: a wildcard over the mounted names.
        expect_eq(FileExistsGlobal("*.lua"), true)
        expect_eq(FileExistsGlobal("t?o.txt"), true)
        expect_eq(FileExistsGlobal("*.bin"), false)
    )"));
    // A folder before the name finds nothing to delete.
    EXPECT_TRUE(ScriptTest::RunLua("FileDelete('folder/one.txt')"));
    EXPECT_TRUE(std::filesystem::exists(mFolder + "one.txt"));
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        FileDelete("one.txt")
        expect_eq(FileExists("one.txt"), false)
        FileDelete("one.txt")
    )"));
    EXPECT_FALSE(std::filesystem::exists(mFolder + "one.txt"));
    EXPECT_TRUE(std::filesystem::exists(mFolder + "two.txt"));
}

TEST_F(FileFunctions, CopyWritesTheWholeSourceBesideIt) {
    WriteText(mFolder + "big.txt", std::string(100000, 'q') + "end");
    ResourceDirectory::RefreshAll();
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        FileCopy("big.txt", "copy.txt")
        expect_eq(FileExists("copy.txt"), true)
        FileCopy("missing.txt", "never.txt")
        expect_eq(FileExists("never.txt"), false)
    )"));
    EXPECT_EQ(ReadText(mFolder + "copy.txt"), ReadText(mFolder + "big.txt"));
    EXPECT_FALSE(std::filesystem::exists(mFolder + "never.txt"));
}

TEST_F(FileFunctions, ReadOnlyStateFollowsTheResourceHandle) {
    GetMetaClassDescription<PropertySet>();
    EXPECT_TRUE(ScriptTest::RunLua("FileMakeReadOnly('state.prop')"));
    EXPECT_FALSE(IsOwnerWritable("state.prop"));
    EXPECT_TRUE(IsOwnerWritable("one.txt"));
    EXPECT_TRUE(ScriptTest::RunLua("FileMakeWriteable('state')"));
    EXPECT_FALSE(IsOwnerWritable("state.prop")) << "a bare name is no resource";
    EXPECT_TRUE(ScriptTest::RunLua("FileMakeWriteable('state.prop')"));
    EXPECT_TRUE(IsOwnerWritable("state.prop"));
    // A name no location holds changes nothing and raises nothing.
    EXPECT_TRUE(ScriptTest::RunLua("FileMakeReadOnly('missing.txt')"));
}

TEST_F(FileFunctions, SearchListsEachMatchOnceThenEnds) {
    EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
        local folder = "$FOLDER"
        local cases = {
            -- mask, folder, names in order
            { "*.txt", folder, { "one.txt", "two.txt" } },
            { "T*", folder, { "tool.lua", "two.txt" } },
            { "*.bin", folder, {} },
            { "*", "/", {} },
            { "*", folder .. "../", {} },
        }
        for i, case in ipairs(cases) do
            local found = {}
            local name = FileFindFirst(case[1], case[2])
            while name do
                found[#found + 1] = name
                name = FileFindNext(case[1])
            end
            expect_eq(table.concat(found, ","), table.concat(case[3], ","), "case " .. i)
            -- After the nil nothing restarts.
            expect_eq(FileFindNext(case[1]), nil, "case " .. i .. " after the end")
        end
        -- Another mask ends a running search at once.
        expect_eq(FileFindFirst("*.txt", folder), "one.txt")
        expect_eq(FileFindNext("*.lua"), nil)
        expect_eq(FileFindNext("*.txt"), nil)
        -- A new search replaces the running one.
        expect_eq(FileFindFirst("*.txt", folder), "one.txt")
        expect_eq(FileFindFirst("*.lua", folder), "tool.lua")
        expect_eq(FileFindNext("*.lua"), nil)
    )", {{"FOLDER", mFolder}})));
}

TEST_F(FileFunctions, NamesThatLeaveTheFoldersAreRefusedAndReported) {
    const std::string absolute = mRoot + "outside.txt";
    const int before = ScriptErrors();
    EXPECT_TRUE(ScriptTest::RunLua(Fill(R"(
        local refused = {
            "$ABSOLUTE", "../outside.txt", "<User>/../outside.txt", "..\\outside.txt",
            "C:outside.txt", "..", "one.txt\0/../../outside.txt", "line\nbreak.txt",
            string.rep("a/", 3000) .. "x.txt",
        }
        for i, name in ipairs(refused) do
            FileDelete(name)
            FileCopy("one.txt", name)
            FileCopy(name, "stolen.txt")
            FileMakeReadOnly(name)
            expect_eq(FileExistsGlobal(name), false, "case " .. i .. " global")
            expect_eq(FileFindFirst(name, "$FOLDER"), nil, "case " .. i .. " search")
        end
        -- Only the last part of a path is looked up, and only inside "<>".
        expect_eq(FileExists("$ABSOLUTE"), false)
        expect_eq(FileExists("one.txt\0"), false)
        expect_eq(FileExists(string.rep("b", 5000)), false)
    )", {{"ABSOLUTE", absolute}, {"FOLDER", mFolder}})));
    // Six reports for each of the nine names, one for the NUL name above.
    EXPECT_EQ(ScriptErrors(), before + 9 * 6 + 1);
    EXPECT_EQ(ReadText(absolute), "outside");
    EXPECT_TRUE(std::filesystem::exists(mFolder + "one.txt"));
    EXPECT_TRUE(IsOwnerWritable("one.txt"));
    EXPECT_FALSE(std::filesystem::exists(mFolder + "stolen.txt"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mRoot))
        ++entries;
    EXPECT_EQ(entries, 2u) << "only the mounted folder and the bait";
}

TEST_F(FileFunctions, ArgumentsOfTheWrongTypeAreReported) {
    const int before = ScriptErrors();
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local function results(...) return select("#", ...), ... end
        local cases = {
            -- function, arguments, result count, first result
            { FileExists, {}, 1, false },
            { FileExists, { {} }, 1, false },
            { FileExistsGlobal, { true }, 1, false },
            { FileFindFirst, { "*" }, 1, nil },
            { FileFindNext, {}, 1, nil },
            { FileGetFileName, { nil }, 0, nil },
            { FileGetExtension, { {} }, 0, nil },
            { FileSetExtension, { "a" }, 0, nil },
            { FileStripExtension, { false }, 0, nil },
            { FileDelete, { {} }, 0, nil },
            { FileCopy, { "one.txt" }, 0, nil },
        }
        for i, case in ipairs(cases) do
            local count, first = results(case[1](table.unpack(case[2], 1, 2)))
            expect_eq(count, case[3], "case " .. i .. " result count")
            expect_eq(first, case[4], "case " .. i .. " result")
        end
        -- A number is read as its text.
        expect_eq(FileGetExtension(1.5), "5")
    )"));
    EXPECT_EQ(ScriptErrors(), before + 11);
    EXPECT_TRUE(std::filesystem::exists(mFolder + "one.txt"));
}

} // namespace FileScriptFunctionsTest
