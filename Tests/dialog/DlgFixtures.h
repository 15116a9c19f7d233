#pragma once

// Dialogs made in memory for the dialog tests and the dialog fuzzer: a
// harbour dialog of two folders and three text nodes, and what a read must
// replace.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

#include <memory>

namespace DialogTest {

inline DlgNodeText* AddText(Dlg& dialog, const char* name, const char* id, int32_t line) {
    DlgNodeText* const node = dialog.AddTextNode(Symbol(name), line);
    node->mDlgObjID.mID = Symbol(id);
    dialog.IndexNodes();
    return node;
}

inline DlgFolder* AddFolder(Dlg& dialog, const char* name, const char* id) {
    DlgFolder* const folder = dialog.AddFolder();
    folder->mName = Symbol(name);
    folder->mDlgObjID.mID = Symbol(id);
    return folder;
}

inline void FillHarbour(Dlg& dialog) {
    dialog.mName = "harbour.dlog";
    dialog.mChronology = 3;
    dialog.AddDependency(String("harbour.landb"));
    AddFolder(dialog, "Docks", "folder-1");
    AddFolder(dialog, "Lighthouse", "folder-2");
    AddText(dialog, "greeting", "node-1", 11);
    AddText(dialog, "farewell", "node-2", 12);
    AddText(dialog, "greeting", "node-3", 13)->mFlags.mFlags = 0x4;
}

// What a read must drop.
inline void FillStale(Dlg& dialog) {
    AddFolder(dialog, "Attic", "stale-folder");
    AddText(dialog, "stale", "stale-node", 99);
}

} // namespace DialogTest
