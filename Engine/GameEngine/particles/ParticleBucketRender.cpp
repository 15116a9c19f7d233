#include "GameEngine/particles/ParticleBucketRender.h"

#include "GameEngine/particles/ParticleBucket.h"

// Nothing is drawn yet: buckets keep no render set-up.
void ParticleBucket::SetUpRender() {}

void ParticleBucket::Render(const RenderObjectFrameContext&, const RenderObjectViews&) {}
