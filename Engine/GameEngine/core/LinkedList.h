#pragma once

// The intrusive doubly linked list. The links live in the listed object, in
// a ListNode<T,N> base, so putting an object on a list and taking it off never
// allocates. N tells apart several ListNode bases of one class, so an object
// can be on several lists at once. The list does not own its objects and has
// no lock; an owner sharing one between threads guards it.

#include <cstdint>

template <class T, int N = 0>
class ListNode {
public:
    ListNode() = default;
    // A copy is on no list.
    ListNode(const ListNode&) {}
    ListNode& operator=(const ListNode&) { return *this; }

    T* mpPrev = nullptr;
    T* mpNext = nullptr;
};

template <class T, int N = 0>
class LinkedList {
public:
    using Node = ListNode<T, N>;

    constexpr LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    static Node& Links(T* object) { return *static_cast<Node*>(object); }
    static T* Next(T* object) { return Links(object).mpNext; }
    static T* Prev(T* object) { return Links(object).mpPrev; }

    // Neither push checks whether the object is already listed: push an
    // object only while it is on no list through the same ListNode base.
    void PushFront(T* object) {
        Node& links = Links(object);
        links.mpPrev = nullptr;
        links.mpNext = mpHead;
        if (mpHead)
            Links(mpHead).mpPrev = object;
        else
            mpTail = object;
        mpHead = object;
        ++mCount;
    }

    T* PushBack(T* object) {
        T* const tail = mpTail;
        Node& links = Links(object);
        links.mpPrev = tail;
        links.mpNext = nullptr;
        if (tail)
            Links(tail).mpNext = object;
        else
            mpHead = object;
        mpTail = object;
        ++mCount;
        return object;
    }

    // The end of PushBack for a list whose tail was read before the object's
    // links were written: the object's mpPrev is the tail, its mpNext null.
    void LinkAfterTail(T* tail, T* object) {
        Links(tail).mpNext = object;
        mpTail = object;
        ++mCount;
    }

    // Puts `object`, which is on no list through this base, just before
    // `before`, which is on this list.
    void InsertBefore(T* before, T* object) {
        Node& links = Links(object);
        Node& beforeLinks = Links(before);
        links.mpPrev = beforeLinks.mpPrev;
        links.mpNext = before;
        (beforeLinks.mpPrev ? Links(beforeLinks.mpPrev).mpNext : mpHead) = object;
        beforeLinks.mpPrev = object;
        ++mCount;
    }

    // False, changing nothing, for an object that is on no list. The object
    // must not be on another list through the same base.
    bool Remove(T* object) {
        Node& links = Links(object);
        if (object == mpHead) {
            mpHead = links.mpNext;
            if (mpHead)
                Links(mpHead).mpPrev = nullptr;
            else
                mpTail = nullptr;
        } else if (object == mpTail) {
            mpTail = links.mpPrev;
            if (mpTail)
                Links(mpTail).mpNext = nullptr;
            else
                mpHead = nullptr;
        } else if (!links.mpPrev || !links.mpNext) {
            return false;
        } else {
            Links(links.mpPrev).mpNext = links.mpNext;
            Links(links.mpNext).mpPrev = links.mpPrev;
        }
        links.mpPrev = nullptr;
        links.mpNext = nullptr;
        --mCount;
        return true;
    }

    // Remove of the tail of a list that is not empty; the new tail.
    T* PopBack() {
        T* const object = mpTail;
        Node& links = Links(object);
        T* const prev = links.mpPrev;
        mpTail = prev;
        (prev ? Links(prev).mpNext : mpHead) = nullptr;
        links.mpPrev = nullptr;
        links.mpNext = nullptr;
        --mCount;
        return prev;
    }

    // Puts `replacement`, which is on no list through this base, where
    // `object` stands; `object` then is on no list.
    void Replace(T* object, T* replacement) {
        Node& links = Links(object);
        Node& newLinks = Links(replacement);
        newLinks.mpPrev = links.mpPrev;
        newLinks.mpNext = links.mpNext;
        (links.mpPrev ? Links(links.mpPrev).mpNext : mpHead) = replacement;
        (links.mpNext ? Links(links.mpNext).mpPrev : mpTail) = replacement;
        links.mpPrev = nullptr;
        links.mpNext = nullptr;
    }

    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }
    uint32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mpHead == nullptr; }

    // Forward iteration from the head. Removing the object the iterator
    // stands on invalidates it; read the next object first to do that.
    class Iterator {
    public:
        explicit Iterator(T* object) : mpObject(object) {}
        T* operator*() const { return mpObject; }
        Iterator& operator++() {
            mpObject = Next(mpObject);
            return *this;
        }
        bool operator==(const Iterator& other) const { return mpObject == other.mpObject; }

    private:
        T* mpObject;
    };
    Iterator begin() const { return Iterator(mpHead); }
    Iterator end() const { return Iterator(nullptr); }

private:
    uint32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
};
