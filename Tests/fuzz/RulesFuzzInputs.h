#pragma once

// What the rules fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "rules" file, read into a rule
// collection through its own serializer and each rule's. A read either
// fails or gives an inactive collection whose rules sit under their names
// and which writes and reads back to the same bytes.

#include "StoredFile.h"

#include "GameEngine/chores/Rules.h"
#include "GameEngine/scene/Rule.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RulesFuzz {

using StoredFile::Bytes;

inline bool ReadRulesInput(const uint8_t* data, size_t size) {
    Rules rules;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), rules) != eMetaOp_Succeed)
        return true;
    if (rules.IsActive())
        return false;
    for (const auto& [name, rule] : rules.mRuleMap)
        if (!rule)
            return false;
    return StoredFile::ReadsBackAsWritten(rules);
}

// A logic group's members: the operator, no items, the child groups (an
// array of groups, each an element without a block), the group operator,
// the type and the name.
inline void WriteGroup(StoredFile::Writer& w, int32_t type, const std::string& name,
                       const std::vector<std::string>& children) {
    w.I32(1);
    w.Block([](StoredFile::Writer& items) { items.I32(0); });
    w.Block([&](StoredFile::Writer& array) {
        array.I32(int32_t(children.size()));
        for (const std::string& child : children)
            WriteGroup(array, type, child, {});
    });
    w.I32(2).I32(type).StringMember(name);
}

struct StoredRule {
    std::string key, name, runtimeSet;
    uint32_t flags;
    std::vector<std::string> childConditions;
};

// The flag word and the game-logic handle, then one block: the set of rule
// names (a count, then each name) and each rule in name order (name,
// runtime set name, flags, conditions, actions, else, agent category).
inline Bytes RulesFile(const std::vector<StoredRule>& rules) {
    StoredFile::Writer w;
    w.U32(Rules::kFlag_Inactive).HandleMember("story.prop", "PropertySet");
    w.Block([&](StoredFile::Writer& body) {
        body.I32(int32_t(rules.size()));
        for (const StoredRule& rule : rules)
            body.Str(rule.key);
        for (const StoredRule& rule : rules) {
            body.StringMember(rule.name).StringMember(rule.runtimeSet).U32(rule.flags);
            for (int32_t type = 1; type <= 3; ++type)
                body.Block([&](StoredFile::Writer& group) {
                    WriteGroup(group, type, "", type == 1 ? rule.childConditions : std::vector<std::string>());
                });
            body.StringMember("");
        }
    });
    return StoredFile::File(w);
}

// No rules; a rule without a runtime set beside one with a set and child
// conditions; and the pair cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes pair = RulesFile({{"door", "door", "", Rule::eFlag_NoRuntimeProperties, {}},
                                  {"lamp", "lamp", "lamp.runtime.prop", 0, {"lit", "oil"}}});
    return {RulesFile({}), pair, StoredFile::CutShort(pair, 7)};
}

} // namespace RulesFuzz
