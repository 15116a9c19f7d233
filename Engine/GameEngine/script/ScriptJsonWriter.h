#pragma once

// Turns a script value, usually a table, into compact JSON text.
//
// Tables written once already (cycles, and every later place of a table
// referenced twice) become null. Values JSON cannot hold are written so the
// text always parses: non-finite numbers, text that is not UTF-8 and tables
// nested deeper than 127 become null; keys that are not strings are written
// as text (numbers, booleans, Symbols, script objects as their JSON form,
// anything else as its type name).
//
// Main thread only, like the state; one writer may be used for many values.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"

struct lua_State;
struct yajl_gen_t;

class ScriptJsonWriter {
public:
    // Deepest nesting of arrays and objects written; deeper tables are null.
    static constexpr int kMaxDepth = 127;

    ScriptJsonWriter();
    ~ScriptJsonWriter();
    ScriptJsonWriter(const ScriptJsonWriter&) = delete;
    ScriptJsonWriter& operator=(const ScriptJsonWriter&) = delete;

    // The JSON text of the value at `index`, held until the next call; the
    // stack is left as it was.
    const String& ToJson(lua_State* L, int index);

private:
    void WriteValue(lua_State* L, int index, int depth);
    void WriteTable(lua_State* L, int table, int depth);
    void WriteNumber(double value);
    void WriteText(const char* text, size_t length);
    // Writes the key on top of the stack as an object member name; false
    // when it has none (text that is not UTF-8).
    bool WriteKey(lua_State* L, int key);

    yajl_gen_t* mpGenerator;
    String mOutput;
    Set<const void*> mVisitedTables;
};
