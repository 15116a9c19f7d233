#pragma once

// The value operations of every value type, installed at start-up in this
// order: operation 14, the animation mixers, Interpolate, comparison,
// arithmetic, then computed-value creation, the higher layers' types
// (AnimOrChore, SoundEventName<0>, <2>, <1>) last. An operation a
// description already has stays, so a second run changes nothing. Main
// thread.
void RegisterComputedValueOperations();
