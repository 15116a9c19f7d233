#pragma once

// What the language layer asks of the layers above it. Acting parses the
// braced acting commands of a line's text; the dialog trees hold the switch
// that lets language lookups follow alias chains to their end. Each is
// installed at start-up by its layer; without one the language layer does
// without (no command is read, an alias is followed one step).

#include <cstdint>

class String;

class LanguageActingService {
public:
    static constexpr const char* kServiceName = "LanguageActingService";

    // Parses one trimmed command text with the speaker as its actor. True
    // when it is a complete command; `outLineLength` is then its
    // "linelength" parameter, or 0 when it has none.
    virtual bool ReadLineLength(const String& command, const String& speaker, float& outLineLength) = 0;

protected:
    ~LanguageActingService() = default;
};

class LanguageDialogService {
public:
    static constexpr const char* kServiceName = "LanguageDialogService";

    // The dialog manager's switch for endless language alias chains.
    virtual bool AllowsEndlessAliasChain() const = 0;
    // The dialog run whose chore is being made right now; -1 otherwise.
    virtual int32_t GetCurrentDialogInstanceID() const { return -1; }

protected:
    ~LanguageDialogService() = default;
};
