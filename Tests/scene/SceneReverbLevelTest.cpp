// The reverb level of a playing sound, read from the scene agent of an open
// scene through the scene layer's answer to the sound code.

#include "ModuleSceneFixture.h"

#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

namespace {

class SceneReverbLevelInScenes : public ModuleSceneFixture {
protected:
    // Adds "<name>.scene" to the open scenes, with its own agent, whose keys
    // `fill` writes.
    Scene* AddWithSceneAgent(const char* name, std::function<void(PropertySet&)> fill) {
        SceneTest::SceneLayout layout;
        layout.mName = std::string(name) + ".scene";
        layout.mbSceneAgent = false;
        layout.mAgents = {{layout.mName, {}, {}, {}, fill}};
        EXPECT_TRUE(SceneTest::WriteSceneFile(GameFolder(), layout));
        const std::string script = "function " + std::string(name) + "() end SceneAdd('" + name + "')";
        EXPECT_TRUE(ScriptTest::RunLua(script.c_str(), "scene_reverb_test.lua"));
        RunFrames(2);
        return Scene::FindOpenScene(Symbol(layout.mName.c_str())).Get();
    }
};

TEST_F(SceneReverbLevelInScenes, TheSceneAgentsKeysDecideUntilTheSceneCloses) {
    SoundReverbPreset none;
    none.mPreset = -1;
    Scene* const cellar = AddWithSceneAgent("cellar", [](PropertySet& set) {
        set.SetKeyValue(Symbol("Scene Audio Reverb Scale"), 0.4f);
    });
    Scene* const street = AddWithSceneAgent("street", [none](PropertySet& set) {
        set.SetKeyValue(Symbol("Scene Audio Reverb"), none);
        set.SetKeyValue(Symbol("Scene Audio Reverb Scale"), 0.9f);
    });
    ASSERT_NE(cellar, nullptr);
    ASSERT_NE(street, nullptr);
    ASSERT_NE(cellar->GetSceneAgent().Get(), nullptr);

    const Ptr<PlaybackController> effect = PlaybackController::Create();
    const Ptr<PlaybackController> music = PlaybackController::Create();
    music->SetFlag(PlaybackController::kFlagMusic, true);
    effect->SetScene(cellar);
    EXPECT_FLOAT_EQ(SceneReverbLevel(effect.Get(), effect->GetScene()), 0.4f);
    EXPECT_FLOAT_EQ(SceneReverbLevel(music.Get(), cellar), 0.0f);
    EXPECT_FLOAT_EQ(SceneReverbLevel(effect.Get(), street), 0.0f);

    // A controller keeps the address of a closed scene: it is not read.
    ASSERT_TRUE(ScriptTest::RunLua("SceneRemove('cellar')", "scene_reverb_test.lua"));
    RunFrames(2);
    ASSERT_EQ(Scene::FindOpenScene(Symbol("cellar.scene")).Get(), nullptr);
    EXPECT_FLOAT_EQ(SceneReverbLevel(effect.Get(), effect->GetScene()), 1.0f);
    EXPECT_FLOAT_EQ(SceneReverbLevel(effect.Get(), street), 0.0f);
}

} // namespace
