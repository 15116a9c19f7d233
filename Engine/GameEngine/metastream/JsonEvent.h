#pragma once

// yajl's parse callbacks as a stream of JsonEvent records handed to one
// consumer, so that a parser can be written as a state machine over events.

#include "GameEngine/core/String.h"

#include <cstddef>
#include <cstdint>

struct yajl_handle_t;

struct JsonEvent {
    enum Kind : int32_t {
        eNull = 0,
        eBoolean = 1,
        eInteger = 2,
        eDouble = 3,
        eString = 4,
        eStartMap = 5,
        eMapKey = 6,
        eEndMap = 7,
        eStartArray = 8,
        eEndArray = 9,
    };

    // The consumer of a parse.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnEvent(const JsonEvent& event) = 0;
    };

    int32_t mKind = eNull;
    String mText;            // the string or the map key
    union {
        bool mBool;
        int64_t mInteger;    // the whole 64-bit integer: sizes and times do not fit 32 bits
        double mDouble;
    } mValue = {};

    static JsonEvent MakeBool(bool value);
    static JsonEvent MakeInteger(int64_t value);
    static JsonEvent MakeDouble(double value);
    static JsonEvent MakeText(int32_t kind, const char* text, size_t length);
    static JsonEvent MakeKind(int32_t kind);

    // Same kind and, for values, the same value (NaN equals nothing); events
    // without a value are equal when their kinds are.
    bool Equals(const JsonEvent& other) const;
    bool NotEquals(const JsonEvent& other) const { return !Equals(other); }

    // A yajl parser that hands every event to `handler` (the engine's set-up:
    // engine heap, comments allowed, no UTF-8 check), for callers that feed
    // it in pieces; free it with FreeJsonParser. Null when it cannot be made.
    static yajl_handle_t* CreateParser(Handler& handler);
    // Parses a whole document into events. False when the text is not one
    // complete JSON value; `error`, when given, then says what and where.
    static bool Parse(Handler& handler, const void* text, size_t length, String* error = nullptr);
};
