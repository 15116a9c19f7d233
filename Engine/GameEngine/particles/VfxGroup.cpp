#include "GameEngine/particles/VfxGroup.h"

#include "GameEngine/particles/SceneParticleSet.h"

VfxGroup::~VfxGroup() { Detach(); }

void VfxGroup::JoinSet(SceneParticleSet& set) { set.AddVfxGroup(this); }

void VfxGroup::LeaveSet(SceneParticleSet& set) { set.RemoveVfxGroup(this); }
