// The handle mixers of the higher folders' resource types.

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/animation/mixing/HandleMixer.h"
#include "GameEngine/animation/values/AnimationGroups.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/LocomotionDB.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/audio/AudioData.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/scene/SaveGame.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

namespace {

// X is the resource type itself, not its handle: the body wraps it in Handle<X>, so passing a
// handle type would ask for a handle to a handle.
template <class X>
void InstallHandleMixerCreation() {
    // The returned description is dropped: the call is made for its effect alone, ahead of the
    // handle's mixer.
    GetMetaClassDescription<X>();
    InstallAnimationMixerCreation<Handle<X>>();
}

} // namespace

// Nothing here registers itself at static initialisation: the installs run when this function is
// called, in the order of the type list.
void RegisterHandleMixerCreation() {
// The semicolon belongs to the macro, so the list needs none between its entries: an entry T
// becomes InstallHandleMixerCreation<T>(); as a statement. A type name with a bare comma would
// split into two macro arguments.
#define ENGINE_HANDLE_MIXER_INSTALL(X) InstallHandleMixerCreation<X>();
    // The templates are instantiated here, so a type added to the list must be declared by the
    // headers above.
    ENGINE_HANDLE_MIXER_TYPES(ENGINE_HANDLE_MIXER_INSTALL)
#undef ENGINE_HANDLE_MIXER_INSTALL
}
