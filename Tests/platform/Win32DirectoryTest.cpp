/*
 * Exercises file and folder calls against a real temporary folder: pattern listing, attributes,
 * moves, recursive walks, tree removal and the choice of temporary path. The fixture makes a fresh
 * root for each test and removes it afterwards; tests build their trees on disk, call the
 * functions and compare what they report with std::filesystem or the known layout. Directory order
 * is up to the system, so lists are sorted before they are compared, except where the order is the
 * point.
 */
#include "Platform/win32/Win32Directory.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class Win32DirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        mRoot = mTemp.Create("win32dir");
        ASSERT_FALSE(mRoot.empty());
    }
    void TearDown() override { mTemp.Remove(); }
    void Touch(const std::string& name, const std::string& bytes = "") {
        std::ofstream(mRoot + name, std::ios::binary) << bytes;
    }
    std::vector<std::string> Names(const char* pattern) {
        std::vector<Win32::DirectoryEntry> entries;
        EXPECT_TRUE(Win32::DirectoryEnumerate(mRoot.c_str(), pattern, entries));
        std::vector<std::string> names;
        for (const Win32::DirectoryEntry& entry : entries)
            names.push_back(entry.mName);
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder mTemp;
    // Ends in a slash, so names are appended directly; tests that need the bare folder cut off the
    // last character.
    std::string mRoot;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Win32DirectoryTest, PatternsMatchLikeFindFirstFile) {
    for (const char* name : {"abc.txt", "ABD.TXT", "readme", ".hidden", "a.b.c"})
        Touch(name);
    // Matching ignores case and covers the whole name: "a*c" takes "a.b.c" but not "abc.txt".
    // "*.*" takes all five names, even "readme" without a dot, and dot files count as ordinary
    // names. The folder's own "." and ".." entries are not listed.
    const struct {
        const char* pattern;
        Strings expected;
    } cases[] = {
        {"*", {".hidden", "ABD.TXT", "a.b.c", "abc.txt", "readme"}},
        {"*.*", {".hidden", "ABD.TXT", "a.b.c", "abc.txt", "readme"}},
        {"*.txt", {"ABD.TXT", "abc.txt"}},
        {"ab?.TXT", {"ABD.TXT", "abc.txt"}},
        {"a*c", {"a.b.c"}},
        {"README", {"readme"}},
        {"nothing*", {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.expected, Names(test.pattern)) << test.pattern;

    std::vector<Win32::DirectoryEntry> entries;
    EXPECT_FALSE(Win32::DirectoryEnumerate((mRoot + "missing").c_str(), "*", entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(Win32DirectoryTest, AttributesCreationDeletionAndMoves) {
    Touch("file.txt", "12345");
    Touch(".dot");
    ASSERT_TRUE(Win32::DirectoryCreate((mRoot + "sub").c_str()));
    EXPECT_TRUE(Win32::DirectoryCreate((mRoot + "sub\\").c_str()));  // exists: no error
    EXPECT_FALSE(Win32::DirectoryCreate((mRoot + "file.txt").c_str()));

    EXPECT_EQ(Win32::FILE_ATTRIBUTE_NORMAL, Win32::FileGetAttributes((mRoot + "file.txt").c_str()));
    EXPECT_EQ(Win32::FILE_ATTRIBUTE_HIDDEN, Win32::FileGetAttributes((mRoot + ".dot").c_str()));
    EXPECT_EQ(Win32::FILE_ATTRIBUTE_DIRECTORY, Win32::FileGetAttributes((mRoot + "sub").c_str()));
    EXPECT_EQ(Win32::INVALID_FILE_ATTRIBUTES, Win32::FileGetAttributes((mRoot + "none").c_str()));

    EXPECT_TRUE(Win32::FileSetAttributes((mRoot + "file.txt").c_str(), Win32::FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Win32::FILE_ATTRIBUTE_READONLY, Win32::FileGetAttributes((mRoot + "file.txt").c_str()));
    // Attributes are set as a whole: 0 takes the read-only mark off, and the file reads back as
    // NORMAL.
    EXPECT_TRUE(Win32::FileSetAttributes((mRoot + "file.txt").c_str(), 0));
    EXPECT_EQ(Win32::FILE_ATTRIBUTE_NORMAL, Win32::FileGetAttributes((mRoot + "file.txt").c_str()));

    Win32::FileInformation info;
    ASSERT_TRUE(Win32::FileGetInformation((mRoot + "file.txt").c_str(), info));
    EXPECT_EQ(5u, info.mSize);
    const uint64_t year2020 = Win32::FileTimeFromUnix(1577836800, 0);
    EXPECT_GT(info.mLastWriteTime, year2020);
    EXPECT_GT(info.mCreationTime, year2020);
    // Windows file times count 100 ns ticks from 1601, so the Unix epoch lies 11,644,473,600 s
    // later, times 10,000,000 ticks.
    EXPECT_EQ(116444736000000000ull, Win32::FileTimeFromUnix(0, 0));

    Touch("other.txt", "other");
    EXPECT_TRUE(Win32::FileMoveReplace((mRoot + "file.txt").c_str(), (mRoot + "other.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "file.txt"));
    ASSERT_TRUE(Win32::FileGetInformation((mRoot + "other.txt").c_str(), info));
    EXPECT_EQ(5u, info.mSize);
    EXPECT_FALSE(Win32::FileMoveReplace((mRoot + "sub").c_str(), (mRoot + "moved").c_str()));

    EXPECT_FALSE(Win32::FileDelete((mRoot + "sub").c_str()));  // a folder is no file
    EXPECT_TRUE(Win32::FileDelete((mRoot + "other.txt").c_str()));
    EXPECT_FALSE(Win32::FileDelete((mRoot + "other.txt").c_str()));

    std::string full;
    // The result has the ".." resolved and no trailing slash, as canonical gives it, and a path
    // that does not exist is a failure.
    EXPECT_TRUE(Win32::GetFullPath((mRoot + "sub/../sub").c_str(), full));
    EXPECT_EQ(std::filesystem::canonical(mRoot + "sub").string(), full);
    EXPECT_FALSE(Win32::GetFullPath((mRoot + "none").c_str(), full));
}

TEST_F(Win32DirectoryTest, FoldersListedDepthFirstWithoutEnteringLinks) {
    std::filesystem::create_directories(mRoot + "a/b/c");
    std::filesystem::create_directories(mRoot + "d");
    Touch("a/b/file.txt");
    // The link under "a" points at "d", which is listed once under its own name; the link is
    // neither listed nor entered.
    std::filesystem::create_directory_symlink(mRoot + "d", mRoot + "a/link");

    Strings folders;
    ASSERT_TRUE(Win32::DirectoryListFolders(mRoot.c_str(), folders));
    const Strings inOrder = folders;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (Strings{mRoot + "a", mRoot + "a/b", mRoot + "a/b/c", mRoot + "d"}));
    // Each folder right before its own: "a", "a/b", "a/b/c" stand together.
    const auto a = std::find(inOrder.begin(), inOrder.end(), mRoot + "a");
    ASSERT_LE(a + 3, inOrder.end());
    EXPECT_EQ(a[1], mRoot + "a/b");
    EXPECT_EQ(a[2], mRoot + "a/b/c");

    // Results are built on the path as it was passed in, joined by a single slash whether or not
    // it ended in one.
    const std::string root = mRoot.substr(0, mRoot.size() - 1);   // no trailing "/"
    ASSERT_TRUE(Win32::DirectoryListFolders((root + "/a/b").c_str(), folders));
    EXPECT_EQ(folders, Strings{root + "/a/b/c"});
    // folders still holds the last answer here, so the empty list shows that a failed call clears
    // it.
    EXPECT_FALSE(Win32::DirectoryListFolders((mRoot + "none").c_str(), folders));
    EXPECT_TRUE(folders.empty());
}

// Each shape lists every folder once: a folder with several folders of its
// own, as a game's content tree has, once read a path freed by the growing list.
TEST_F(Win32DirectoryTest, NestedFoldersOfEveryShapeAreListedOnce) {
    // Forty folders under one parent make the result list grow while the walk is under way: 40
    // leaves plus "wide" give 41 entries.
    Strings wide;
    for (int i = 0; i < 40; ++i)
        wide.push_back("wide/" + std::to_string(i));
    Strings wideFolders = wide;
    wideFolders.push_back("wide");
    const struct {
        const char* mShape;
        Strings mLeaves;   // made with their parents
        Strings mFolders;  // every folder listed
    } cases[] = {
        {"two below one", {"sub/a", "sub/b"}, {"sub", "sub/a", "sub/b"}},
        {"siblings each with two", {"a/x", "a/y", "b/x", "b/y"}, {"a", "a/x", "a/y", "b", "b/x", "b/y"}},
        {"branching at every level",
         {"r/a/a", "r/a/b", "r/b/a", "r/b/b", "r/c"},
         {"r", "r/a", "r/a/a", "r/a/b", "r/b", "r/b/a", "r/b/b", "r/c"}},
        {"deep with a side folder",
         {"d/e/f/g/h", "d/e/side"},
         {"d", "d/e", "d/e/f", "d/e/f/g", "d/e/f/g/h", "d/e/side"}},
        {"many below one", wide, wideFolders},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string root = temp.Create("walk");
        ASSERT_FALSE(root.empty());
        // The parents are made along with each leaf, and the file inside every leaf shows that
        // only folders are listed.
        for (const std::string& leaf : c.mLeaves) {
            std::filesystem::create_directories(root + leaf);
            std::ofstream(root + leaf + "/file.txt") << "not a folder";
        }
        Strings expected = c.mFolders;
        std::sort(expected.begin(), expected.end());

        Strings folders;
        ASSERT_TRUE(Win32::DirectoryListFolders(root.c_str(), folders)) << c.mShape;
        for (std::string& folder : folders)
            folder = folder.substr(root.size());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, expected) << c.mShape;

        // The deepest shape, "d/e/f/g/h", has 5 levels and no name starts with a dot, so these
        // limits must cut nothing: the bounded walk finds as many folders as the plain one and
        // reports completion.
        const Win32::FolderWalkLimits limits{8, SIZE_MAX, true};
        EXPECT_EQ(Win32::DirectoryListFolders(root.c_str(), limits, folders), Win32::FolderWalkResult::eComplete)
            << c.mShape;
        EXPECT_EQ(folders.size(), expected.size()) << c.mShape;
    }
}

TEST_F(Win32DirectoryTest, BoundedWalkStopsAtItsLimits) {
    std::filesystem::create_directories(mRoot + "a/b/c");
    std::filesystem::create_directories(mRoot + ".hidden/inner");
    std::filesystem::create_directories(mRoot + "d");
    // Depth 2 stops at "a/b" while "c" lies below it, so the limit is reported; depth 3 takes in
    // "c", and with nothing deeper the walk is complete. The same holds for the count: 4 folders
    // fit a limit of 4, while a limit of 3 is reached.
    const struct {
        // In order: the deepest level listed, the largest number of folders, and whether names
        // starting with a dot are skipped along with what lies below them.
        Win32::FolderWalkLimits mLimits;
        Strings mFolders;
        Win32::FolderWalkResult mResult;
    } cases[] = {
        {{1, SIZE_MAX, true}, {"a", "d"}, Win32::FolderWalkResult::eLimitReached},
        {{2, SIZE_MAX, true}, {"a", "a/b", "d"}, Win32::FolderWalkResult::eLimitReached},
        {{3, SIZE_MAX, true}, {"a", "a/b", "a/b/c", "d"}, Win32::FolderWalkResult::eComplete},
        {{3, SIZE_MAX, false}, {".hidden", ".hidden/inner", "a", "a/b", "a/b/c", "d"}, Win32::FolderWalkResult::eComplete},
        {{3, 4, true}, {"a", "a/b", "a/b/c", "d"}, Win32::FolderWalkResult::eComplete},
        {{3, 3, true}, {}, Win32::FolderWalkResult::eLimitReached},
    };
    for (const auto& c : cases) {
        Strings folders;
        EXPECT_EQ(Win32::DirectoryListFolders(mRoot.c_str(), c.mLimits, folders), c.mResult)
            << c.mLimits.mMaxDepth << " " << c.mLimits.mMaxFolders;
        // Past the count, which folders were listed depends on the system's order.
        if (c.mLimits.mMaxFolders < c.mFolders.size() || c.mFolders.empty()) {
            // A walk cut short still hands back the folders it found, here exactly 3.
            EXPECT_EQ(folders.size(), c.mLimits.mMaxFolders);
            continue;
        }
        for (std::string& folder : folders)
            folder = folder.substr(mRoot.size());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.mFolders) << c.mLimits.mMaxDepth << " " << c.mLimits.mMaxFolders;
    }
    Strings folders;
    EXPECT_EQ(Win32::DirectoryListFolders((mRoot + "none").c_str(), Win32::FolderWalkLimits{}, folders),
              Win32::FolderWalkResult::eUnreadable);
}

TEST_F(Win32DirectoryTest, TreeRemovedWithoutFollowingLinks) {
    std::filesystem::create_directories(mRoot + "tree/sub");
    std::filesystem::create_directories(mRoot + "kept");
    Touch("tree/sub/file.txt", "x");
    Touch("kept/file.txt", "kept");
    // The link leads out of the tree: removal must take away the link itself and leave the folder
    // it points at with its file.
    std::filesystem::create_directory_symlink(mRoot + "kept", mRoot + "tree/link");

    EXPECT_TRUE(Win32::DirectoryRemoveTree((mRoot + "tree").c_str()));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "tree"));
    EXPECT_TRUE(std::filesystem::exists(mRoot + "kept/file.txt"));
    EXPECT_FALSE(Win32::DirectoryRemoveTree((mRoot + "tree").c_str()));
}

TEST_F(Win32DirectoryTest, TempPathIsTheFirstSetVariable) {
    const char* const names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
    // Values are copied because getenv's pointers may not outlast the setenv and unsetenv calls
    // below. Variables that were not set are not saved.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names)
        if (const char* const value = std::getenv(name))
            saved.emplace_back(name, value);
    Touch("file");
    const std::string folder = mRoot.substr(0, mRoot.size() - 1);
    // The first variable set, TMPDIR before TMP before TEMP, decides alone: if it points at a file
    // or a missing folder, the call fails and does not try the next. With none set the answer is
    // "/tmp/", and a trailing slash is added where the value lacks one.
    const struct {
        std::vector<std::pair<const char*, std::string>> mVariables;
        bool mbFound;
        std::string mPath;
    } cases[] = {
        {{}, true, "/tmp/"},
        {{{"TEMPDIR", folder}}, true, mRoot},
        {{{"TMP", mRoot}, {"TEMP", "/none"}}, true, mRoot},
        {{{"TMPDIR", "/tmp"}, {"TMP", mRoot}}, true, "/tmp/"},
        {{{"TMPDIR", mRoot + "file"}}, false, ""},
        {{{"TMPDIR", mRoot + "none"}, {"TMP", mRoot}}, false, ""},
    };
    for (const auto& c : cases) {
        for (const char* name : names)
            ::unsetenv(name);
        for (const auto& [name, value] : c.mVariables)
            ::setenv(name, value.c_str(), 1);
        std::string path;
        EXPECT_EQ(c.mbFound, Win32::GetTempPath(path)) << c.mPath;
        EXPECT_EQ(c.mPath, c.mbFound ? path : "");
    }
    // Everything is unset first, so a variable that was absent before the test is absent after it.
    for (const char* name : names)
        ::unsetenv(name);
    for (const auto& [name, value] : saved)
        ::setenv(name.c_str(), value.c_str(), 1);
}
