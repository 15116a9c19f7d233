#include "GameEngine/dialog/DlgChild.h"

DlgChildSet::DlgChildSet(const DlgChildSet& other) {
    mChildren.reserve(other.mChildren.size());
    for (const DlgChild* const child : other.mChildren) {
        if (DlgChild* const copy = child->Clone())
            mChildren.push_back(copy);
    }
}

DlgChildSet::~DlgChildSet() { Clear(); }

bool DlgChildSet::AddChild(DlgChild* child) {
    if (!child || child->GetMetaClassDescription() != GetChildClassDescription())
        return false;
    mChildren.push_back(child);
    return true;
}

DlgChild* DlgChildSet::GetChild(int32_t index) const {
    return index >= 0 && index < GetNumChildren() ? mChildren[size_t(index)] : nullptr;
}

void DlgChildSet::Clear() {
    for (DlgChild* const child : mChildren)
        delete child;
    mChildren.clear();
}
