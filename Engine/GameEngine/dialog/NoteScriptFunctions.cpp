// Note categories from scripts (globals).

#include "GameEngine/core/Color.h"
#include "GameEngine/dialog/NoteCategory.h"
#include "GameEngine/script/ScriptFunctions.h"

// NoteAddCategory(name, colour): a colour that is no table is reported and
// counts as opaque black.
SCRIPT_FUNCTION(NoteAddCategory) {
    const String name = call.ToText(1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    if (call.IsTable(2))
        color = call.GetColor(2);
    else
        call.ArgError(2, "Color expected, got %s", call.KindName(2));
    if (NoteCategoryRegistry::Add(name, color) == NoteCategoryRegistry::AddResult::eNameTaken)
        call.Output("a note category of that name exists");
    return call.Return();
}

SCRIPT_COLLECTION(Note,
    SCRIPT_ENTRY(NoteAddCategory))
