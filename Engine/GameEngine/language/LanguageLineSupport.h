#pragma once

// What the two kinds of language line (LanguageRes, LanguageResource) do
// alike: files named by a line's number, the length of a voice file, the
// duration of a text, the acting command that gives a silent line its
// length, and the meta operations both answer the same way (operation 3 is
// VoiceLinePlayback's). Internal to the
// language layer.

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Animation;
class SoundData;

namespace LanguageLine {

// "<number>.<extension>".
Symbol NumberedName(int64_t number, const char* extension);
// The handle of that name; empty while no handle registry exists.
HandleBase NumberedHandle(int64_t number, const char* extension, MetaClassDescription* type);

// Seconds of the sound file; 0 for an empty handle or one that does not load.
float SoundLength(const HandleBase& voice);
// max("Timed Text Min Seconds", "Timed Text Seconds Per Letter" x bytes).
float TextDuration(size_t bytes);
// The "linelength" of the first braced section of the text that the acting
// layer reads as a complete command, trimmed, with the speaker as actor;
// 0 when no section is one or it has no such parameter.
float ReadLineLengthCommand(const String& text, const String& speaker);

// Operation 25 of both line types, given the line found for the request's
// name (or null): the location mode answers whether there is one, the
// load mode hands it over; a missing line is reported as
// "<kind>: no language line "<name>"" and fails.
int32_t AnswerLineLoad(void* request, void* line, const char* kind);

// Every "\r\n", then every lone "\r", made "\n".
String NormalizeLineEndings(const String& text);

// 2, 18 and 19 succeed doing nothing; 3 plays, 11 gives the length and 25
// finds the line.
void InstallLineOperations(MetaClassDescription& description, MetaOperationDescription (&records)[6],
                           MetaOperation play, MetaOperation length, MetaOperation load);

void KeepObject(void*);

// The type's object operations, except that the description never makes or
// frees one: lines belong to their database.
template <class T>
constexpr MetaObjectOperations MakeObjectOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<T>::MakeTable();
    table.mpNew = nullptr;
    table.mpDelete = &KeepObject;
    return table;
}

} // namespace LanguageLine
