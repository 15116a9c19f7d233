#include "GameEngine/render/objects/RenderObject_Text.h"

// Not built yet: the object draws nothing.

void RenderObject_Text::Render(const RenderObjectFrameContext&, const RenderObjectViews&) { ClearAllRenderDirty(); }
void RenderObject_Text::RenderView(const RenderObjectFrameContext&, ::RenderView*) {}
void RenderObject_Text::BuildGeometry(const RenderObjectFrameContext&, const String&) {}
