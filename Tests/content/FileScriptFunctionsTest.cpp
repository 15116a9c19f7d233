// The File script functions as a game calls them: names found through the
// master location, copies, read-only state, the one-at-a-time folder search,
// the file-name helpers, and names that try to leave the mounted folders.

#include "ResourceLayoutFixture.h"

#include "GameEngine/properties/PropertySet.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace FileScriptFunctionsTest {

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
    EXPECT_TRUE(ContentTest::RunCaseFile("file/name_helpers.lua"));
}

TEST_F(FileFunctions, FixedAnswersAndNoWorkingFolderChange) {
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof(before)));
    EXPECT_TRUE(ContentTest::RunCaseFile("file/fixed_answers.lua"));
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof(after)));
    EXPECT_STREQ(before, after);
}

TEST_F(FileFunctions, ExistsLooksUpTheFileNameButDeleteTheWholeName) {
    EXPECT_TRUE(ContentTest::RunCaseFile("file/exists.lua"));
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
    std::string big(100000, 'q');
    big += "end";
    WriteText(mFolder + "big.txt", big);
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

// A disk that takes only so many bytes per file, like one that fills up part
// way through a copy: writes past the limit fail instead of raising a signal.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, mOld.rlim_max};
        mbSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    bool IsSet() const { return mbSet; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mbSet = false;
};

TEST_F(FileFunctions, ACopyThatFailsPartWayKeepsTheFileItWouldReplace) {
    const std::string big = std::string(200000, 'n') + "end";
    WriteText(mFolder + "big.txt", big);
    ResourceDirectory::RefreshAll();
    {
        const ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_TRUE(ScriptTest::RunLua("FileCopy('big.txt', 'one.txt') FileCopy('big.txt', 'fresh.txt')"));
    }
    // Compared whole, not shown: the bytes are many.
    EXPECT_TRUE(ReadText(mFolder + "one.txt") == "Game") << "the old file is lost";
    EXPECT_FALSE(std::filesystem::exists(mFolder + "fresh.txt")) << "no partial copy is left";
    for (const auto& entry : std::filesystem::directory_iterator(mFolder))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    EXPECT_TRUE(ScriptTest::RunLua("FileCopy('big.txt', 'one.txt')"));
    EXPECT_TRUE(ReadText(mFolder + "one.txt") == big);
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
    EXPECT_TRUE(ContentTest::RunCaseFile("file/search.lua", {{"FOLDER", mFolder}}));
}

TEST_F(FileFunctions, NamesThatLeaveTheFoldersAreRefusedAndReported) {
    const std::string absolute = mRoot + "outside.txt";
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("file/refused_names.lua", {{"ABSOLUTE", absolute}, {"FOLDER", mFolder}}));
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
    EXPECT_TRUE(ContentTest::RunCaseFile("file/bad_arguments.lua"));
    EXPECT_EQ(ScriptErrors(), before + 11) << "one report for each call";
    EXPECT_TRUE(std::filesystem::exists(mFolder + "one.txt"));
}

} // namespace FileScriptFunctionsTest
