#pragma once

// Start-up and shutdown: the services the layers below ask of the chores
// (the scene's agent animation: poses, skeleton updates, bones), and the
// module attach step of skeletons.
void InstallChoresServices();
void RemoveChoresServices();

// The description of a chore handle, which records below the chores hold
// (an overlay's chore): installed before anything stored is read.
void InstallChoreHandleTypes();
void RemoveChoreHandleTypes();

// What the sound code asks of chores: the control animations driving a
// chore-issued sound (part of the services above).
void InstallSoundChoreService();
void RemoveSoundChoreService();
