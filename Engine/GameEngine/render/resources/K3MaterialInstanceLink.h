#pragma once

// What a material's data knows of the instances set up on it: a list of
// them, each told when the material changes in a way its owner must redraw
// for. The material instance (render objects) derives from it; the list
// does not own its instances. Main thread only.

#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class K3MaterialData;

class K3MaterialInstanceLink : public ListNode<K3MaterialInstanceLink, 0> {
public:
    // Passes the owner dirty bits on to the instance's owner.
    virtual void OnMaterialChanged(uint32_t renderDirty) = 0;
    // The material's data is going (the list has already let go of the
    // instance): the instance drops what it bound through the data and
    // forgets it.
    virtual void OnMaterialDataGone(K3MaterialData& data) = 0;

protected:
    K3MaterialInstanceLink() = default;
    ~K3MaterialInstanceLink() = default;
};

using K3MaterialInstanceList = LinkedList<K3MaterialInstanceLink, 0>;
