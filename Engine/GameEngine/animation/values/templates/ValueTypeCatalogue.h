#pragma once

// The value types the value templates are made over, in the order start-up
// registers them. Each row is ROW(number, type). LOW rows name types this
// folder can see; HIGH rows name types of higher folders, whose templates the
// application instantiates and registers. Pass a no-op macro for the side a
// user does not want. The vertex samples go by their aliases
// (K3VertexBufferSample.h), whose names hold no comma. ValueTypeCatalogueTypes.h
// makes the LOW rows' types complete.

#include <cstdint>

// Every template exists over rows 1 to 35; row 36, Handle<Chore>, has only
// the animated-value interface and the keyframed value.
#define ENGINE_VALUE_TYPE_CATALOGUE(LOW, HIGH)                              \
    HIGH(1, AnimOrChore)                                                    \
    LOW(2, LocationInfo)                                                    \
    LOW(3, bool)                                                            \
    LOW(4, Color)                                                           \
    LOW(5, float)                                                           \
    HIGH(6, Handle<D3DMesh>)                                                \
    HIGH(7, Handle<Dlg>)                                                    \
    HIGH(8, Handle<Font>)                                                   \
    HIGH(9, Handle<PhonemeTable>)                                           \
    LOW(10, Handle<PropertySet>)                                            \
    HIGH(11, Handle<SoundData>)                                             \
    HIGH(12, Handle<SoundEventData>)                                        \
    HIGH(13, Handle<SoundEventSnapshotData>)                                \
    HIGH(14, Handle<SoundReverbDefinition>)                                 \
    HIGH(15, Handle<SoundBusSnapshot::Snapshot>)                            \
    HIGH(16, Handle<SoundBusSnapshot::SnapshotSuite>)                       \
    HIGH(17, Handle<SoundAmbience::AmbienceDefinition>)                     \
    HIGH(18, Handle<K3Texture>)                                             \
    HIGH(19, Handle<WalkBoxes>)                                             \
    LOW(20, int32_t)                                                        \
    LOW(21, PhonemeKey)                                                     \
    LOW(22, Quaternion)                                                     \
    LOW(23, ScriptEnum)                                                     \
    HIGH(24, SoundEventName<0>)                                             \
    HIGH(25, SoundEventName<2>)                                             \
    HIGH(26, SoundEventName<1>)                                             \
    LOW(27, String)                                                         \
    LOW(28, Symbol)                                                         \
    LOW(29, K3PositionSample)                                               \
    LOW(30, K3NormalSample)                                                 \
    LOW(31, Transform)                                                      \
    LOW(32, uint64_t)                                                       \
    LOW(33, Vector3)                                                        \
    LOW(34, Polar)                                                          \
    LOW(35, CompressedPathBlockingValue::CompressedPathInfoKey)

// The last row, kept apart because only two templates exist over it.
#define ENGINE_VALUE_TYPE_CATALOGUE_LAST(HIGH) HIGH(36, Handle<Chore>)

#define ENGINE_VALUE_TYPE_SKIP(row, type)
