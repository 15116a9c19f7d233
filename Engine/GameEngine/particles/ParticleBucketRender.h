#pragma once

// What a particle bucket keeps for drawing: made once by its render set-up,
// read by its per-frame render slot. Main thread.

struct ParticleBucketRenderData {};
