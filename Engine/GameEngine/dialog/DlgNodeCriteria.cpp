#include "GameEngine/dialog/DlgNodeCriteria.h"

#include "GameEngine/dialog/DlgNode.h"

bool DlgNodeCriteria::Test(const DlgNode& node) const {
    if (mClassIDs.empty())
        return mDefaultResult == eDefaultToPass;
    const bool bMatch = mClassIDs.count(node.GetType()) || mClassIDs.count(DlgNode::eTypeAll);
    return mTestType == eRequired ? bMatch : !bMatch;
}
