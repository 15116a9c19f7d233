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
    std::string mRoot;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Win32DirectoryTest, PatternsMatchLikeFindFirstFile) {
    for (const char* name : {"abc.txt", "ABD.TXT", "readme", ".hidden", "a.b.c"})
        Touch(name);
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
    EXPECT_TRUE(Win32::FileSetAttributes((mRoot + "file.txt").c_str(), 0));
    EXPECT_EQ(Win32::FILE_ATTRIBUTE_NORMAL, Win32::FileGetAttributes((mRoot + "file.txt").c_str()));

    Win32::FileInformation info;
    ASSERT_TRUE(Win32::FileGetInformation((mRoot + "file.txt").c_str(), info));
    EXPECT_EQ(5u, info.mSize);
    const uint64_t year2020 = Win32::FileTimeFromUnix(1577836800, 0);
    EXPECT_GT(info.mLastWriteTime, year2020);
    EXPECT_GT(info.mCreationTime, year2020);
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
    EXPECT_TRUE(Win32::GetFullPath((mRoot + "sub/../sub").c_str(), full));
    EXPECT_EQ(std::filesystem::canonical(mRoot + "sub").string(), full);
    EXPECT_FALSE(Win32::GetFullPath((mRoot + "none").c_str(), full));
}
