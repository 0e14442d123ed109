// DPI scaling. Layouts are written in design units at 96 DPI; the screen has
// a scale (1 unless set). With a CDPIScaleIgnoreHelper alive, the rectangle
// operations of the elements take and give screen units unscaled.
//
// Thread: the UI thread.
#pragma once

#include "gantry/gantry_event.h"
#include "gantry/gantry_types.h"

namespace Util {
namespace Gantry {
namespace DPI {
// The screen's DPI (96 at scale 1).
UINT GetDPIX();
UINT GetDPIY();
// Sets the screen's DPI (the configuration or a test); values below 48 count as 96.
void SetDPI(UINT dpi);
// Design units to screen units and back, rounded to the nearest.
LONG ScaleX(LONG x);
LONG ScaleY(LONG y);
SIZE ScaleSIZE(SIZE size);
RECT ScaleRECT(const RECT& rect);
LONG UnscaleLONG(LONG value);
SIZE UnscaleSIZE(SIZE size);
RECT UnscaleRECT(const RECT& rect);
// TRUE while a CDPIScaleIgnoreHelper lives (and no reset helper inside it).
BOOL IsScaleIgnore();
// Converts a message's pointer position from screen to design units.
void HandleMessageScale(GantryMessage* message);
// The pixels of a system window per screen unit: the display's own scale of
// the window (2 on a desktop set to twice the size, GDK_SCALE=2), 1 when the
// window is not known or nothing draws. A foreign window placed into a
// window (a secure edit's) is placed in these pixels: screen units times
// this scale.
LONG GetWindowPixelScale(HWND window);
}  // namespace DPI
}  // namespace Gantry
}  // namespace Util

// Suspends scaling while it lives (nests).
class CDPIScaleIgnoreHelper {
 public:
  CDPIScaleIgnoreHelper();
  ~CDPIScaleIgnoreHelper();
  CDPIScaleIgnoreHelper(const CDPIScaleIgnoreHelper&) = delete;
  CDPIScaleIgnoreHelper& operator=(const CDPIScaleIgnoreHelper&) = delete;
};

// Restores scaling while it lives, inside a CDPIScaleIgnoreHelper.
class CDPIScaleIgnoreResetHelper {
 public:
  CDPIScaleIgnoreResetHelper();
  ~CDPIScaleIgnoreResetHelper();
  CDPIScaleIgnoreResetHelper(const CDPIScaleIgnoreResetHelper&) = delete;
  CDPIScaleIgnoreResetHelper& operator=(const CDPIScaleIgnoreResetHelper&) = delete;

 private:
  int m_saved;
};
