// What a dialog line's text gives writers: the report of acting commands
// that do not parse, and the row of the line export table with its
// optional columns and text cuts.

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogLineActing.h"
#include "GameEngine/dialog/legacy/DialogLineExport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using Options = DialogLineExportOptions;

// Compares whole output strings, so a changed tab, separator or newline fails. The report test
// feeds line texts to CheckLineActingCommands and expects this header, closed by 53 dashes, before
// the failures. The row tests build a DialogLineRowSource, combine option switches and expect
// BuildLineExportRow to give the lead columns, the text, the padded number and the shared flag,
// then the optional columns. The tests share constants and no changing state, so they can run in
// any order.
const std::string kHeader = "The following acting commands failed to parse:\n" + std::string(53, '-') + "\n";

TEST(LineActingCommands, ReportListsEveryCommandThatFailsToParse) {
    const struct {
        const char* text;
        bool bParsed;
        const char* failures;   // the report after its header
    } cases[] = {
        {"Hello there.", true, nullptr},
        {"{pause 2} Hello.", true, nullptr},
        {"Hello {look} there {stop}", true, nullptr},
        {"An open {pause 2 brace", true, nullptr},
        {"{Pause 2} Hello {look at Cam}.", false, "- Pause 2\n- look at Cam\n"},
        {"{look} then { act }", false, "-  act \n"},
        {"{}", false, "- \n"},
    };
    // A failed command is listed exactly as it stands between its braces: { act } gives "-  act "
    // with both inner spaces, and {} gives a bare "- ". A brace that is not closed counts as no
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The old content shows that the report is replaced, and emptied when nothing fails,
        // instead of being appended to.
        String report("left over");
        EXPECT_EQ(CheckLineActingCommands(String(c.text), String("ANNA"), report), c.bParsed);
        EXPECT_EQ(report.ToStdString(), c.failures ? kHeader + c.failures : std::string());
    }
}

// The order of the list does not set the order of the columns: the "columns in order" case names
// the voice switch first and still gets its column last.
Options Switches(std::initializer_list<Options::Switch> on) {
    Options options;
    for (const Options::Switch which : on)
        options.Set(which);
    return options;
}

DialogLineRowSource Source(const char* text) {
    DialogLineRowSource source;
    source.mLangID = 1234;
    source.mResourceName = "town.dlg";
    source.mSpeaker = "ANNA";
    source.mText = text;
    source.mbShared = true;
    return source;
}

// Must match the first three fields that Source fills in.
const std::string kLead = "1234\ttown.dlg\tANNA\t";
// The cuts take a command or bracket but leave the spaces around it, which is why cutting {look}
// leaves two spaces before Hello.
const char* const kMarked = "[sighs] {look} Hello {pause 2}[sic] there {stop}{Intensity}";

TEST(LineExportRow, ColumnsAndCutsFollowTheSwitches) {
    const struct {
        const char* name;
        Options options;
        const char* text;          // the exported text
        const char* tail;          // the columns after "true"
    } cases[] = {
        {"none", Options(), kMarked, ""},
        {"bracket column", Switches({Options::eListBracketed}), kMarked, "\t[sighs], [sic]"},
        {"brackets cut", Switches({Options::eRemoveBracketed}), " {look} Hello {pause 2} there {stop}{Intensity}", ""},
        {"look column", Switches({Options::eListLookCommands}), kMarked, "\t{look}"},
        {"act column", Switches({Options::eListActCommands}), kMarked, "\t{Intensity}"},
        {"act cut", Switches({Options::eRemoveActCommands}), "[sighs] {look} Hello {pause 2}[sic] there {stop}", ""},
        {"look cut", Switches({Options::eRemoveLookCommands}), "[sighs]  Hello {pause 2}[sic] there {stop}{Intensity}",
         ""},
        // Both cuts also take the stop, which is neither act nor look; the
        // pause stays.
        {"both cuts", Switches({Options::eRemoveActCommands, Options::eRemoveLookCommands}),
         "[sighs]  Hello {pause 2}[sic] there ", ""},
        {"columns in order", Switches({Options::eVoiceColumn, Options::eListLookCommands, Options::eListActCommands,
                                       Options::eListBracketed}),
         kMarked, "\t[sighs], [sic]\t{Intensity}\t{look}\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const String row = BuildLineExportRow(Source(kMarked), 40, 6, &c.options);
        EXPECT_EQ(row.ToStdString(), kLead + c.text + "\t000040\ttrue" + c.tail);
    }
    EXPECT_EQ(BuildLineExportRow(Source(kMarked), 40, 6, nullptr).ToStdString(),
              kLead + kMarked + "\t000040\ttrue");
}

TEST(LineExportRow, CommandsOfOneKindAreJoinedAndCutTogether) {
    // Listing and cutting the same kind work together: the column still gets the commands that the
    // text loses.
    const Options options = Switches({Options::eListLookCommands, Options::eRemoveLookCommands});
    const String row = BuildLineExportRow(Source("{look}a{look at cam}b{look}"), 10, 6, &options);
    EXPECT_EQ(row.ToStdString(), kLead + "ab\t000010\ttrue\t{look}, {look at cam}, {look}");
}

TEST(LineExportRow, VoiceSharedAndMappingAnswersShow) {
    const Options voice = Switches({Options::eVoiceColumn});
    DialogLineRowSource source = Source("Hi.");
    source.mbShared = false;
    source.mbVoiceExists = true;
    EXPECT_EQ(BuildLineExportRow(source, 20, 6, &voice).ToStdString(), kLead + "Hi.\t000020\tfalse\tEXISTS");

    const Options mappedOnly = Switches({Options::eMappedSpeakersOnly});
    source.mbSpeakerMapped = false;
    // An empty row is how an unmapped speaker's line is left out of the table.
    EXPECT_TRUE(BuildLineExportRow(source, 20, 6, &mappedOnly).empty());
    EXPECT_FALSE(BuildLineExportRow(source, 20, 6, nullptr).empty()) << "only the switch drops unmapped speakers";
}

TEST(LineExportRow, NumberIsZeroPaddedToTheWidthAndNeverCut) {
    const struct {
        int32_t number;
        int32_t width;
        const char* written;
    } cases[] = {
        {40, 6, "000040"}, {0, 3, "000"}, {123456, 6, "123456"}, {1234567, 6, "1234567"},
        {7, 0, "7"},       {-5, 4, "-005"}, {-12345, 3, "-12345"},
    };
    // The minus sign counts toward the width, so -5 at width 4 gets two zeros and gives -005,
    // while 1234567 at width 6 keeps its seven digits.
    for (const auto& c : cases)
        EXPECT_EQ(PadRowNumber(c.number, c.width).ToStdString(), c.written) << c.number << " " << c.width;
}

} // namespace
