#pragma once

// Chain contexts: for a chain-context type (1 unspecified, 2 action, 3
// data), which nodes may stand in a chain of that type. A context validates
// a whole chain or one node and fills the criteria that accept the node
// kinds allowed there. The unspecified context works out the type of the
// chain a node is in and hands the question to that type's context.
//
// The three contexts are static objects; the dialog manager registers them
// by type number when it is made and forgets them when it goes. Walks along
// a chain's links are bounded by the dialog's node count: a link that leads
// nowhere or goes round in a loop makes the chain invalid. Main thread only.

#include <cstdint>

class Dlg;
class DlgNode;
class DlgNodeCriteria;
class DlgObjID;
template <class T>
class Handle;

class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext() = default;

    virtual int32_t GetTypeID() const = 0;
    virtual bool IsChainValid(const Handle<Dlg>& dialog, const DlgObjID& node) const = 0;
    virtual void GetNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dialog, const DlgObjID& node) const = 0;
    virtual void GetNodeCriteriaA(const Handle<Dlg>& dialog, const DlgObjID& node, DlgNodeCriteria& criteria) const = 0;
    virtual void GetNodeCriteriaB(const Handle<Dlg>& dialog, const DlgObjID& node, DlgNodeCriteria& criteria) const = 0;
    virtual bool IsNodeValid(const Handle<Dlg>& dialog, const DlgObjID& node) const = 0;
    virtual bool IsNodeValidA(const Handle<Dlg>& dialog, const DlgObjID& anchor, const DlgObjID& node) const = 0;
    virtual bool IsNodeValidB(const Handle<Dlg>& dialog, const DlgObjID& anchor, const DlgObjID& node) const = 0;

    // Empties the registry, then registers the three contexts.
    static void RegisterContexts();
    static void ClearContexts();
    // The registered context of the type; null when none is.
    static const DlgNodeChainContext* Find(int32_t type);
};

// What the action and data contexts share; KindFlag is the class flag of
// the kinds that belong to the context whatever their own type.
template <uint32_t KindFlag>
class DlgNodeChainContextCatTyped {
public:
    // Flow kinds (class flag 2 or 8) of the context's type, or kinds of the
    // context's flag.
    static bool IsNodeOfContext(const DlgNode& node, int32_t type);
    // The node's first in chain found back along mPrev, then every node along
    // mNext from there is of the context.
    static bool IsChainOfContext(const Handle<Dlg>& dialog, const DlgObjID& node, int32_t type);
    static bool IsNodeAllowed(const Handle<Dlg>& dialog, const DlgObjID& node, int32_t type);
    static void FillCriteria(DlgNodeCriteria& criteria);
};

class DlgNodeChainContextUnspecified final : public DlgNodeChainContext {
public:
    int32_t GetTypeID() const override;
    bool IsChainValid(const Handle<Dlg>& dialog, const DlgObjID& node) const override;
    void GetNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dialog, const DlgObjID& node) const override;
    void GetNodeCriteriaA(const Handle<Dlg>& dialog, const DlgObjID& node, DlgNodeCriteria& criteria) const override;
    void GetNodeCriteriaB(const Handle<Dlg>& dialog, const DlgObjID& node, DlgNodeCriteria& criteria) const override;
    bool IsNodeValid(const Handle<Dlg>& dialog, const DlgObjID& node) const override;
    bool IsNodeValidA(const Handle<Dlg>& dialog, const DlgObjID& anchor, const DlgObjID& node) const override;
    bool IsNodeValidB(const Handle<Dlg>& dialog, const DlgObjID& anchor, const DlgObjID& node) const override;

private:
    // The context of the node's chain type when it is not this one; null otherwise.
    static const DlgNodeChainContext* ChainTypeContext(const Handle<Dlg>& dialog, const DlgObjID& node);
};

template <uint32_t KindFlag, int32_t Type>
class DlgNodeChainContextTyped : public DlgNodeChainContextCatTyped<KindFlag>, public DlgNodeChainContext {
    using Category = DlgNodeChainContextCatTyped<KindFlag>;

public:
    int32_t GetTypeID() const override { return Type; }
    bool IsChainValid(const Handle<Dlg>& dialog, const DlgObjID& node) const override {
        return Category::IsChainOfContext(dialog, node, Type);
    }
    void GetNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>&, const DlgObjID&) const override {
        Category::FillCriteria(criteria);
    }
    void GetNodeCriteriaA(const Handle<Dlg>&, const DlgObjID&, DlgNodeCriteria& criteria) const override {
        Category::FillCriteria(criteria);
    }
    void GetNodeCriteriaB(const Handle<Dlg>&, const DlgObjID&, DlgNodeCriteria& criteria) const override {
        Category::FillCriteria(criteria);
    }
    bool IsNodeValid(const Handle<Dlg>& dialog, const DlgObjID& node) const override {
        return Category::IsNodeAllowed(dialog, node, Type);
    }
    bool IsNodeValidA(const Handle<Dlg>& dialog, const DlgObjID&, const DlgObjID& node) const override {
        return IsNodeValid(dialog, node);
    }
    bool IsNodeValidB(const Handle<Dlg>& dialog, const DlgObjID&, const DlgObjID& node) const override {
        return IsNodeValid(dialog, node);
    }
};

class DlgNodeChainContextAction final : public DlgNodeChainContextTyped<1, 2> {};
class DlgNodeChainContextData final : public DlgNodeChainContextTyped<4, 3> {};

extern template class DlgNodeChainContextCatTyped<1>;
extern template class DlgNodeChainContextCatTyped<4>;
