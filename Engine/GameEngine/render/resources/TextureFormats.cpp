#include "GameEngine/render/resources/TextureFormats.h"

void TextureFormats::Initialize() {}
