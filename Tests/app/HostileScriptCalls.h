#pragma once

// The two script functions the hostile families are driven through,
// registered on the engine's script state:
//
//   HostileCall(function, count, ...) -> ok, error, {ScriptError lines}
//       calls the function with exactly `count` arguments in a protected
//       call and answers the reports it made;
//   HostileCollections() -> {collection = {function names, library = name}}
//       every registered collection, from the engine's own list; a library
//       collection names the global table that holds its functions.

struct lua_State;

namespace EngineTest {

void RegisterHostileCalls(lua_State* L);

} // namespace EngineTest
