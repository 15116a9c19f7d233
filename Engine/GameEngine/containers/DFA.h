#pragma once

// A small state machine over names: states keyed by name, each with its
// transitions (input name -> next state name), a name and two values.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

#include <cstdint>

template <class T>
class DFA {
public:
    template <class U>
    struct State {
        Map<U, U> mTransitions;
        U mName;
        int32_t mValue = 0;
        int32_t mExtra = 0;

        State() = default;
        State(const State&) = default;
        State& operator=(const State& other) {
            if (this != &other) {
                mTransitions.clear();
                mTransitions = other.mTransitions;
                mName = other.mName;
                mValue = other.mValue;
                mExtra = other.mExtra;
            }
            return *this;
        }
    };

    // No states yet: the current state is the (empty) initial name, value 0.
    DFA() = default;

    // The state of that name, or null.
    State<T>* FindState(const T& name) {
        const auto it = mStates.lower_bound(name);
        return it != mStates.end() && !(name < it->first) ? &it->second : nullptr;
    }

    Map<T, State<T>> mStates;
    T mCurrentStateName;
    T mInitialStateName;
    void* mpCurrentState = nullptr;
    void* mpContext = nullptr;
    int32_t mCurrentValue = 0;   // copied from the current state
};

ENGINE_TYPE_NAME(DFA<String>, "class DFA<class String>");
ENGINE_TYPE_NAME(DFA<String>::State<String>, "class DFA<class String>::State<class String>");

ENGINE_MAP_CLASSES(extern, String, DFA<String>::State<String>, std::less<String>)
extern template struct MapMeta<String, DFA<String>::State<String>, std::less<String>>;
