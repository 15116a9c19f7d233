/*
 * Emits the single shared instantiation of the container templates the header declares extern.
 */
#include "GameEngine/script/ScriptPointerContainers.h"

template class List<LuaCallback*>;
template struct ListMeta<LuaCallback*>;

ENGINE_MAP_CLASSES(, void*, ScriptObject*, std::less<void*>)
template struct MapMeta<void*, ScriptObject*, std::less<void*>>;
