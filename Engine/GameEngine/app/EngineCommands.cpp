/*
 * Turns a line of text into a command object, runs it and deletes it. The builders sit in one
 * list, where the text's first word is looked up by name, and the builder found makes a new
 * command for each request. The function that asked for the command owns it and deletes it.
 * Builders must be registered before any text is handled, since with an empty list each command
 * word is unknown.
 */
#include "GameEngine/app/EngineCommands.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

const char* const kLanguageFunction = "LanguageSetDatabase";

LinkedList<CommandBuilder> gBuilders;

// Searches from the head, so if two builders shared a name the one registered first would answer.
const CommandBuilder* FindBuilder(const String& name) {
    for (const CommandBuilder* builder : gBuilders) {
        if (builder->GetName() == name)
            return builder;
    }
    return nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Runs of blanks produce no empty words: "  LoadScript  a.lua " gives "LoadScript" and "a.lua".
// There is no quoting, so an argument cannot contain a blank.
DCArray<String> SplitWords(const char* text) {
    DCArray<String> words;
    const char* cursor = text;
    while (*cursor) {
        while (*cursor && IsBlank(*cursor))
            ++cursor;
        const char* const start = cursor;
        while (*cursor && !IsBlank(*cursor))
            ++cursor;
        // After trailing blanks the cursor stands on the terminator with nothing collected, and
        // this test keeps an empty word out.
        if (cursor > start)
            words.PushBack(String(start, size_t(cursor - start)));
    }
    return words;
}

// The text up to its first blank.
String FirstWord(const char* text) {
    const char* end = text;
    while (*end && *end != ' ')
        ++end;
    return String(text, size_t(end - text));
}

} // namespace

bool Cmd_GameEngineRun::Execute(const DCArray<String>&) {
    GameEngine::RunCommandText(nullptr);
    return true;
}

// Without an argument the next script is left as it is and the engine is still run. Arguments
// after the first are ignored.
bool Cmd_LoadScript::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() > 0)
        ScriptManager::SetNextScript(arguments[0], false);
    GameEngine::RunCommandText(nullptr);
    return true;
}

// The name reaches the script as a value, never as source text.
bool Cmd_SetLanguageDatabase::Execute(const DCArray<String>& arguments) {
    if (arguments.GetSize() > 0)
        ScriptManager::CallGlobal(String(kLanguageFunction), arguments[0]);
    return true;
}

void EngineCommands::RegisterCommandBuilders() {
    gBuilders.PushBack(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
    gBuilders.PushBack(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
    gBuilders.PushBack(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void EngineCommands::DestroyCommandBuilders() {
    while (CommandBuilder* const builder = gBuilders.GetHead()) {
        // Unlinked before deletion, because the list node is a base of the builder and is
        // destroyed with it.
        gBuilders.Remove(builder);
        delete builder;
    }
}

uint32_t EngineCommands::GetBuilderCount() {
    return gBuilders.GetCount();
}

bool EngineCommands::CommandRunsOnOwnThread(const char* text) {
    if (!text || !*text)
        return false;
    const CommandBuilder* const builder = FindBuilder(FirstWord(text));
    if (!builder)
        return false;
    // The flag belongs to the command and not to its builder, so a throwaway command is made just
    // to read it. It is never executed.
    GameEngineCommand* const command = builder->CreateCommand();
    const bool bOwnThread = command && command->mbOwnThread;
    delete command;
    return bOwnThread;
}

bool EngineCommands::ExecuteCommandText(const char* text, DCArray<String>& output) {
    // Emptied before any check, so a failing call leaves no lines from an earlier command.
    output.Truncate(0);
    if (!text || !*text)
        return false;
    DCArray<String> words = SplitWords(text);
    if (words.GetSize() == 0)
        return false;
    const CommandBuilder* const builder = FindBuilder(words[0]);
    if (!builder) {
        ConsolePrintf("Unknown engine command \"%s\"\n", words[0].c_str());
        return false;
    }
    GameEngineCommand* const command = builder->CreateCommand();
    if (!command)
        return false;
    // Starts at 1 because word 0 is the command's name.
    for (int32_t i = 1; i < words.GetSize(); ++i)
        command->mArguments.PushBack(words[i]);
    const bool bResult = command->Execute(command->mArguments);
    // The output is a member of the command, so it has to be taken over before the delete.
    output = command->mOutput;
    delete command;
    return bResult;
}
