#pragma once

// The movie player: the module object of an agent that stands for a movie
// (its property set inherits "module_movieplayer.prop"). It keeps the
// agent's looping and volume keys and the controller of the chore that plays
// the movie. No movie decodes or draws in this build: the per-frame step has
// nothing to advance and nothing changes on screen or in the sound output.
// The player lives among the objects of its agent's node under the empty
// name, from the agent's creation to its destruction. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

class Agent;
class PropertySet;

class MoviePlayer {
public:
    static constexpr const char* kModuleSetName = "module_movieplayer.prop";
    // The module's keys, in the order the module set holds them.
    static constexpr const char* kMovieNameKey = "Movie name";
    static constexpr const char* kTextureNameKey = "Movie texture name";
    static constexpr const char* kLoopingKey = "Movie looping";
    static constexpr const char* kPlayingKey = "Movie playing";
    static constexpr const char* kVolumeScaleKey = "Movie volume scale";
    static constexpr float kDefaultVolumeScale = 2.0f;

    MoviePlayer() = default;
    // Every field; the controller gains a reference. The copy has no key
    // callbacks of its own.
    MoviePlayer(const MoviePlayer& other);
    MoviePlayer& operator=(const MoviePlayer&) = delete;
    // Removes the player's key callbacks from the agent's set: the set may
    // outlive the agent.
    ~MoviePlayer();

    // The five keys at their defaults.
    static void BuildModuleProperties(PropertySet& set);
    // The per-frame movie step: no movie plays.
    static void UpdateAll();

    // Binds the player to the agent: one callback per key on the agent's
    // set, then every callback once, so the fields hold the set's values at
    // once. A player bound before is unbound from its set first.
    void SetAgent(Agent* agent, PropertySet* agentProperties);
    Agent* GetAgent() const { return mpAgent; }
    // The chore controller playing the movie; the previous one is released.
    void SetController(PlaybackController* controller);
    PlaybackController* GetController() const { return mpController.Get(); }

    const String& GetMovieName() const { return mMovieName; }
    const String& GetTextureName() const { return mTextureName; }
    bool IsLooping() const { return mbLooping; }
    float GetVolumeScale() const { return mVolumeScale; }

private:
    friend struct MetaClassBuilder<MoviePlayer>;

    void Unbind();
    // The name, texture and playing keys are taken and dropped: nothing
    // plays them.
    void SetMovieNameKey(const String&) {}
    void SetTextureNameKey(const String&) {}
    void SetPlayingKey(bool) {}
    void SetLoopingKey(bool bLooping) { mbLooping = bLooping; }
    void SetVolumeScaleKey(float scale) { mVolumeScale = scale; }

    // The agent owns the player through its node: no count is held.
    Agent* mpAgent = nullptr;
    String mMovieName;
    String mTextureName;
    bool mbLooping = false;
    float mVolumeScale = kDefaultVolumeScale;
    Ptr<PlaybackController> mpController;
    // The set the callbacks were added to.
    Handle<PropertySet> mhAgentProperties;
};

ENGINE_CLASS_TYPE_NAME(MoviePlayer);

// One described member, "mpAgent" (a pointer, not stored).
template <>
struct MetaClassBuilder<MoviePlayer> {
    static void Build(MetaClassDescription& description);
};
