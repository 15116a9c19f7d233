// Which nodes a node search accepts: the type numbers listed (21 standing
// for every type), required or forbidden, and the default result of a
// criteria that lists none.

#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(DlgNodeCriteria, AcceptsNodesByTheirTypeNumbers) {
    const DlgNodeText text;
    const DlgNodeJump jump;
    using C = DlgNodeCriteria;
    const struct {
        const char* mpName;
        std::set<int32_t> mIDs;
        C::EnumTestT mTest;
        C::EnumDefaultResultT mDefault;
        bool mbText;
        bool mbJump;
    } cases[] = {
        {"text nodes required", {12}, C::eRequired, C::eDefaultToNotPass, true, false},
        {"every type required", {21}, C::eRequired, C::eDefaultToNotPass, true, true},
        {"text nodes forbidden", {12}, C::eForbidden, C::eDefaultToNotPass, false, true},
        {"no types, not passing", {}, C::eRequired, C::eDefaultToNotPass, false, false},
        {"no types, passing", {}, C::eRequired, C::eDefaultToPass, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        DlgNodeCriteria criteria;
        for (const int32_t id : c.mIDs)
            criteria.AddClassID(id);
        criteria.mTestType = c.mTest;
        criteria.mDefaultResult = c.mDefault;
        EXPECT_EQ(c.mbText, criteria.Test(text));
        EXPECT_EQ(c.mbJump, criteria.Test(jump));
    }
}

} // namespace
