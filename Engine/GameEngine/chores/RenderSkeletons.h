#pragma once

// Answers the mesh render objects' questions about skeletons (bone names
// for their bone maps, the agents' poses and skinning matrices); installed
// with the chores' services.
void InstallRenderSkeletonService();
void RemoveRenderSkeletonService();
