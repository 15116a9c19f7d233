#include "GameEngine/render/objects/RenderObject_Text.h"

Symbol RenderObject_Text::TextColorKey() {
    static const Symbol key("Text Color");
    return key;
}

Symbol RenderObject_Text::TextBackgroundColorKey() {
    static const Symbol key("Text Background Color");
    return key;
}
