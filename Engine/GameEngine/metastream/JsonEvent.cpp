/*
 * Turns yajl's parser callbacks into JsonEvent values and passes each one to a Handler as it
 * arrives. The handler travels as the callback context: CreateParser stores its address, and
 * Deliver casts it back. Parse wraps the whole run: it creates a parser, feeds it the document,
 * frees it and reports the reason on failure.
 */
#include "GameEngine/metastream/JsonEvent.h"

#include "GameEngine/metastream/JsonParser.h"

#include <yajl/yajl_parse.h>

namespace {

int Deliver(void* context, const JsonEvent& event) {
    // The cast is sound because CreateParser passes a Handler pointer as the context, and the
    // handler must outlive the parser.
    static_cast<JsonEvent::Handler*>(context)->OnEvent(event);
    // A nonzero result tells yajl to go on; zero would cancel the parse.
    return 1;
}

int OnNull(void* context) { return Deliver(context, JsonEvent::MakeKind(JsonEvent::eNull)); }
int OnBoolean(void* context, int value) { return Deliver(context, JsonEvent::MakeBool(value != 0)); }
int OnInteger(void* context, long long value) { return Deliver(context, JsonEvent::MakeInteger(value)); }
int OnDouble(void* context, double value) { return Deliver(context, JsonEvent::MakeDouble(value)); }
// yajl's text has no terminating NUL, so the length must travel with it.
int OnString(void* context, const unsigned char* text, size_t length) {
    return Deliver(context, JsonEvent::MakeText(JsonEvent::eString, reinterpret_cast<const char*>(text), length));
}
int OnStartMap(void* context) { return Deliver(context, JsonEvent::MakeKind(JsonEvent::eStartMap)); }
int OnMapKey(void* context, const unsigned char* text, size_t length) {
    return Deliver(context, JsonEvent::MakeText(JsonEvent::eMapKey, reinterpret_cast<const char*>(text), length));
}
int OnEndMap(void* context) { return Deliver(context, JsonEvent::MakeKind(JsonEvent::eEndMap)); }
int OnStartArray(void* context) { return Deliver(context, JsonEvent::MakeKind(JsonEvent::eStartArray)); }
int OnEndArray(void* context) { return Deliver(context, JsonEvent::MakeKind(JsonEvent::eEndArray)); }

// No number callback: numbers arrive as integers or doubles.
const yajl_callbacks kEventCallbacks = {
    &OnNull, &OnBoolean, &OnInteger, &OnDouble, nullptr, &OnString,
    &OnStartMap, &OnMapKey, &OnEndMap, &OnStartArray, &OnEndArray,
};

} // namespace

JsonEvent JsonEvent::MakeBool(bool value) {
    JsonEvent event;
    event.mKind = eBoolean;
    event.mValue.mBool = value;
    return event;
}

JsonEvent JsonEvent::MakeInteger(int64_t value) {
    JsonEvent event;
    event.mKind = eInteger;
    event.mValue.mInteger = value;
    return event;
}

JsonEvent JsonEvent::MakeDouble(double value) {
    JsonEvent event;
    event.mKind = eDouble;
    event.mValue.mDouble = value;
    return event;
}

JsonEvent JsonEvent::MakeText(int32_t kind, const char* text, size_t length) {
    JsonEvent event;
    event.mKind = kind;
    event.mText.assign(text, length);
    return event;
}

// For kinds that carry no value, such as null and the starts and ends of maps and arrays.
JsonEvent JsonEvent::MakeKind(int32_t kind) {
    JsonEvent event;
    event.mKind = kind;
    return event;
}

bool JsonEvent::Equals(const JsonEvent& other) const {
    if (mKind != other.mKind)
        return false;
    // Only the field that belongs to the kind is compared. Integer 1 and double 1.0 differ already
    // by kind, and a NaN double does not equal itself.
    switch (mKind) {
    case eBoolean:
        return mValue.mBool == other.mValue.mBool;
    case eInteger:
        return mValue.mInteger == other.mValue.mInteger;
    case eDouble:
        return mValue.mDouble == other.mValue.mDouble;
    case eString:
    case eMapKey:
        return mText == other.mText;
    default:
        return true;
    }
}

yajl_handle_t* JsonEvent::CreateParser(Handler& handler) {
    return CreateJsonParser(&kEventCallbacks, &handler);
}

// The handler may have received events before an error is found, so a false result does not mean
// it saw nothing.
bool JsonEvent::Parse(Handler& handler, const void* text, size_t length, String* error) {
    yajl_handle_t* const parser = CreateParser(handler);
    String reason;
    bool ok = false;
    if (!parser)
        reason = "no memory for a JSON parser";
    else
        ok = ParseJsonDocument(parser, text, length, reason);
    FreeJsonParser(parser);
    // The caller's string is written only on failure; after a success it keeps its old content.
    if (!ok && error)
        *error = reason;
    return ok;
}
