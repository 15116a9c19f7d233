/*
 * Hands the root controller above a driving one to the agent's movie player when either of two
 * movie keys is driven; other keys return before the player lookup, and the per-frame update does
 * nothing.
 */
#include "GameEngine/chores/ChoreAgentInstance.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/objects/MoviePlayer.h"

void ChoreAgentInstance::UpdateAll() {}

void ChoreAgentInstance::OnKeyDriven(Agent& agent, Symbol key, PlaybackController& controller) {
    static const Symbol kMovieName(MoviePlayer::kMovieNameKey);
    static const Symbol kMoviePlaying(MoviePlayer::kPlayingKey);
    if (key != kMovieName && key != kMoviePlaying)
        return;
    if (MoviePlayer* const player = FindAgentObject<MoviePlayer>(&agent))
        player->SetController(controller.GetRootController().Get());
}
