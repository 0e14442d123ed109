// The mask text: a platform text object that draws one line of text in a
// font into a rectangle of a drawing context (the Cairo context that the
// framework's paint message 901 carries). The password control draws its
// substitute text with it. Made by the platform core from
// CLSID_PwdMaskText (class and interface id alike); the password control
// registers the class with the core when the core does not know it yet.
//
// Thread: the UI thread.
#pragma once

#include "gantry/gantry_element.h"
#include "win/unknown.h"

// {69AD07EA-62E0-4E59-BC30-2DA4A934A1E5}
extern const CLSID CLSID_PwdMaskText;
extern const IID IID_IPwdMaskText;

struct IPwdMaskText : IUnknown {
  virtual HRESULT SetText(LPCWSTR text) = 0;
  // The font (face, size in points, weight); null keeps the default.
  virtual HRESULT SetFont(IGantryFont* font) = 0;
  // Draws the text, left-aligned and centred vertically, clipped to the
  // rectangle (the context's own coordinates). dc is a cairo_t*.
  virtual HRESULT Draw(void* dc, const RECT* rect) = 0;

 protected:
  ~IPwdMaskText() = default;
};

// Registers the class with the platform core unless it is registered
// already. FALSE without a core.
BOOL EnsurePwdMaskTextClass();
