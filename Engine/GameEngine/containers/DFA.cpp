/*
 * Instantiates here the map code that the header declares extern.
 */
#include "GameEngine/containers/DFA.h"

ENGINE_MAP_CLASSES(, String, DFA<String>::State<String>, std::less<String>)
template struct MapMeta<String, DFA<String>::State<String>, std::less<String>>;
