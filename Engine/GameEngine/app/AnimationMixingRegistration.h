#pragma once

// The mixing and value operations of every value type, installed at start-up
// in this order: operation 14 on int32, float and bool; mixer creation (7)
// on the value types; Interpolate; comparison and arithmetic on the scalar
// types; computed-value creation (48); then mixer creation on the resource
// handles. An operation a description already has stays, so a second run
// changes nothing. Main thread.
void RegisterAnimationMixingOperations();

// Operation 7 on Handle<X> of every resource type X with a handle mixer
// (HandleMixer.h), X's description and Handle<X>'s made first.
void RegisterHandleMixerCreation();
