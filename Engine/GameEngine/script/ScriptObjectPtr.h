#pragma once

// Ptr<ScriptObject> without the class: the reference hook counts and never
// deletes (teardown and the Lua collector end script objects).

#include "GameEngine/core/Ptr.h"

#include <cstdint>

class ScriptObject;
void PtrModifyRefCount(ScriptObject* object, int32_t delta);
