// CMarkup: an XML document with a current position, over libxml2.
// The position is a parent element (the document at the top level) and the
// current element among its children; AddElem adds after the current
// element, FindElem searches forward from it, IntoElem makes the current
// element the parent, OutOfElem goes back up. Thread: one thread per
// object.
#pragma once

#include <string>

#include "mainstay/OVString.h"

class CMarkup {
 public:
  CMarkup();
  ~CMarkup();
  CMarkup(const CMarkup&) = delete;
  CMarkup& operator=(const CMarkup&) = delete;

  // Replaces the document with the given text: a prolog only (such as the
  // declaration) or a whole document. False when the text is not well formed.
  bool SetDoc(LPCWSTR text);
  // The document as text (UTF-16), as Save writes it (in UTF-8).
  COVStringW GetDoc() const;

  bool Load(LPCWSTR path);
  // Writes the document to the file (UTF-8, no byte-order mark).
  bool Save(LPCWSTR path) const;

  // Adds an element after the current one and makes it current; at the top
  // level only one element (the root) may exist. Text (data, attribute
  // values) with characters a document cannot hold, such as control
  // characters, is refused: false, nothing changed.
  bool AddElem(LPCWSTR name, LPCWSTR data = nullptr);
  // The next element after the current one with that name (any name for
  // null or ""); it becomes current. False (position kept) when none.
  bool FindElem(LPCWSTR name = nullptr);
  bool IntoElem();
  bool OutOfElem();
  void ResetPos();

  bool SetAttrib(LPCWSTR name, LPCWSTR value);
  bool SetAttrib(LPCWSTR name, int value);
  // The current element's text content (the empty text when none).
  bool SetData(LPCWSTR data);
  COVStringW GetAttrib(LPCWSTR name) const;
  COVStringW GetData() const;
  COVStringW GetTagName() const;

 private:
  struct Impl;
  Impl* impl_;
};
