#pragma once

// The engine's double-ended queue: the standard deque with pooled storage,
// editable through ContainerInterface. Insertion through the interface
// appends whatever the index; replacing, resizing and clearing through it do
// nothing (ContainerClear removes position 0 until none is left). Deques have
// no type description: they are never serialised.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerLength.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/StdAllocator.h"

#include <cstdint>
#include <deque>
#include <utility>

template <class T>
class Deque : public ContainerInterface,
              public LengthCheckedSequence<std::deque<T, StdAllocator<T>>, &ContainerLength::IsDequeFull,
                                           &ContainerLength::ThrowDequeTooLong> {
public:
    using Base = std::deque<T, StdAllocator<T>>;
    using Checked = LengthCheckedSequence<Base, &ContainerLength::IsDequeFull, &ContainerLength::ThrowDequeTooLong>;

    Deque() = default;
    // A copy has the source's elements and none of its callbacks.
    Deque(const Deque& other) : ContainerInterface(), Checked(other) {}
    Deque& operator=(const Deque& other) {
        Base::operator=(other);
        return *this;
    }
    // The callbacks go first, then the elements.
    ~Deque() override { mModifiedCallbacks.Clear(); }

    // ---- ContainerInterface ----------------------------------------------
    MetaClassDescription* GetElementClassDescription() const override {
        return ContainerElementDescription<T>::Get();
    }
    int32_t GetNumElements() const override { return int32_t(Base::size()); }
    String GetElementName(int32_t index) const override { return FormatIndexName(index); }
    // A negative index gives the first element; one at or past the count null.
    void* GetElement(int32_t index) override {
        if (Base::empty() || (index >= 0 && size_t(index) >= Base::size()))
            return nullptr;
        return &(*this)[index < 0 ? 0 : size_t(index)];
    }
    bool DoSetNumElements(int32_t) override { return false; }
    void DoClearElements() override {}
    // Negative indices and indices at or past the count remove nothing.
    void DoRemoveElement(int32_t index) override {
        if (index < 0 || size_t(index) >= Base::size())
            return;
        Base::erase(Base::begin() + index);
    }
    // Appends; the index is not used.
    void DoInsertElement(int32_t, const void*, const void* pValue, MetaClassDescription*) override {
        if (pValue)
            Checked::push_back(*static_cast<const T*>(pValue));
        else
            Checked::push_back(ContainerElementDefault<T>::Make());
    }
    void DoSetElement(int32_t, const void*, const void*, MetaClassDescription*) override {}

};
