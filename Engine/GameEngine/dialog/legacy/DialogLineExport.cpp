/*
 * Builds one tab-separated export row from values the caller has already gathered. The text is
 * worked on in two stages, first the "[...]" parts and then the "{...}" commands, each stage
 * filling its optional columns and cutting what the options ask for. The fixed columns are then
 * joined, followed by the optional ones in a set order.
 */
#include "GameEngine/dialog/legacy/DialogLineExport.h"

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/containers/DelimitedText.h"

using Options = DialogLineExportOptions;
using Context = ActingCommandSequence::Context;

namespace {

// The commands of one kind joined as "{a}, {b}".
void AddToColumn(String& column, const String& command, int32_t& remaining) {
    // `remaining` starts at the total for the column and decides the separator: with 2 it writes
    // "{a}, " and then "{b}".
    column += "{";
    column += command;
    column += "}";
    if (--remaining > 0)
        column += ", ";
}

} // namespace

String PadRowNumber(int32_t number, int32_t width) {
    const bool bNegative = number < 0;
    // The sign is cut from the text instead of negating the number, which also works for
    // INT32_MIN. For -7 and width 4 the digits are padded to 3, giving "-007".
    String digits = String::FromInt(number);
    if (bNegative)
        digits.erase(0, 1);
    const int32_t digitsWidth = bNegative ? width - 1 : width;
    String padded = bNegative ? String("-") : String();
    if (int32_t(digits.size()) < digitsWidth)
        padded.append(size_t(digitsWidth - int32_t(digits.size())), '0');
    padded += digits;
    return padded;
}

String BuildLineExportRow(const DialogLineRowSource& source, int32_t number, int32_t width,
                          const Options* options) {
    const Options none;
    const Options& on = options ? *options : none;
    if (on.IsSet(Options::eMappedSpeakersOnly) && !source.mbSpeakerMapped)
        return String();

    String text = source.mText;
    String bracketColumn;
    {
        DCArray<String> parts;
        DCArray<Range> spans;
        // Brackets are handled before commands, so a command inside a removed bracket is neither
        // listed nor counted below.
        ExtractDelimitedTexts(text, parts, "[", "]", &spans);
        for (int32_t i = 0; i < parts.GetSize(); ++i) {
            if (i > 0)
                bracketColumn += ", ";
            bracketColumn += "[";
            bracketColumn += parts[i];
            bracketColumn += "]";
        }
        if (on.IsSet(Options::eRemoveBracketed))
            text = RemoveRanges(text, spans);
    }

    String actColumn;
    String lookColumn;
    {
        DCArray<String> commands;
        DCArray<Range> spans;
        ExtractDelimitedTexts(text, commands, "{", "}", &spans);
        DCArray<Context> contexts;
        int32_t actRemaining = 0;
        int32_t lookRemaining = 0;
        // A first pass parses and counts each kind, because the separators of the second pass
        // depend on the totals.
        for (const String& command : commands) {
            Context* const context = contexts.AddElement();
            if (!context)
                break;
            String trimmed = command;
            context->Parse(trimmed.Trim(), source.mSpeaker);
            if (context->mKind == Context::eKindAct)
                ++actRemaining;
            else if (context->mKind == Context::eKindLook)
                ++lookRemaining;
        }
        DCArray<Range> cut;
        // Runs over the contexts, not the commands, as the pass above stops early when an element
        // cannot be added.
        for (int32_t i = 0; i < contexts.GetSize(); ++i) {
            const Context& context = contexts[i];
            bool bCut = false;
            if (context.mKind == Context::eKindAct) {
                if (on.IsSet(Options::eListActCommands))
                    AddToColumn(actColumn, commands[i], actRemaining);
                bCut = on.IsSet(Options::eRemoveActCommands);
            } else if (context.mKind == Context::eKindLook) {
                if (on.IsSet(Options::eListLookCommands))
                    AddToColumn(lookColumn, commands[i], lookRemaining);
                bCut = on.IsSet(Options::eRemoveLookCommands);
            } else {
                // A stop command of neither kind may end either one, so it is cut only when both
                // kinds are removed.
                bCut = context.mCommand == Context::eCommandStop && on.IsSet(Options::eRemoveActCommands) &&
                       on.IsSet(Options::eRemoveLookCommands);
            }
            if (bCut)
                cut.PushBack(spans[i]);
        }
        // The spans refer to the text before any cut, so they are collected and removed in one
        // call.
        text = RemoveRanges(text, cut);
    }

    String row = String::FromInt(source.mLangID);
    row += "\t";
    row += source.mResourceName;
    row += "\t";
    row += source.mSpeaker;
    row += "\t";
    row += text;
    row += "\t";
    row += PadRowNumber(number, width);
    row += "\t";
    row += source.mbShared ? "true" : "false";
    // A column that is switched on writes its tab even when its value is empty, which keeps the
    // columns after it in place.
    const auto column = [&row](bool bOn, const String& value) {
        if (!bOn)
            return;
        row += "\t";
        row += value;
    };
    column(on.IsSet(Options::eListBracketed), bracketColumn);
    column(on.IsSet(Options::eListActCommands), actColumn);
    column(on.IsSet(Options::eListLookCommands), lookColumn);
    column(on.IsSet(Options::eVoiceColumn), String(source.mbVoiceExists ? "EXISTS" : ""));
    return row;
}
