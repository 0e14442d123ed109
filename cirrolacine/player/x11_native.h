// The few native window operations of the player that the GUI framework does
// not offer, over Xlib on the display of $DISPLAY (a connection of the
// player's own, opened on first use):
//   - the windows libvlc puts inside the render window, and taking them out
//     of pointer input (an empty input shape: the pointer reaches the render
//     window below, as a disabled child window lets its parent have the mouse
//     on the original platform);
//   - hiding and showing the pointer over the player's windows;
//   - a digest of what a window shows (whether the picture moves).
// Without a display every operation does nothing.
//
// Thread: the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gantry/gantry_types.h"

namespace X11Native {

// The child windows of a window (none without a display).
std::vector<HWND> ChildWindows(HWND window);

// Lets pointer input pass through the window to what lies below it.
void PassPointerThrough(HWND window);

// Hides (an empty cursor) or shows the pointer over the window and its
// children.
void SetPointerHidden(HWND window, bool hidden);

// Unmaps the window's child windows (libvlc's video windows of a player
// that is let go): the window's own background shows again.
void HideChildWindows(HWND window);

// Paints the window black (what libvlc drew into it stays on the screen
// until it is drawn over).
void PaintBlack(HWND window);

// A black window of the player's own inside `parent`, over all of it (of
// any size the parent takes), letting the pointer through; made unmapped.
// Null without a display.
HWND MakeCover(HWND parent);

// Maps the cover above its siblings (what the parent's owner draws into the
// parent is hidden under it), or unmaps it.
void ShowCover(HWND cover, bool shown);

// A digest of what the window shows on screen (its children's pictures
// included), from a few rows and columns of its pixels (not its top and
// bottom fifths, where the player's panels lie): two looks that
// differ saw the picture move. 0 without a display or while the window is
// not viewable. withoutMiddle: the middle of the window is left out (where
// the loading animation and its percentage show, as PictureBlack leaves it).
uint64_t PictureDigest(HWND window, bool withoutMiddle = false);
// Whether those rows and columns are all black, but for the middle of the
// window (nothing drawn, or a black picture); false without a display or
// while the window is not viewable.
bool PictureBlack(HWND window);

}  // namespace X11Native
