#pragma once

// Fills a JSON meta stream's tree from the text of a document.

#include "GameEngine/metastream/MetaStreamJSON.h"

#include <cstddef>

class String;

// Parses `text` (`size` bytes and JSONScanner::kPadding zero bytes after
// them) into the state's
// started tree below its root; strings of the tree may point into the text.
// False, with the reason, for a document that is not well-formed JSON or
// does not fit the stream's limits, and when memory runs out; the tree then
// holds what was built so far.
bool BuildJsonTree(MetaStream_JSON::State& state, const char* text, size_t size, String& reason);
