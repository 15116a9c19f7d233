#pragma once

// A dialog tree resource ("dlog"), at its least: its nodes, which a node
// search finds by name, and the description that lets handles to dialogs be
// stored and compared by name. The stored form is not read yet: a stored
// dialog refuses to load, so only a dialog made in memory has nodes.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <memory>
#include <vector>

class DlgNode;

class Dlg {
public:
    static constexpr const char* kExtension = "dlog";

    Dlg();
    ~Dlg();
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    // The dialog owns the node from here; null for a null node.
    DlgNode* AddNode(std::unique_ptr<DlgNode> node);
    // In the order they were added.
    const std::vector<std::unique_ptr<DlgNode>>& GetNodes() const { return mNodes; }

private:
    std::vector<std::unique_ptr<DlgNode>> mNodes;
};

ENGINE_CLASS_TYPE_NAME(Dlg);

// Extension "dlog", no members; reading one fails with a message.
template <>
struct MetaClassBuilder<Dlg> {
    static void Build(MetaClassDescription& description);
};
