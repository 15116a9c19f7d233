#pragma once

// The demo's older dialog book, written by write_demo_content: the legacy
// language database "english.langdb" with the harbour master's lines, which
// the preference "Game Language Database" makes current at start, and the
// legacy dialog resource "harbour.dlg" that speaks them: the dialog
// "harbour" with two branches and a solo item with the farewell, and a text
// naming the harbour. Its "START" greets the keeper on entry, then offers
// two choices: "the boats" speaks nothing and leads to the branch "boats",
// whose entry warns of the rocks and which then returns; "the tide" tells
// of the tide and ends the dialog. Each spoken item is one exchange of one
// line, without a chore: the lines show as timed texts.

#include <cstdint>
#include <string>

namespace DemoLegacyDialog {

constexpr const char* kDatabaseName = "english.langdb";
constexpr const char* kDialogResourceName = "harbour.dlg";
constexpr const char* kDialogName = "harbour";
constexpr const char* kStartBranch = "START";
constexpr const char* kBoatsBranch = "boats";
constexpr const char* kSoloItemName = "farewell";
constexpr const char* kTextName = "harbour_name";
constexpr const char* kSpeaker = "HARBOURMASTER";
constexpr const char* kGreetingItem = "greeting";
constexpr const char* kBoatsChoice = "the boats";
constexpr const char* kTideChoice = "the tide";
constexpr const char* kLampItem = "the lamp";
// An item's exit trigger that ends the whole dialog.
constexpr int32_t kExitDialog = 2;

// The lines by id: the greeting, the tide, the lamp's warning, the solo
// item, then the text.
struct Line {
    int32_t mId;
    const char* mText;
};
constexpr Line kLines[] = {
    {101, "Welcome to the quay, keeper."},
    {102, "The tide turns at nine tonight."},
    {103, "Keep the boats off the rocks; the lamp is all they have."},
    {104, "Good night, and mind the stairs."},
    {105, "Quobrine Harbour"},
};

bool WriteDialogBook(const std::string& folder);

} // namespace DemoLegacyDialog
