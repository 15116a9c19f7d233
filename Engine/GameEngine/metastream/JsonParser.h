#pragma once

// yajl set up the engine's way: memory from the engine heap, comments
// allowed, strings not checked for UTF-8. Shared by the JSON meta stream and
// the JSON event parser.

#include <cstddef>
#include <cstdint>

class String;
struct yajl_handle_t;

// A parser over the given yajl callback table (a `yajl_callbacks`) with
// `context` handed to every callback; null when it cannot be made.
yajl_handle_t* CreateJsonParser(const void* callbacks, void* context);
void FreeJsonParser(yajl_handle_t* parser);

// Parses a whole document in one go. False when the text is not one
// complete JSON value (or a callback stopped the parse); `error` then says
// what and where.
bool ParseJsonDocument(yajl_handle_t* parser, const void* text, size_t length, String& error);
