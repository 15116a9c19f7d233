#pragma once

// The first document, in name order, of a multi-document answer of the web
// service, read in memory. The answer is one JSON object whose member names
// each begin with the answer's item key; the member "manifest" lists the
// documents and their status and is no document itself.
//
// Every position comes from the answer, so each is checked against the
// body's length before it is used. Any thread.

class String;

// Empty on success, with `document` set to the text of the document whose
// name sorts first; otherwise "Missing Body", "Parse Error" or "Missing
// Manifest", and `document` is left alone.
String ReadFirstServiceDocument(const String& body, const String& itemKey, String& document);
