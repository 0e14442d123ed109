// The Gantry static text control: a text and its size in a font. Thread:
// the one that made the control.
#pragma once

#include "win/bstr.h"
#include "win/guid.h"
#include "gantry/gantry_types.h"
#include "win/unknown.h"

// {6AD9DE48-EFF6-4432-B542-339A62B03E5E}
extern const IID IID_IGantryCalcSizeSupporter;
// {C3A1F0D4-6B2E-4C8A-9E57-2D4B8F1A7E60}
extern const IID IID_IGantryStatic;

struct IGantryCalcSizeSupporter : IUnknown {
  // The size the control needs for its text: width -1 lays the text out on
  // unbounded lines, another width wraps it at that many pixels; height -1
  // is unbounded, another height caps the size.
  virtual HRESULT CalcSize(LONG width, LONG height, SIZE* size) = 0;

 protected:
  ~IGantryCalcSizeSupporter() = default;
};

struct IGantryStatic : IUnknown {
  // A copy of the text; the caller frees it with SysFreeString.
  virtual HRESULT GetText(BSTR* text) = 0;
  virtual HRESULT SetText(LPCWSTR text) = 0;

 protected:
  ~IGantryStatic() = default;
};

// A control showing text in the font of the Pango font description.
HRESULT CreateGantryStatic(const char* fontDescription, IGantryStatic** out);
