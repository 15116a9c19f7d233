#pragma once

// The keyframed values over the catalogue's rows that this folder can see
// and the values folder does not already make (float, bool, Vector3,
// Quaternion, Transform and the path info key are made there). Their
// bodies are instantiated once, in KeyframedValueInstances.cpp. The rows
// over higher types are instantiated by the application with
// ENGINE_KEYFRAMED_VALUE_INSTANTIATE, after KeyframedValueImpl.h and
// KeyframedValueTypeHooks.h.

#include "GameEngine/animation/values/K3VertexBufferSample.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

// The rows made here, as ROW(type).
#define ENGINE_KEYFRAMED_TEMPLATE_ROWS(ROW)  \
    ROW(LocationInfo)                        \
    ROW(Color)                               \
    ROW(Handle<PropertySet>)                 \
    ROW(int32_t)                             \
    ROW(PhonemeKey)                          \
    ROW(ScriptEnum)                          \
    ROW(String)                              \
    ROW(Symbol)                              \
    ROW(K3PositionSample)                    \
    ROW(K3NormalSample)                      \
    ROW(uint64_t)                            \
    ROW(Polar)

#define ENGINE_KEYFRAMED_TEMPLATE_EXTERN_ROW(Type) ENGINE_KEYFRAMED_VALUE_EXTERN(Type);
ENGINE_KEYFRAMED_TEMPLATE_ROWS(ENGINE_KEYFRAMED_TEMPLATE_EXTERN_ROW)
#undef ENGINE_KEYFRAMED_TEMPLATE_EXTERN_ROW
