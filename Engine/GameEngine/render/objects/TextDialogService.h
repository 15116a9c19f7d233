#pragma once

// How a text layout reaches the dialog trees, which stand above the render
// objects, for the text of a dialog's text node. The dialog layer installs it
// at start-up (see core/Service.h); without it a layout shows its plain text.

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/Symbol.h"

class DialogResource;
class Dlg;
class String;
template <class T>
class Handle;

class TextDialogService {
public:
    static constexpr const char* kServiceName = "TextDialogService";

    // Loads the dialog when needed and writes the text of its text node of
    // that name, in the current language and with its bracketed and braced
    // sections removed, into text; false (text untouched) when the dialog
    // cannot be loaded or holds no text node of that name.
    virtual bool GetTextNodeText(const Handle<Dlg>& dialog, Symbol nodeName, String& text) = 0;
    // Loads the legacy dialog resource when needed and writes the language
    // text of its first text record of that name, re-read from the language
    // database and with its bracketed and braced sections removed, into
    // text; false (text untouched) when the resource cannot be loaded or
    // holds no such record.
    virtual bool GetDialogResourceText(const Handle<DialogResource>& resource, const String& textName,
                                       String& text) = 0;

protected:
    ~TextDialogService() = default;
};
