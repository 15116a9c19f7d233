#pragma once

// Engine commands: a command text's first word names a command kind, the
// other words are its arguments. Builders are kept in registration order.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"

class GameEngineCommand {
public:
    virtual ~GameEngineCommand() = default;
    virtual bool Execute(const DCArray<String>& arguments) = 0;

    bool mbOwnThread = false;
    DCArray<String> mArguments;
    DCArray<String> mOutput;
};

class CommandBuilder : public ListNode<CommandBuilder> {
public:
    virtual ~CommandBuilder() = default;
    virtual String GetName() const = 0;
    virtual GameEngineCommand* CreateCommand() const = 0;
};

template <class T>
class CommandBuilder_Typed final : public CommandBuilder {
public:
    explicit CommandBuilder_Typed(const char* name) : mName(name) {}
    String GetName() const override { return mName; }
    GameEngineCommand* CreateCommand() const override { return new T(); }

private:
    String mName;
};

// "Run": runs the engine without a command text.
class Cmd_GameEngineRun final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "LoadScript <name>": the script becomes the next to run, then "Run".
class Cmd_LoadScript final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

// "SetLanguageDatabase <name>": hands the name to the script function
// LanguageSetDatabase as a value.
class Cmd_SetLanguageDatabase final : public GameEngineCommand {
public:
    bool Execute(const DCArray<String>& arguments) override;
};

namespace EngineCommands {

void RegisterCommandBuilders();
void DestroyCommandBuilders();
uint32_t GetBuilderCount();
// False for a null or empty text and for an unknown command.
bool CommandRunsOnOwnThread(const char* text);
// Runs the command the text names. False for a text of no words and for a
// command word no builder knows (reported), else the command's result.
bool ExecuteCommandText(const char* text, DCArray<String>& output);

} // namespace EngineCommands
