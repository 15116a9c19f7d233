/*
 * Turns line numbers, texts and voice handles into names, handles and seconds for both kinds of
 * language line, and installs the operations they share. No state is kept here: beyond their
 * arguments the functions read only the handle registry, the acting service and the timing
 * preferences. A missing registry gives an empty handle and a missing service gives 0, so callers
 * need no check of their own. Each line type looks up its own line and leaves the answer to
 * AnswerLineLoad.
 */
#include "GameEngine/language/LanguageLineSupport.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <string>

namespace LanguageLine {

Symbol NumberedName(int64_t number, const char* extension) {
    return Symbol(String((std::to_string(number) + "." + extension).c_str()));
}

HandleBase NumberedHandle(int64_t number, const char* extension, MetaClassDescription* type) {
    HandleBase handle;
    if (HandleObjectInfoRegistry::Get())
        handle.SetObject(ResourceAddress::ConstructFromSymbol(NumberedName(number, extension)), type);
    return handle;
}

float SoundLength(const HandleBase& voice) {
    if (voice.IsEmpty())
        return 0.0f;
    // The pointer is null when the sound does not load, which counts as 0 seconds; a negative
    // length is raised to 0 too.
    auto* const sound = static_cast<SoundData*>(voice.GetHandleObjectPointer());
    return sound ? std::max(0.0f, sound->GetLengthSeconds()) : 0.0f;
}

float TextDuration(size_t bytes) {
    // Counts bytes, not characters, so a multi-byte letter weighs more. With 0.05 s per letter and
    // a minimum of 1.5 s, 20 bytes give 1.0 and so 1.5, while 40 bytes give 2.0.
    return std::max(GetTimedTextMinSeconds(), GetTimedTextSecondsPerLetter() * float(bytes));
}

float ReadLineLengthCommand(const String& text, const String& speaker) {
    LanguageActingService* const acting = Service<LanguageActingService>::Get();
    if (!acting)
        return 0.0f;
    DCArray<String> commands;
    ExtractDelimitedTexts(text, commands, "{", "}");
    for (String& command : commands) {
        float length = 0.0f;
        if (acting->ReadLineLength(command.Trim(), speaker, length))
            return length;
    }
    return 0.0f;
}

int32_t AnswerLineLoad(void* userData, void* line, const char* kind) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    // Locating succeeds even without a line, since the answer is mbFound; this has to come before
    // the null check, which would report an error.
    if (request->mMode == ResourceLoadRequest::eMode_Locate) {
        request->mbFound = line != nullptr;
        return eMetaOp_Succeed;
    }
    if (!line) {
        ConsolePrintf("%s: no language line \"%s\"\n", kind, SymbolTexts::Describe(request->mName).c_str());
        return eMetaOp_Fail;
    }
    if (request->mMode == ResourceLoadRequest::eMode_Load)
        request->mpObject = line;
    return eMetaOp_Succeed;
}

String NormalizeLineEndings(const String& text) {
    String unified;
    unified.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            unified.push_back(text[i]);
            continue;
        }
        unified.push_back('\n');
        // Skips the "\n" of a pair already written as one. "a\r\n\rb" becomes "a\n\nb": the pair
        // gives one break, the lone "\r" another.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return unified;
}

void InstallLineOperations(MetaClassDescription& description, MetaOperationDescription (&records)[6],
                           MetaOperation play, MetaOperation length, MetaOperation load) {
    ContainerMeta::Install(description, records[0], eMetaOpChorePlayback, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[1], eMetaOpChoreValue, play);
    ContainerMeta::Install(description, records[2], eMetaOpChoreFloatQuery, length);
    ContainerMeta::Install(description, records[3], eMetaOpAddScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[4], eMetaOpRemoveScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[5], eMetaOpLoadObject, load);
}

// Stands in as the delete operation, so that destroying an object through its description leaves
// the database's line alone.
void KeepObject(void*) {}

} // namespace LanguageLine
