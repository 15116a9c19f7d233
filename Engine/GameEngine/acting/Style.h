#pragma once

// Style idles: the background acting of an agent. The agent's Style (the
// module object of "module_style.prop", filed on the agent's node under the
// empty name) listens to the style keys of its five slots, plays the base
// idle, and turns each slot's idle name into playback: a palette class of
// the slot's style guide, a mood of the agent's style idle set, or an
// animation or chore named directly. In the mood scheme each slot's idles
// are kept by the StyleIdleManager, which fades a new idle in above the old
// one and lets the old one go once the new one is in. Main thread only.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"

#include <cstdint>
#include <map>
#include <vector>

class ActingPaletteClass;
class AnimOrChore;
class AnimationValueInterfaceBase;
class PropertySet;
class ResourceConcreteLocation;
class StyleGuide;

class Style {
public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kIdlePriority = -600;
    static constexpr int32_t kBaseIdlePriority = -999;
    static constexpr const char* kModuleFileName = "module_style.prop";

    // Per slot name, the idle playing and the idles on their way out.
    class StyleIdleManager final : private PlaybackFadeCallback, private PlaybackStopCallback {
    public:
        // On every idle the manager takes over, in the controller's object
        // data under the empty name: the idle it replaced, its slot, and the
        // name of what it plays (a controller keeps a name as text, and the
        // text of an animation's name may not be known).
        struct FadeData {
            Ptr<PlaybackController> mpPreviousController;
            Symbol mSlotName;
            Symbol mIdleName;
        };

        StyleIdleManager() = default;
        ~StyleIdleManager();
        StyleIdleManager(const StyleIdleManager&) = delete;
        StyleIdleManager& operator=(const StyleIdleManager&) = delete;

        // The controller becomes the slot's idle (null: the slot's idle
        // fades out in a hundredth of a second). The caller has started the
        // fade-in; the old idle stays underneath until it completes. With
        // phase sync the new idle starts at the old one's fraction.
        void SetIdle(Symbol slot, const Ptr<PlaybackController>& idle, float fadeTime, int32_t fadeCurve,
                     bool bPhaseSync);
        // The name of what the slot's idle plays; empty when none.
        Symbol GetIdleName(Symbol slot);
        PlaybackController* GetIdle(Symbol slot);
        // Ends the slot's idle and every idle still fading out, at once.
        void ClearSlot(Symbol slot);

        void OnIdleFadeDone(PlaybackController* idle);
        void OnIdleStopped(PlaybackController* idle);

        // The idles still fading out of the slot, oldest first.
        const std::vector<Ptr<PlaybackController>>& GetFadingIdles(Symbol slot) { return mFadingIdles[slot]; }

    private:
        void OnPlaybackFadeFinished(PlaybackController* controller) override { OnIdleFadeDone(controller); }
        void OnPlaybackStopped(PlaybackController* controller) override { OnIdleStopped(controller); }
        void Release(PlaybackController& idle);
        void EndNow(PlaybackController& idle);

        std::map<Symbol, Ptr<PlaybackController>> mActiveIdles;
        std::map<Symbol, std::vector<Ptr<PlaybackController>>> mFadingIdles;
    };

    Style() = default;
    ~Style();
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // Starts the idle in the slot unless the slot plays one of that name
    // already; the controller started, or null.
    static Ptr<PlaybackController> PlayIdle(const AnimOrChore& idle, int32_t priority, const String& agentName,
                                            float fadeTime, int32_t fadeCurve, Symbol slot, bool bPhaseSync,
                                            StyleIdleManager& manager);
    Ptr<PlaybackController> PlayIdle(const AnimOrChore& idle, int32_t priority, const String& agentName,
                                     float fadeTime, int32_t fadeCurve, Symbol slot, bool bPhaseSync) {
        return PlayIdle(idle, priority, agentName, fadeTime, fadeCurve, slot, bPhaseSync, mIdleManager);
    }

    // Module hooks: the module set saved at start-up, and the attach step.
    static void CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    // The module's keys at their defaults, in order, onto the set.
    static void BuildModuleProperties(PropertySet& set);
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's style object, or null.
    static Style* Find(const Agent& agent);

    // Module-wide: persistent slots listen to their keys all the time (index
    // below 0: every slot; 0 to 4: that slot; anything else: nothing).
    static void SetPersistentBehavior(bool bPersistent, int32_t slotIndex);
    static bool IsPersistent(int32_t slot);
    // Manual control leaves "Style Idles On" to scripts; on, it also makes
    // every slot persistent.
    static void SetManualControl(bool bManual);
    static bool IsManualControl();
    // The project's scheme: mood sets ("Use New Style Idles" true), else the
    // palette classes of the slot's style guide.
    static bool UsesMoodSets();
    static void SetStyleIdlesOn(PropertySet& agentProperties, bool bOn);
    // Back to start-up: nothing persistent, no manual control.
    static void ResetModuleState();

    void SetStyleIdle(int32_t slot, const String& guideName, const String& idleName, bool bRefresh);
    void RefreshStyleIdles();
    void StopStyleIdle(int32_t slot);
    void StartBaseIdle();
    void StopBaseIdle();
    String ResolveIdleName(const String& name) const;
    bool ShouldPlayIdle(bool bMoodScheme, const String& resolved) const;
    static void GetStyleIdleTransitionTime(float& time, PropertySet& mood);
    // A palette idle name "Happy (Arms)": the class name with every
    // parenthesised span removed and the ends trimmed, and the group name
    // between the first '(' and the first ')'.
    static void SplitPaletteIdleName(const String& idle, String& className, String& groupName);

    // From the agent's animation manager.
    bool OnStyleKeyAnimated(const Ptr<PlaybackController>& controller, const AnimationValueInterfaceBase& value);
    void OnStyleKeyControllerStopped(PlaybackController* controller);

    // Key callbacks.
    void OnStyleIdlesOnChanged(bool bOn);
    void OnStyleIdleChanged(int32_t slot, const String& value);
    void OnStyleGuideChanged(int32_t slot, const String& value);
    void OnUserIdleChanged();

    Agent* GetAgent() const { return mpAgent.Get(); }
    PlaybackController* GetBaseIdleController() const { return mpBaseIdleController.Get(); }
    StyleIdleManager& GetIdleManager() { return mIdleManager; }

    // Key names of a slot (1 to 5).
    static Symbol IdleKey(int32_t slot);
    static Symbol GuideKey(int32_t slot);
    static Symbol UserIdleKey(int32_t slot);
    static Symbol IdlePropsKey(int32_t slot);

private:
    // How an idle starts: an animation is applied to the agent, a chore
    // bound through the remap; either fades in and loops.
    struct IdleStart {
        Agent* mpAgent;
        int32_t mPriority;
        float mFadeTime;
        int32_t mFadeCurve;
        Map<String, String> mRemap;
        bool mbBindMissingAgents;
    };
    // The idle's new controller; null when neither resource loads.
    static Ptr<PlaybackController> StartIdle(const AnimOrChore& idle, const IdleStart& start);
    // "default", "Default" and "DEFAULT" to the agent.
    static Map<String, String> DefaultAgentRemap(const String& agentName);

    enum class KeyKind { eIdle, eGuide, eUserIdle };
    void Listen(int32_t slot, KeyKind kind);
    void StopListening(int32_t slot, KeyKind kind);
    void ChangeListening(int32_t slot, KeyKind kind, bool bListen);
    PropertySet* GetAgentProperties() const;
    void SetMoodSetIdle(int32_t slot, const String& idle, MetaClassDescription* type);

    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpBaseIdleController;
    String mStyleGuideName[kSlotCount];
    Ptr<PlaybackController> mpStyleIdleKeyController[kSlotCount];
    Ptr<PlaybackController> mpStyleGuideKeyController[kSlotCount];
    StyleIdleManager mIdleManager;
};

ENGINE_CLASS_TYPE_NAME(Style);
ENGINE_TYPE_NAME(Style::StyleIdleManager::FadeData, "class Style::StyleIdleManager::FadeData");
