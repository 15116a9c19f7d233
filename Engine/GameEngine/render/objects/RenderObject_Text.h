#pragma once

// An agent's text render object: the text it shows and its two colours,
// which follow the agent's keys "Text Color" and "Text Background Color".
// Text is not drawn yet; the object keeps what a draw would use. Main
// thread only.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class RenderObject_Text {
public:
    static Symbol TextColorKey();
    static Symbol TextBackgroundColorKey();

    RenderObject_Text() = default;
    RenderObject_Text(const RenderObject_Text&) = delete;
    RenderObject_Text& operator=(const RenderObject_Text&) = delete;

    const String& GetText() const { return mText; }
    void SetText(const String& text) { mText = text; }
    const Color& GetColor() const { return mColor; }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetBackgroundColor() const { return mBackgroundColor; }
    void SetBackgroundColor(const Color& color) { mBackgroundColor = color; }

private:
    String mText;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
};

ENGINE_CLASS_TYPE_NAME(RenderObject_Text);
