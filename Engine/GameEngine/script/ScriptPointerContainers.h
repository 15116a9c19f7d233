#pragma once

// The described containers of script pointers: the list of callback
// pointers and the map from engine objects (untyped) to their script objects.
// Their element descriptions carry only a name and a pointer's size.

#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/script/ScriptObject.h"

// A script function kept for a later call; the list holds pointers only.
class LuaCallback;

ENGINE_CLASS_TYPE_NAME(LuaCallback);

template <>
struct MetaClassBuilder<LuaCallback*> : BarePointerMetaBuilder {};

extern template class List<LuaCallback*>;
extern template struct ListMeta<LuaCallback*>;

ENGINE_MAP_CLASSES(extern, void*, ScriptObject*, std::less<void*>)
extern template struct MapMeta<void*, ScriptObject*, std::less<void*>>;
