#pragma once

// Script text started as a thread of its own that sees one extra name: the
// text reads and writes the globals as any script does, and `self` names a
// value its starter chose (a dialog's script table, say). Main thread only.

#include "GameEngine/core/String.h"

class LuaRegistryRef;
class ScriptThread;

namespace ScriptManager {

// Compiles the text (source only; the chunk is named by the text) and starts
// it as a new script thread whose `self` is the referenced value (nil when
// the reference is unset). A name the text assigns goes to the globals, not
// to the table that holds `self`. Null, silently, without a state, when the
// text does not compile or when no thread can be made; a thread that ran to
// its end at once is returned ended.
ScriptThread* StartTextThreadWithSelf(const String& text, const LuaRegistryRef& self);

}  // namespace ScriptManager
