/*
 * Fetches a line's text and speaker through its proxy and tries to parse each "{...}" command in
 * the text for that speaker. The failures are gathered in a report.
 */
#include "GameEngine/dialog/legacy/DialogLineActing.h"

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/String.h"
#include "GameEngine/language/LanguageResourceProxy.h"

const char* const kActingCommandReportHeader =
    "The following acting commands failed to parse:\n"
    "-----------------------------------------------------\n";

const String& LineTextOf(LanguageResourceProxy& proxy) {
    return proxy.GetText(proxy.GetCache().mText.empty());
}

const String& LineSpeakerOf(LanguageResourceProxy& proxy) {
    return proxy.GetPrefix(proxy.GetCache().mPrefix.empty());
}

bool CheckLineActingCommands(const String& text, const String& speaker, String& report) {
    // The header goes in before any result is known and is cleared again at the end if nothing
    // failed.
    report = kActingCommandReportHeader;
    DCArray<String> commands;
    ExtractDelimitedTexts(text, commands, "{", "}");
    bool bAllParsed = true;
    for (const String& command : commands) {
        // Trimming works on a copy, so the report shows the command as it was written.
        String trimmed = command;
        ActingCommandSequence::Context context;
        if (context.Parse(trimmed.Trim(), speaker))
            continue;
        bAllParsed = false;
        report += "- ";
        report += command;
        report += "\n";
    }
    if (bAllParsed)
        report.clear();
    return bAllParsed;
}
