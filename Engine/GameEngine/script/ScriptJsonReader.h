#pragma once

// Turns JSON text into a script value on the script stack.
//
// Arrays and objects become tables; a null in an array adds nothing, so the
// items after it close up. Object keys made only of decimal digits (and the
// empty key) become numbers. "#symbol:" followed by hexadecimal digits
// becomes that Symbol. Comments are allowed, text must be UTF-8, and the
// whole input must be one complete value: a bare number with nothing after
// it is refused, since more of it could follow.
//
// Nesting stops at 127 arrays and objects, and the script stack is grown
// (or the parse refused) before each value is pushed.
//
// Main thread only, like the state.

#include "GameEngine/core/String.h"

#include <cstdint>
#include <vector>

struct lua_State;

class ScriptJsonReader {
public:
    // Deepest nesting of arrays and objects read; deeper input is refused.
    static constexpr int kMaxDepth = 127;

    explicit ScriptJsonReader(lua_State* L);

    // On success the value is on top of the stack. On failure the stack is
    // as it was and GetError() holds the reason, quoting the input.
    bool Parse(const String& text);
    const String& GetError() const { return mError; }

    // Parser callbacks; false stops the parse.
    bool OnNull();
    bool OnBoolean(bool value);
    bool OnNumber(const char* text, size_t length);
    bool OnString(const unsigned char* text, size_t length);
    bool OnStartContainer(int32_t state);
    bool OnKey(const unsigned char* text, size_t length);
    bool OnEndContainer();

private:
    // Makes room for the value to come and, inside an array, pushes its
    // index; false when the stack cannot grow.
    bool BeginValue();
    // Stores the value on top into the container below it, if any.
    void EndValue();

    lua_State* L;
    std::vector<int32_t> mStates;
    String mError;
    int mDepth = 0;
};

// The text that leads a Symbol's JSON form, 16 hexadecimal digits follow.
inline constexpr char kJsonSymbolPrefix[] = "#symbol:";

// Reads `text` as an unsigned number in `base` (2 to 36; digits and letters
// of either case), wrapping modulo 2^64; the empty text is 0. False for any
// other character or a digit not below the base.
bool ParseUnsignedInBase(const char* text, size_t length, uint32_t base, uint64_t& value);
