// The demo's chore files as write_demo_content writes them, in a whole
// engine: the loading overlay names its chore, which loads by name and
// drives the overlay's objects through the control values of the agents'
// own resources (the gull leans 12 degrees at half the chore, the caption
// dims to 0.4); and the records tour copies the keeper's evening chore to
// the user folder, reads it back and saves it again: the bytes are the
// tool's but for the copy's name, and its master cut is still inside it and
// based on it.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/app/content/DemoChoreContent.h"
#include "GameEngine/app/content/DemoLegacyDialogContent.h"
#include "GameEngine/app/content/DemoTextContent.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class DemoChores : public EngineTest::EngineFixture {
protected:
    static std::string Lua(const char* expression) {
        const std::vector<String> value = ScriptManager::ExecuteText(String("return tostring(") + expression + ")");
        return value.empty() ? std::string() : std::string(value.front().c_str());
    }
    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stored chore under another name, as a copy is stored: its name
    // (a block of its size, the length and the characters) and the size of
    // the stream's section after the 4-byte magic word grow by the same.
    static std::vector<char> Renamed(std::vector<char> bytes, const std::string& from, const std::string& to) {
        const auto block = [](const std::string& name) {
            std::string out;
            for (const uint32_t word : {uint32_t(name.size() + 8), uint32_t(name.size())})
                out.append(reinterpret_cast<const char*>(&word), 4);
            return out + name;
        };
        const std::string text(bytes.begin(), bytes.end()), old = block(from);
        const size_t at = text.find(old);
        if (at == std::string::npos || bytes.size() < 8)
            return {};
        uint32_t section = 0;
        std::memcpy(&section, bytes.data() + 4, 4);
        section += uint32_t(to.size() - from.size());
        std::memcpy(bytes.data() + 4, &section, 4);
        const std::string fresh = block(to);
        bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + old.size()));
        bytes.insert(bytes.begin() + std::ptrdiff_t(at), fresh.begin(), fresh.end());
        return bytes;
    }
    // The first file of that name under the folder, or an empty path.
    static std::string FindUnder(const std::string& folder, const char* name) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().filename() == name)
                return entry.path().string();
        }
        return std::string();
    }
};

TEST_F(DemoChores, TheLoadingOverlayIsAnimatedByItsChoreFile) {
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    const Handle<K3OverlayData> hOverlay{Symbol(DemoText::kLoadingOverlayName)};
    const K3OverlayData* const overlay = hOverlay.Get();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->mParams.mhChore.GetObjectName(), Symbol(DemoChore::kLoadingChoreName));
    const Chore* const chore = Handle<Chore>(overlay->mParams.mhChore).Get();
    ASSERT_NE(chore, nullptr);
    EXPECT_FLOAT_EQ(chore->mLength, DemoChore::kLoadingChoreLength);

    OverlayInstance* const instance = OverlayInstance::Create(hOverlay);
    ASSERT_NE(instance, nullptr);
    instance->Prepare();
    const struct {
        const char* mObject;
        int32_t mKey;
        float mTime;
        float mExpected;   // below 0: no value bound
    } cases[] = {
        {DemoChore::kGullAgent, RenderKeys::eOverlayRotation, 0.0f, 0.0f},
        {DemoChore::kGullAgent, RenderKeys::eOverlayRotation, 1.0f, DemoChore::kGullLean},
        {DemoChore::kGullAgent, RenderKeys::eOverlayRotation, 1.5f, DemoChore::kGullLean * 0.5f},
        {DemoChore::kGullAgent, RenderKeys::eOverlayAlpha, 0.0f, -1.0f},
        {DemoChore::kCaptionAgent, RenderKeys::eOverlayAlpha, 0.0f, 1.0f},
        {DemoChore::kCaptionAgent, RenderKeys::eOverlayAlpha, 1.0f, DemoChore::kCaptionDim},
        {DemoChore::kCaptionAgent, RenderKeys::eOverlayRotation, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mObject) + " " + std::to_string(c.mKey) + " at " + std::to_string(c.mTime));
        const K3OverlayObject* found = nullptr;
        for (const K3OverlayObject* const object : instance->GetObjects())
            found = object->mName == Symbol(c.mObject) ? object : found;
        ASSERT_NE(found, nullptr);
        AnimationValueInterfaceBase* const value = found->mAnimatedValues[c.mKey];
        if (c.mExpected < 0.0f) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        const ComputedValue<float> result = ComputeValueAt<float>(*value, c.mTime, 1.0f);
        EXPECT_NEAR(result.mValue, c.mExpected, 1e-4f);
        EXPECT_FLOAT_EQ(result.mContribution, 1.0f);
    }
    instance->Release();
    delete instance;
}

TEST_F(DemoChores, TheRecordsTourCopiesTheEveningWithItsCut) {
    EngineTest::CopyDemoPlaces(GameFolder());
    EngineTest::CopyDemoScripts(GameFolder(), {"demo_records.lua", DemoLegacyDialog::kDialogResourceName,
                                               DemoLegacyDialog::kDatabaseName});
    ASSERT_TRUE(StartEngine());
    // The copies stay for the checks below.
    ScriptManager::ExecuteText(String("demoLines = {}\n"
                                      "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                      "function ResourceDelete(name) return true end\n"
                                      "require('demo_records.lua').Play()"));
    EXPECT_EQ(Lua("table.concat(demoLines, '|')"),
              "The keeper's phonemes, chore, animation and font: 4 of 4 stored and read back.|"
              "The keeper copies out his evening, its master cut inside, and reads it back.|"
              "The harbour master copies his dialog book and reads the copy back.");
    // The book names nothing of its own: its copy holds the same bytes.
    const std::string book = FindUnder(Home(), "harbour_copy.dlg");
    ASSERT_FALSE(book.empty());
    EXPECT_EQ(Bytes(book), Bytes(std::string(DEMO_GAME_FOLDER) + DemoLegacyDialog::kDialogResourceName));

    const std::string copy = FindUnder(Home(), "demo_tour_evening.chore");
    ASSERT_FALSE(copy.empty());
    const std::vector<char> written = Bytes(std::string(DEMO_GAME_FOLDER) + DemoChore::kEveningChoreName);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(Bytes(copy), Renamed(written, "demo_evening", "demo_tour_evening.chore"));

    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    ASSERT_NE(cache, nullptr);
    const Handle<Chore> hCopy(cache->GetHandle(
        ResourceAddress::ConstructFromString(String("logical:<User>/demo_tour_evening.chore")),
        GetMetaClassDescription<Chore>()));
    Chore* const chore = hCopy.Get();
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetCutResources().size(), 1u);
    const ChoreResource* const resource = chore->GetCutResources()[0];
    EXPECT_EQ(resource->mFlags.mFlags, uint32_t(ChoreResource::eFlag_Cut | ChoreResource::eFlag_MasterCut));
    EXPECT_TRUE(resource->mbEmbedded);
    EXPECT_EQ(resource->mVersion, ChoreResource::kWrittenVersion);
    Chore* const cut = chore->GetMasterCut();
    ASSERT_NE(cut, chore);
    EXPECT_STREQ(cut->mName.c_str(), "demo_evening_cut");
    EXPECT_EQ(cut->GetBaseChore(), chore);
    EXPECT_EQ(cut->GetMasterCut(), cut);
    const Chore::ChoreAgent* const keeper = chore->GetAgent(chore->GetAgentIndex(Symbol(DemoChore::kEveningAgent)));
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->GetNumResources(), 2);
}

} // namespace
