#pragma once

// Spans of markup in a text: each runs from an opening delimiter to the first
// closing delimiter after it ("{look at ANNA}", "[sighs]"). Delimiters match
// ignoring ASCII case; spans never nest (an opening delimiter inside a span is
// text), and an opening delimiter without a closing one after it is dropped.
// The closing delimiter is searched from one character after the start of the
// opening one, so equal delimiters may overlap; the search for the next
// opening starts after the closing one, so spans never overlap each other.
// An empty delimiter finds no span.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/TypeName.h"

class String;

ENGINE_STRUCT_TYPE_NAME(Range);

// Empties the list, then appends every complete span in text order. False
// when the list could not grow (the spans before stay appended).
bool FindDelimitedRanges(const String& text, DCArray<Range>& ranges, const char* open, const char* close);

// Empties the list, then appends the text inside every complete span, without
// its delimiters; the spans are left in `ranges` when it is given. False when
// a list could not grow.
bool ExtractDelimitedTexts(const String& text, DCArray<String>& inner, const char* open, const char* close,
                           DCArray<Range>* ranges = nullptr);

// A copy of the text without the listed spans. The spans are positions in
// the text as given, in text order and not overlapping (as found above);
// a span that does not lie in the text is passed over.
String RemoveRanges(const String& text, const DCArray<Range>& ranges);

// The text without its complete spans; the text unchanged when a delimiter
// is null or empty.
String StripDelimitedTexts(const String& text, const char* open, const char* close);
