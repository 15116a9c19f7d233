/*
 * Puts the process-wide location state and a scratch folder in a known condition around a test.
 * SetUp empties the global registries before it creates the folder, and TearDown empties them
 * again before the folder is deleted. The file helpers use the standard library alone, so they can
 * check what the stream helpers, which go through DataStream, read or wrote.
 */
#pragma once

// Fixtures of the location and directory tests: a fresh temporary folder per
// test, plain file helpers that do not go through the code under test, and
// a clean location system before and after each test.

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The handle service is removed only if one is registered, so tests that never set one up can call
// this too.
inline void ResetLocationSystem() {
    DestroyAllLocations();
    ResourceDirectory::ClearRegistry();
    ClearMasterLocation();
    if (ResourceHandleService* const handles = Service<ResourceHandleService>::Get())
        Service<ResourceHandleService>::Remove(*handles);
}

class TempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        ResetLocationSystem();
        mRoot = mTemp.Create("locations");
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(mRoot.empty());
    }
    void TearDown() override {
        ResetLocationSystem();
        mTemp.Remove();
    }

    // The folder `relative` below the root, made when missing, with a trailing "/".
    std::string Folder(const std::string& relative) const {
        std::filesystem::create_directories(mRoot + relative);
        // The root is joined without a separator, so mRoot must already end in "/". "a" and "a/"
        // both give mRoot + "a/".
        return mRoot + relative + (relative.empty() || relative.back() == '/' ? "" : "/");
    }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the caller continues.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static size_t CountEntries(const std::string& folder) {
        return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    TempFolder mTemp;
    std::string mRoot;
};

// A failed read is recorded without stopping the test, and the result is cut to the bytes
// delivered.
inline std::string ReadStream(DataStream* stream) {
    std::string bytes(size_t(stream->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    bytes.resize(op.mCompleted);
    return bytes;
}

inline bool WriteStream(DataStream* stream, const std::string& bytes) {
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    return stream->Write(op) && op.mCompleted == bytes.size();
}

inline std::vector<std::string> Sorted(const ResourceNameSet& names) {
    return std::vector<std::string>(names.begin(), names.end());
}
