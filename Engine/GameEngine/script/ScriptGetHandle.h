#pragma once

// The one reader of resource arguments of script functions: a name text (the
// type's extension added to a bare name), a Symbol, or the script object of a
// handle an earlier call returned. Never loads; an argument naming nothing
// gives an empty handle, and so do, reported, the handle of another type's
// resource and a name whose extension names another type (ResourceNameType.h).

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

struct lua_State;

// The untyped reader; `type` supplies the extension and the handle's type.
HandleBase ScriptGetHandleOfType(lua_State* L, int index, MetaClassDescription* type);

template <class T>
Handle<T> ScriptGetHandle(lua_State* L, int index) {
    Handle<T> handle;
    handle.Assign(ScriptGetHandleOfType(L, index, GetMetaClassDescription<T>()));
    return handle;
}
