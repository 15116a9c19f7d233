/*
 * Ties a movie player to the property set of its agent. Binding stores a handle to the set, adds a
 * callback for each movie key and then runs the callbacks, so looping and volume follow the set
 * from then on. Rebinding and destruction both go through Unbind, which works on that stored
 * handle.
 */
#include "GameEngine/render/objects/MoviePlayer.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySet.h"

// The set handle is left out on purpose: the callbacks are registered for the other player, so the
// copy starts with no set to unbind from.
MoviePlayer::MoviePlayer(const MoviePlayer& other)
    : mpAgent(other.mpAgent), mMovieName(other.mMovieName), mTextureName(other.mTextureName),
      mbLooping(other.mbLooping), mVolumeScale(other.mVolumeScale), mpController(other.mpController) {}

MoviePlayer::~MoviePlayer() { Unbind(); }

void MoviePlayer::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(Symbol(kMovieNameKey), String());
    set.SetKeyValue(Symbol(kTextureNameKey), String());
    set.SetKeyBool(Symbol(kLoopingKey), false);
    set.SetKeyBool(Symbol(kPlayingKey), false);
    set.SetKeyValue(Symbol(kVolumeScaleKey), kDefaultVolumeScale);
}

void MoviePlayer::UpdateAll() {}

void MoviePlayer::Unbind() { UnbindKeyCallbacks(mhAgentProperties, this); }

void MoviePlayer::SetAgent(Agent* agent, PropertySet* agentProperties) {
    // Has to come before the handle is replaced below, because Unbind reads the old set from it.
    Unbind();
    mpAgent = agent;
    // Without an agent or a set nothing is bound; the looping and volume fields keep their last
    // values.
    if (!agent || !agentProperties)
        return;
    mhAgentProperties = agentProperties->GetHandle();
    agentProperties->AddKeyCallback(Symbol(kMovieNameKey),
                                    CreateMethodCallback(this, this, &MoviePlayer::SetMovieNameKey));
    agentProperties->AddKeyCallback(Symbol(kTextureNameKey),
                                    CreateMethodCallback(this, this, &MoviePlayer::SetTextureNameKey));
    agentProperties->AddKeyCallback(Symbol(kLoopingKey), CreateMethodCallback(this, this, &MoviePlayer::SetLoopingKey));
    agentProperties->AddKeyCallback(Symbol(kPlayingKey), CreateMethodCallback(this, this, &MoviePlayer::SetPlayingKey));
    agentProperties->AddKeyCallback(Symbol(kVolumeScaleKey),
                                    CreateMethodCallback(this, this, &MoviePlayer::SetVolumeScaleKey));
    // Comes last, since a callback added after this call would miss the initial pass.
    agentProperties->CallAllCallbacks(this);
}

void MoviePlayer::SetController(PlaybackController* controller) { mpController = controller; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<MoviePlayer>::Build(MetaClassDescription& description) {
    // Static because the description is handed its address, which has to stay valid after Build
    // returns.
    static MetaMemberDescription agent{};
    ContainerMeta::SetMember(agent, "mpAgent", uint32_t(offsetof(MoviePlayer, mpAgent)), 0,
                             GetSharedPtrDescription());
    description.AddMember(&agent);
}
#pragma GCC diagnostic pop
