#pragma once

// The nodes of a dialog tree, at their least: a name and a type number, and
// the text node with the language line it shows. The other node kinds, the
// links of a chain and the stored form come with the dialog trees.

#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class DlgNode {
public:
    // Node type numbers (a criteria's class ids).
    enum : int32_t {
        eTypeText = 12,
        // Stands for every node type in a criteria.
        eTypeAll = 21,
    };

    virtual ~DlgNode() = default;
    virtual int32_t GetType() const = 0;

    Symbol mName;
};

class DlgNodeText final : public DlgNode {
public:
    int32_t GetType() const override { return eTypeText; }

    LanguageResProxy mLangResProxy;
};
