#pragma once

// The path search over walk boxes: an A* search over the portals (shared
// edges) between triangles, costed by straight distances between portal
// points, that fills a walk path with straight segments from start to goal.
// When the way from goal to start is level, the path is the shortest line
// through the chain of portals found (corners only at portal ends); on a
// slope it passes every portal point, so that it follows the ground.
// Switched-off and degenerate triangles are never entered, though a start
// on a switched-off triangle still leads out of it. When the goal cannot be
// reached the search, unless told not to, falls back once to the point
// nearest the goal of the triangle whose crossing came nearest to it.
// Crossings with equal totals are all kept (the earlier queued one is taken
// first), so a tie never loses the only route. Main thread: the search
// marks triangles closed in the shared walk boxes.

#include "GameEngine/core/Vector.h"

class WalkBoxes;
class WalkPath;

// True when a path was written. The path's requested ends are the caller's
// start and goal; its actual ends are where the path starts and stops
// (points off the walk boxes are first dropped onto them, and a fallback
// stops short of the goal, so DoesReachDestination then answers false).
// Every triangle the path crosses joins the path's triangle set.
bool FindPath(WalkBoxes& walkBoxes, const Vector3& start, const Vector3& goal, float radius, WalkPath& path,
              bool bNoFallback);
