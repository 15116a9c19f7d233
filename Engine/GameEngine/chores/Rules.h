#pragma once

// A rule collection: the "rules" resource, holding rules by name and the
// game-logic set they act on. It starts inactive (flag bit 0x1) and
// attached to the global game-logic set; scripts activate it and run all
// of its rules at once. The collection owns its rules. Main thread only.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <cstdint>

class PropertySet;
class Rule;

class Rules {
public:
    static constexpr const char* kExtension = "rules";
    static constexpr uint32_t kFlag_Inactive = 0x1;

    using RuleMap = Map<String, Rule*>;

    Rules();
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;
    ~Rules();

    // Keeps the handle and gives it to every rule held now.
    void SetLogicProps(const Handle<PropertySet>& gameLogic);
    // True clears the inactive bit, false sets it.
    void SetActive(bool bActive);
    bool IsActive() const { return !(mFlags.mFlags & kFlag_Inactive); }
    // Every rule in name order; the inactive bit is not consulted.
    void Execute();

    // An existing rule of the name is answered (with a console report);
    // otherwise a new one, attached to mhLogicProps.
    Rule* AddRule(const String& name);
    // A missing name is reported on the console.
    void RemoveRule(const String& name);
    // Onto a name that holds another rule, that rule is destroyed.
    void RenameRule(const String& oldName, const String& newName);
    void ToggleRuleOneShot(const String& name);
    Rule* FindRule(const String& name) const;
    // Adds every rule name to `names`.
    void GetRuleNames(Set<String>& names) const;
    void DeleteAllRules();

    Flags mFlags;
    Handle<PropertySet> mhLogicProps;
    RuleMap mRuleMap;   // not walked by the default serializer
};

ENGINE_CLASS_TYPE_NAME(Rules);

// Extension "rules"; members mFlags, mhLogicProps, mRuleMap (not serialised
// by the walk); its serializer writes the rule names and then each rule.
template <>
struct MetaClassBuilder<Rules> {
    static void Build(MetaClassDescription& description);
};

extern template class Map<String, Rule*>;
