#pragma once

// The walkable floor of a scene, a triangle mesh. For now only its edge
// record: each triangle holds three edges, edge k running from corner k to
// corner (k + 1) mod 3. The triangles, vertices and the queries over them
// arrive with navigation.

#include "GameEngine/containers/SArray.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class WalkBoxes {
public:
    struct Edge {
        // The edge is shared with another triangle.
        static constexpr uint32_t kShared = 0x2;

        // Held in memory only: not described, not stored.
        uint32_t mFlags = 0;
        // Vertex indices of the start (corner k) and end (corner k + 1).
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        // The neighbouring triangle across the edge, -1 on the boundary, and
        // the index (0..2) of the shared edge in it.
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        // Index into the shared normal pool of the unit direction V1 -> V2.
        int32_t mEdgeDir = 0;
        float mMaxRadius = 0;
    };
    using EdgeInfo = SArray<Edge, 3>;
};

ENGINE_TYPE_NAME(WalkBoxes::Edge, "struct WalkBoxes::Edge");

// Members "mV1", "mV2", "mEdgeDest", "mEdgeDestEdge", "mEdgeDir",
// "mMaxRadius"; no meta operations.
template <>
struct MetaClassBuilder<WalkBoxes::Edge> {
    static void Build(MetaClassDescription& description);
};

extern template struct SArrayMeta<WalkBoxes::Edge, 3>;
