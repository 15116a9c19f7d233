#pragma once

// Something that bends a skeleton instance's joints by inverse kinematics
// (an IK animation's object). The instance lists its IK objects in the
// order they were added and drives them around its solve: PrepareSolve
// hands the goals to the IK skeleton, ReadSolvedJoints reads the solved
// joints back, ClearSolvedWeights lets the values pass the animated pose
// through again. MarkIKJoints sets the IK-driven flag on the joints the
// object drives. The instance does not own its IK objects: it takes one off
// its list when the object's controller stops, or when the instance goes,
// and tells it so through Detach (the object then lets go of the instance
// and its controller). Main thread only.

#include "GameEngine/core/LinkedList.h"

class PlaybackController;

class SkeletonIKObject : public ListNode<SkeletonIKObject, 0> {
public:
    virtual ~SkeletonIKObject() = default;

    virtual void PrepareSolve() = 0;
    virtual void ReadSolvedJoints() = 0;
    virtual void ClearSolvedWeights() = 0;
    virtual void MarkIKJoints() = 0;
    virtual void Detach() = 0;
    // The controller the object plays under; the instance drops the object
    // when it stops.
    virtual PlaybackController* GetIKController() const = 0;
};
