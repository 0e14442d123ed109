// Icon handles of the shell, over the desktop's icon themes. Any thread
// (the lookups are serialised).
#pragma once

#include "win/module.h"
#include "win/types.h"

struct HICON__;
typedef HICON__* HICON;

// The icon of the file or icon that iconPath names (a buffer of 260
// characters): an image file as it is, a theme icon name from the icon
// themes, any other existing file by the icon of its content type. When
// the icon came from another file, iconPath is rewritten to that file (when
// it fits in 259 characters) and *iconIndex set to 0. instance is unused.
// Null when nothing gives an icon. The caller frees it with DestroyIcon.
HICON ExtractAssociatedIconW(HINSTANCE instance, LPWSTR iconPath, WORD* iconIndex);
// FALSE (ERROR_INVALID_HANDLE) for a handle that is not a live icon.
BOOL DestroyIcon(HICON icon);

// Width and height in pixels.
BOOL GetIconDimensions(HICON icon, int* width, int* height);
// The pixel at (x, y) as 0xAARRGGBB.
BOOL GetIconPixel(HICON icon, int x, int y, DWORD* argb);
// Icons made and not yet destroyed, in this process.
LONG GetLiveIconCount();
