#pragma once

// An ordered set whose nodes are the caller's own records: a red-black tree
// with compact nodes (the colour lives in the lowest bit of the parent link).
// The set never allocates or frees; the records' owner does. A record that is
// destroyed while linked unlinks itself.
//
//     struct Item : IntrusiveSetHook<TagItems> { Symbol mName; ... };
//     struct ItemName { using type = Symbol; const Symbol& operator()(const Item& i) const { return i.mName; } };
//     IntrusiveSet<Symbol, Item, TagItems, std::less<Symbol>, ItemName> items;
//
// The set has no element count: size() walks the tree.

#include "GameEngine/meta/TypeName.h"

#include <boost/intrusive/set.hpp>

#include <functional>

template <class Tag>
using IntrusiveSetHook =
    boost::intrusive::set_base_hook<boost::intrusive::tag<Tag>, boost::intrusive::optimize_size<true>,
                                    boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

template <class K, class Node, class Tag, class Less, class KeyOf>
class IntrusiveSet
    : public boost::intrusive::set<Node, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                                   boost::intrusive::constant_time_size<false>,
                                   boost::intrusive::compare<Less>, boost::intrusive::key_of_value<KeyOf>> {
public:
    using Base = boost::intrusive::set<Node, boost::intrusive::base_hook<IntrusiveSetHook<Tag>>,
                                       boost::intrusive::constant_time_size<false>,
                                       boost::intrusive::compare<Less>, boost::intrusive::key_of_value<KeyOf>>;

    IntrusiveSet() = default;
    // Records belong to one set: a copy starts empty.
    IntrusiveSet(const IntrusiveSet&) : Base() {}
    IntrusiveSet& operator=(const IntrusiveSet&) { return *this; }

    // Unlinks every record without freeing it.
    void UnlinkAll() { Base::clear(); }

    Node* Find(const K& key) {
        const auto it = Base::find(key);
        return it == Base::end() ? nullptr : &*it;
    }
    const Node* Find(const K& key) const {
        const auto it = Base::find(key);
        return it == Base::end() ? nullptr : &*it;
    }
};

template <class K, class Node, class Tag, class Less, class KeyOf>
struct TypeName<IntrusiveSet<K, Node, Tag, Less, KeyOf>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<K, Node, Tag, Less>("class IntrusiveSet");
        return name;
    }
};
