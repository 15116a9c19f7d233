#include "GameEngine/render/objects/MoviePlayer.h"

namespace {
uint32_t gUpdateCount = 0;
}

void MoviePlayer::UpdateAll() {
    ++gUpdateCount;
}

uint32_t MoviePlayer::GetUpdateCount() {
    return gUpdateCount;
}
