// The scene preload package fuzzer's seeds and saved inputs, replayed
// through its own code. The seeds are written from the stored layout, so
// what they read to shows the reader follows it.

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/ScenePreloadPackageFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace MetaStreamTest;

class ScenePreloadPackageFuzz : public MetaStreamFixture {};

TEST_F(ScenePreloadPackageFuzz, HandWrittenPackageReadsAsItsLayoutSays) {
    PreloadPackage::RuntimeDataScene package;
    package.mResources.AddElement()->mResourceName = Symbol("kept.prop");
    ASSERT_EQ(ReadObject(::ScenePreloadPackageFuzz::MakeSeeds()[2], package), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(package.mResources.GetSize(), 4) << "stored keys follow those present";
    EXPECT_EQ(package.mResources[0].mResourceName, Symbol("kept.prop"));
    EXPECT_EQ(package.mResources[1].mResourceName, Symbol("harbour.scene"));
    EXPECT_EQ(package.mResources[1].mMetaClassDescriptionCrc, Symbol("class Scene").GetCRC());
    EXPECT_EQ(package.mResources[3].mResourceName, Symbol("gull.unknown"));
    EXPECT_EQ(package.mResources[3].mMetaClassDescriptionCrc, Symbol("class NoSuchType").GetCRC());
}

// Counts and sizes our script wrote to lie fail the read.
TEST_F(ScenePreloadPackageFuzz, LyingCountsAndSizesFailTheRead) {
    std::vector<FuzzInputs::SavedInput> lying;
    for (FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "scene_preload_package"))
        for (const char* name : {"huge_count.preloadpackagerts", "cut_in_a_key.preloadpackagerts",
                                 "block_too_long.preloadpackagerts"})
            if (input.name == name)
                lying.push_back(std::move(input));
    ASSERT_EQ(lying.size(), 3u);
    for (const FuzzInputs::SavedInput& input : lying) {
        PreloadPackage::RuntimeDataScene package;
        EXPECT_NE(ReadObject(Bytes(input.bytes), package), eMetaOp_Succeed) << input.name;
    }
}

// Every seed reads, and every seed and saved input either fails to read or
// reads back the same.
TEST_F(ScenePreloadPackageFuzz, SeedsAndSavedInputsReadConsistently) {
    for (const Bytes& seed : ::ScenePreloadPackageFuzz::MakeSeeds()) {
        PreloadPackage::RuntimeDataScene package;
        EXPECT_EQ(ReadObject(seed, package), eMetaOp_Succeed) << console.Text();
        EXPECT_TRUE(::ScenePreloadPackageFuzz::ReadScenePreloadPackageInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "scene_preload_package");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(::ScenePreloadPackageFuzz::ReadScenePreloadPackageInput(input.bytes.data(), input.bytes.size()))
            << input.name;
}

} // namespace
