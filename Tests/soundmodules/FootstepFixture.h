#pragma once

// A whole engine with one open scene, "yard", whose agents carry the
// footstep modules through their parents, as a game's would: "sounder"
// inherits the event module, "stepper" the sound-file module, "walker" the
// sound-file module and a walk animator, "bystander" neither. Each of the
// three has two foot bones, "Foot_L" and "Foot_R", which the test moves; a
// frame of the modules is the frame step, their periodic update, and what
// the sound system was asked to play meanwhile (its new holders), before
// the sound system's own update hands that to the audio thread. The scene's
// footstep walk boxes, when a test lays them, are one floor of a material
// around the origin.

#include "../app/EngineTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../scene/SceneTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/HeldObject.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/FootstepBanks.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/soundmodules/FootStepsModule.h"
#include "GameEngine/soundmodules/Footsteps2Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace FootstepTest {

using Material = SoundFootsteps::EnumMaterial;

// A sound the sound system was asked to play: what (an event's GUID text or
// a file's name), where, how loud, on which bus.
struct Played {
    std::string mWhat;
    Vector3 mPosition;
    bool mb3D = false;
    float mVolume = 1.0f;
    Symbol mBus;
};

// A RIFF WAVE file of 16-bit mono samples at 48 kHz, a tenth of a second of
// silence, from the format's layout.
inline std::string WaveFileBytes() {
    const uint32_t dataBytes = 4800 * 2;
    MetaStreamTest::ByteWriter w;
    w.Text("RIFF").U32(36 + dataBytes).Text("WAVEfmt ").U32(16);
    w.U16(1);           // PCM
    w.U16(1);           // one channel
    w.U32(48000);       // frames per second
    w.U32(48000 * 2);   // bytes per second
    w.U16(2);           // bytes per frame
    w.U16(16);          // bits per sample
    w.Text("data").U32(dataBytes).Append(MetaStreamTest::Bytes(dataBytes, 0));
    return std::string(w.bytes.begin(), w.bytes.end());
}

// The text of a name the tests use (the Symbols of files and events made
// at run time keep no text).
inline std::string NameOf(Symbol symbol) {
    static const char* const kNames[] = {
        "a.wav", "g.wav", "s.wav", "sg.wav", "s1.wav", "s2.wav", "s3.wav", "l.wav", "missing.wav", "gone.wav",
        "step-default", "d-default", "d-grass", "s-default", "s-grass",
    };
    for (const char* name : kNames)
        if (Symbol(name) == symbol)
            return name;
    return SymbolTexts::Describe(symbol).c_str();
}

class FootstepFixture : public EngineTest::EngineFixture {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override {
        EngineFixture::SetUp();
        // The audio side ticks with the frames, and its state is read here.
        SoundSystem::SetEngineRunsAudioThread(false);
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_scene.prop"));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_walk_animator.prop"));
        // The module sets as start-up saves them into the project's settings
        // (this game has none).
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Footsteps2::Module::kModuleFileName,
                                             &Footsteps2::Module::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, FootSteps::Module::kModuleFileName,
                                             &FootSteps::Module::BuildModuleProperties));
        for (const char* name : {"a.wav", "g.wav", "s.wav", "sg.wav", "s1.wav", "s2.wav", "s3.wav", "l.wav"})
            WriteFile(name, WaveFileBytes());
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mbSceneAgent = false;
        yard.mAgents = {
            {"yard.scene", {"module_scene.prop"}, {}, {}, {}},
            {"sounder", {Footsteps2::Module::kModuleFileName}, {}, {}, {}},
            {"stepper", {FootSteps::Module::kModuleFileName}, {}, {}, {}},
            {"walker", {FootSteps::Module::kModuleFileName, "module_walk_animator.prop"}, {}, {}, {}},
            {"bystander", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        ASSERT_TRUE(ScriptTest::RunLua("function yard() end SceneOpen('yard')", "footstep_test.lua"));
        RunFrames(2);
        mpScene = Handle<Scene>(Symbol("yard.scene")).Get();
        ASSERT_NE(mpScene, nullptr);
        for (const char* name : {"sounder", "stepper", "walker"}) {
            Agent* const agent = AgentNamed(name);
            ASSERT_NE(agent, nullptr) << name;
            for (const char* foot : {"Foot_L", "Foot_R"}) {
                Ptr<Node> node(Node::Create());
                node->SetName(Symbol(foot));
                node->SetAgent(agent);
                ASSERT_TRUE(node->Attach(agent->GetNode(), false));
                mFeet.push_back(node);
            }
        }
        ASSERT_NE(SoundSystem::Get(), nullptr);
        // What start-up left behind plays no part.
        Frame();
    }

    void TearDown() override {
        mFeet.clear();
        mFloor = Handle<WalkBoxes>();
        mpScene = nullptr;
        FrameTimer::UpdateWithElapsed(kFrame);
        EngineFixture::TearDown();
    }

    static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }

    // Sets the key on the agent's own set and delivers the change.
    template <class T>
    static void SetKey(const char* agent, Symbol key, const T& value) {
        AgentNamed(agent)->GetAgentProperties()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    // The agent's foot bone, found as the modules find it.
    static Node* Foot(const char* agent, const char* foot) {
        return AgentNamed(agent)->FindBoneNode(Symbol(foot)).Get();
    }
    // Puts the foot at a height over its agent, left or right of it.
    static void SetFootHeight(const char* agent, const char* foot, float height) {
        const float side = std::strcmp(foot, "Foot_L") == 0 ? -0.2f : 0.2f;
        Foot(agent, foot)->SetLocalPosition(Vector3(side, height, 0.0f));
    }
    // Watches the feet (both unless told), names given in the module's own
    // key type.
    static void WatchFeet(const char* agent, std::initializer_list<const char*> feet = {"Foot_L", "Foot_R"}) {
        if (std::strcmp(agent, "sounder") == 0) {
            DCArray<Symbol> names;
            for (const char* foot : feet)
                names.PushBack(Symbol(foot));
            SetKey(agent, SoundKeys::kFootsteps2FootNodes, names);
        } else {
            DCArray<String> names;
            for (const char* foot : feet)
                names.PushBack(String(foot));
            SetKey(agent, SoundKeys::kFootstepsFootNodes, names);
        }
    }

    // Lays the footstep walk boxes: one floor triangle well around the
    // origin, of the material.
    void LayFloor(int32_t material) {
        if (mFloor.IsEmpty()) {
            mFloor = HoldLoadedObject<WalkBoxes>("yard_floor.wbox");
            mFloor.Get()->AddTriangle(Vector3(-20, 0, -20), Vector3(-20, 0, 40), Vector3(40, 0, -20), true);
        }
        mFloor.Get()->mTris[0].mFootstepMaterial = Material(material);
        SetKey("yard.scene", Symbol("Footstep Walk Boxes"), mFloor);
    }

    // One frame of `seconds` (0: time stands still) of every periodic
    // object; what the sound system was asked to play meanwhile, then the
    // sound system's own update. The periodic list does not run a frame of
    // no time, so then the modules' own updates run.
    std::vector<Played> Frame(float seconds = kFrame) {
        SoundSystem& sound = *SoundSystem::Get();
        std::set<int32_t> before;
        for (const auto& [id, holder] : sound.GetImplementation().GetHolders())
            before.insert(id);
        FrameTimer::UpdateWithElapsed(seconds);
        if (seconds > 0.0f) {
            Periodic::UpdateAll(FrameTimer::GetFrameTime());
        } else {
            for (const char* name : {"sounder", "stepper", "walker"})
                if (Periodic* const module = ModuleOf(name))
                    module->Update();
        }
        std::vector<Played> played;
        for (const auto& [id, holder] : sound.GetImplementation().GetHolders()) {
            if (before.count(id))
                continue;
            const SoundReference& reference = holder->GetState().mSound;
            Played one;
            if (const SoundEventData* const event = reference.GetSoundEventData())
                one.mWhat = NameOf(event->mEventKey);
            else
                one.mWhat = NameOf(reference.GetHandle().GetObjectName());
            one.mPosition = holder->GetParams().mPosition;
            one.mb3D = holder->GetParams().mIs3D != 0;
            one.mVolume = holder->GetParams().mVolume;
            one.mBus = holder->GetState().mBus;
            played.push_back(one);
        }
        mPreloads = TakeNames(sound.GetAudioThreadContext().GetImmediateQueue(), SoundKeys::kQueueSoundDataForPreload);
        mUnloads = TakeNames(sound.GetAudioThreadContext().GetFrameQueue(), SoundKeys::kUnloadSoundData);
        sound.Update();
        return played;
    }

    // What each frame played, by name, for a run of foot heights.
    std::vector<std::string> Walk(const char* agent, const char* foot, const std::vector<float>& heights) {
        std::vector<std::string> heard;
        for (const float height : heights) {
            SetFootHeight(agent, foot, height);
            const std::vector<Played> played = Frame();
            heard.push_back(played.empty() ? "-" : played[0].mWhat);
        }
        return heard;
    }

    static Periodic* ModuleOf(const char* agent) {
        Agent* const found = AgentNamed(agent);
        if (!found)
            return nullptr;
        if (void* const events =
                AgentModules::FindModuleObject(found, GetMetaClassDescription<Footsteps2::Module>()))
            return static_cast<Footsteps2::Module*>(events);
        return static_cast<FootSteps::Module*>(
            AgentModules::FindModuleObject(found, GetMetaClassDescription<FootSteps::Module>()));
    }

    // The names of the sound files the queue's messages of the type carry;
    // every message goes back on the queue, in order.
    static std::vector<std::string> TakeNames(AudioCommandQueue& queue, Symbol type) {
        std::vector<AudioMessage> messages;
        EXPECT_TRUE(queue.Publish());
        queue.TakeAll(messages);
        std::vector<std::string> names;
        for (const AudioMessage& message : messages) {
            Symbol key;
            if (message.mType == type && message.ReadPayload(key))
                names.push_back(NameOf(key));
            EXPECT_TRUE(queue.Append(message.mType, message.mPayload.data(), uint32_t(message.mPayload.size())));
        }
        return names;
    }

    Scene* mpScene = nullptr;
    std::vector<Ptr<Node>> mFeet;
    Handle<WalkBoxes> mFloor;
    // The preloads and unloads the last frame asked of the audio thread.
    std::vector<std::string> mPreloads;
    std::vector<std::string> mUnloads;
};

inline Handle<SoundData> Sound(const char* name) { return Handle<SoundData>(Symbol(name)); }

inline DCArray<Handle<SoundData>> Sounds(std::initializer_list<const char*> names) {
    DCArray<Handle<SoundData>> list;
    for (const char* name : names)
        list.PushBack(Sound(name));
    return list;
}

} // namespace FootstepTest
