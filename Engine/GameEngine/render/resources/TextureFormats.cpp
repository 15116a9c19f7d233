#include "GameEngine/render/resources/TextureFormats.h"

namespace {
uint32_t gInitializeCount = 0;
}

void TextureFormats::Initialize() {
    ++gInitializeCount;
}

uint32_t TextureFormats::GetInitializeCount() {
    return gInitializeCount;
}
