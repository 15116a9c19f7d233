#pragma once

// Which nodes a node search accepts. The class ids are the node type
// numbers to match (DlgNode::eTypeAll matches every node); the test type
// decides whether a match passes (required) or fails (forbidden), and a
// criteria without class ids gives its default result. The flag criteria of
// node classes come with the dialog trees.

#include <cstdint>
#include <set>

class DlgNode;

class DlgNodeCriteria {
public:
    enum EnumTestT : int32_t { eRequired = 1, eForbidden = 2 };
    enum EnumDefaultResultT : int32_t {
        eDefaultToPass = 1,
        eDefaultToNotPass = 2,
        eDefaultToNotPassUnlessTransparent = 3,
    };

    void AddClassID(int32_t type) { mClassIDs.insert(type); }
    void ClearClassIDs() { mClassIDs.clear(); }
    bool Test(const DlgNode& node) const;

    EnumTestT mTestType = eRequired;
    EnumDefaultResultT mDefaultResult = eDefaultToNotPass;
    std::set<int32_t> mClassIDs;
};
// TEMPORARY STUB
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
ENGINE_CLASS_TYPE_NAME(DlgNodeCriteria);
template <> struct MetaClassBuilder<DlgNodeCriteria> { static void Build(MetaClassDescription&) {} };
