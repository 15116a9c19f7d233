#include "GameEngine/render/core/RenderDevice.h"

void RenderTextureView::ClearPointers() {
    for (ColorSlot& slot : mColor)
        slot.mpTexture = nullptr;
    mpDepth = nullptr;
}
