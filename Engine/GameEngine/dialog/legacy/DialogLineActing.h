#pragma once

// The check a writer runs over a dialog line's acting commands: every text
// between "{" and "}" must parse as a command for the line's speaker.

class LanguageResourceProxy;
class String;

// A line's text and speaker (its proxy's prefix), each read again from the
// language database first when the cached one is empty.
const String& LineTextOf(LanguageResourceProxy& proxy);
const String& LineSpeakerOf(LanguageResourceProxy& proxy);

// The header of the report of commands that failed to parse.
extern const char* const kActingCommandReportHeader;

// True, with an empty report, when the text holds no command or every
// command parses. Otherwise false, and the report is the header followed by
// one line "- <command>" per failing command, in text order.
bool CheckLineActingCommands(const String& text, const String& speaker, String& report);
