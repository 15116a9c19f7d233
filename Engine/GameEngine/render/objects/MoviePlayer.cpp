#include "GameEngine/render/objects/MoviePlayer.h"

void MoviePlayer::UpdateAll() {}
