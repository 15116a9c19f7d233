#pragma once

// The mixers of resource handles. Handles cannot be blended: the mix takes
// the handle of the last kept contribution of the highest-priority layer
// that kept any, whatever that layer's weight. The weights still decide
// which contributions count, where the walk stops and what contribution the
// result reports (the largest layer contribution). There is no additive
// part; the result's additive handle is empty.
//
// Every Handle<X> is a HandleBase, so one mixer class does the work for all
// of them; AnimationMixer<Handle<X>> only names its value type and its
// description. The computed values of handles are HandleComputedValue.h's.
// Choosing a handle never loads the resource behind it.

#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstddef>
#include <cstdint>

// The walk's rules over handles; records hold counted references.
struct HandleMixerRules {
    static constexpr bool kAdditive = false;
    static HandleBase AdditiveIdentity() { return HandleBase(); }
    // The last entry's handle and the largest entry contribution; the sum is
    // not used.
    static float CombineLayerEntries(const ComputedValue<HandleBase>* entries, int32_t count,
                                     ComputedValue<HandleBase>& layer, float sum);
    // Layer 0, the highest priority, gives the handle.
    static void CombineLayers(ComputedValue<HandleBase>& out, ComputedValue<HandleBase>* layers, int32_t count,
                              float cmax);
};

class HandleAnimationMixer : public AnimationMixerBase {
public:
    // `out` is a ComputedValue<Handle<X>>, laid out as ComputedValue<HandleBase>.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    // From the mixer pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // In place (the description's Construct and CopyConstruct).
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

template <class X>
class AnimationMixer<Handle<X>> final : public HandleAnimationMixer {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Handle<X>>(); }
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<AnimationMixer>();
    }
};

// The resource types whose handles have a mixer, as ROW(type). The types
// belong to higher folders; the application instantiates the mixers.
#define ENGINE_HANDLE_MIXER_TYPES(ROW)           \
    ROW(ActorAgentMapper)                        \
    ROW(AgentMap)                                \
    ROW(Animation)                               \
    ROW(AnimOrChore)                             \
    ROW(AudioData)                               \
    ROW(BlendMode)                               \
    ROW(Chore)                                   \
    ROW(D3DMesh)                                 \
    ROW(DialogResource)                          \
    ROW(Dlg)                                     \
    ROW(EventStorage)                            \
    ROW(Font)                                    \
    ROW(InputMapper)                             \
    ROW(K3OverlayData)                           \
    ROW(K3Texture)                               \
    ROW(LanguageDatabase)                        \
    ROW(LanguageResource)                        \
    ROW(LightProbeData)                          \
    ROW(LocomotionDB)                            \
    ROW(ParticleProperties)                      \
    ROW(ParticleSprite)                          \
    ROW(PhonemeTable)                            \
    ROW(PreloadPackage::RuntimeDataDialog)       \
    ROW(PreloadPackage::RuntimeDataScene)        \
    ROW(PropertySet)                             \
    ROW(ResourceBundle)                          \
    ROW(ResourceGroupInfo)                       \
    ROW(Rule)                                    \
    ROW(Rules)                                   \
    ROW(SaveGame)                                \
    ROW(Scene)                                   \
    ROW(Skeleton)                                \
    ROW(SoundAmbience::AmbienceDefinition)       \
    ROW(SoundBusSnapshot::Snapshot)              \
    ROW(SoundBusSnapshot::SnapshotSuite)         \
    ROW(SoundData)                               \
    ROW(SoundEventBankDummy)                     \
    ROW(SoundEventData)                          \
    ROW(SoundEventSnapshotData)                  \
    ROW(SoundReverbDefinition)                   \
    ROW(StyleGuide)                              \
    ROW(StyleGuideRef)                           \
    ROW(TransitionMap)                           \
    ROW(VoiceData)                               \
    ROW(WalkBoxes)

// Handle types with a computed value but no mixer.
#define ENGINE_HANDLE_COMPUTED_ONLY_TYPES(ROW) \
    ROW(EventStoragePage)                      \
    ROW(LanguageRes)
