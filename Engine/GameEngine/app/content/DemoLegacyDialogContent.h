#pragma once

// The demo's older dialog book, written by write_demo_content: the legacy
// language database "english.langdb" with the harbour master's lines, which
// the preference "Game Language Database" makes current at start, and the
// legacy dialog resource "harbour.dlg" that speaks them: the dialog
// "harbour" with two branches (its "START" with a greeting and the tide,
// "boats" with the lamp's warning), each item one exchange of one line; a solo item
// with the farewell; and a text naming the harbour.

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

// The lines by id, in the order the dialog book speaks them: the quay's
// two items, the boats' item, the solo item, then the text.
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
