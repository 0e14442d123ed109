// The secure password edit module "KSSafeEdit.dat": the interface between
// the login program and the module it loads at run time.
//
// The module is a shared library (an ELF shared object, despite its file
// name) in the program's own folder. Its one export, KSEGetModule, hands
// out an edit object; the edit object owns a masked edit window inside a
// parent window of the program, keeps the typed characters to itself and
// hands out only their count, a 16-byte digest and events.
//
// This header is shared by the program (czlogin/pwdedit) and our module
// (czlogin/safeedit_module). Window handles are X11 window ids, carried in
// HWND as everywhere in the programs.
//
// Thread: the edit object and its sink belong to the program's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

struct HWND__;
typedef HWND__* HWND;

// The Windows font record of the wide-character font functions (92 bytes).
struct KSLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[32];
};
static_assert(sizeof(KSLOGFONTW) == 92, "the font record is 92 bytes");

// The creation record handed to IKSSafeEdit::Create, little-endian, by
// pointer. On this 64-bit platform the window handle and the two function
// addresses are 8 bytes wide (4 on the 32-bit original), so every later
// field lies 12 bytes further on and the record is 144 bytes long instead
// of 132; the order of the fields and their meaning are unchanged.
struct KSSafeEditCreateParam {
  uint64_t parentWindow;     // X11 window id of the parent (the container window)
  uint64_t loadLibraryA;     // address of the program's LoadLibraryA
  uint64_t sendMessageA;     // address of the program's SendMessageA
  LONG layout[4];            // 5, 5, 160, 16: the edit window's first place (x, y, width, height)
  WCHAR maskChar;            // U+25CF
  WORD padding;
  DWORD disabledColor;       // 0x00D8E9EC, a COLORREF (0x00BBGGRR): background while disabled
  DWORD backgroundColor;     // 0x00FFFFFF: background while enabled
  KSLOGFONTW font;           // the edit's font
};
static_assert(offsetof(KSSafeEditCreateParam, parentWindow) == 0, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, loadLibraryA) == 8, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, sendMessageA) == 16, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, layout) == 24, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, maskChar) == 40, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, disabledColor) == 44, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, backgroundColor) == 48, "record layout");
static_assert(offsetof(KSSafeEditCreateParam, font) == 52, "record layout");
static_assert(sizeof(KSSafeEditCreateParam) == 144, "the record is 144 bytes");

// The information block (IKSSafeEdit::GetInfo): 24 signed bytes (eight
// triples: 2 bytes of version-key material, 1 byte of the scrambled
// version), a 16-bit little-endian signature length n at offset 24 and the
// n signature bytes at offset 26; 26 + n never exceeds the buffer's 260.
constexpr UINT kKSInfoBufferSize = 260;
constexpr UINT kKSSignedBlockSize = 24;
constexpr UINT kKSSignatureLengthOffset = 24;
constexpr UINT kKSSignatureOffset = 26;
constexpr UINT kKSMaxSignatureLength = kKSInfoBufferSize - kKSSignatureOffset;  // 234

// Events of the sink (OnSafeEditEvent's code).
enum KSSafeEditEvent {
  KSE_EVENT_CHANGED = 1,     // the content changed (typing, clearing, filling)
  KSE_EVENT_SETFOCUS = 2,    // the edit got the keyboard focus
  KSE_EVENT_KILLFOCUS = 3,   // the edit lost the keyboard focus
  KSE_EVENT_RESERVED = 4,    // never sent by this module
  KSE_EVENT_ENTER = 5,       // Enter
  KSE_EVENT_TAB = 6,         // Tab (wParam 0) or Shift+Tab (wParam 1)
  KSE_EVENT_REFRESH = 7,     // the look should be refreshed (Caps Lock was pressed)
};

// The message a program posts to the edit window to type one key (see
// window_message.h for how a message reaches a window here): wParam the
// translated byte (IKSSafeEdit::TranslateKey) with lParam kKSInputChar, or
// 8 (Backspace) with lParam kKSInputControl.
constexpr UINT kKSInputKeyMessage = 0x1402;
constexpr LPARAM kKSInputChar = 16;
constexpr LPARAM kKSInputControl = 18;

struct IKSSafeEditSink {
  virtual void OnSafeEditEvent(int code, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~IKSSafeEditSink() = default;
};

// The edit object, in slot order. Slots 10 to 12 are not used.
struct IKSSafeEdit {
  // 0: makes the edit window inside param->parentWindow.
  virtual HRESULT Create(const KSSafeEditCreateParam* param) = 0;
  // 1: destroys the edit window (flags 0).
  virtual HRESULT Destroy(DWORD flags) = 0;
  // 2: frees the object.
  virtual void Release() = 0;
  // 3: the program has proven the module: the edit window shows and takes input.
  virtual HRESULT Start() = 0;
  // 4: the 16-byte digest of the password into buffer (size 16); fails
  // when the edit holds no password (empty, or only placeholder characters).
  virtual HRESULT GetPwdDigest(BYTE* buffer, UINT size) = 0;
  // 5: the most characters the edit takes (0: no limit).
  virtual HRESULT SetLimitLength(LONG count) = 0;
  // 6: TRUE while the control is disabled.
  virtual HRESULT SetDisabled(BOOL disabled) = 0;
  // 7: the edit window.
  virtual HWND GetEditHWnd() = 0;
  // 8: the edit takes the keyboard focus.
  virtual HRESULT SetFocus() = 0;
  // 9: the byte a program posts for a key (kKSInputKeyMessage); E_INVALIDARG
  // for a key the edit does not type.
  virtual HRESULT TranslateKey(UINT key, BYTE* out) = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  // 13: the edit shows count placeholder characters (a remembered password).
  virtual HRESULT FillPlaceholder(UINT count) = 0;
  // 14: TRUE while the control is shown and enabled; the edit window is
  // visible only then.
  virtual HRESULT SetShownEnabled(BOOL shownAndEnabled) = 0;
  // 15: the edit window's place in its parent window.
  virtual HRESULT MoveEditWindow(LONG x, LONG y, LONG width, LONG height) = 0;
  // 16: empties the edit.
  virtual HRESULT Clear() = 0;
  // 17: the number of characters shown (placeholders included).
  virtual UINT GetPwdLen() = 0;
  // 18: the sink of the events (null: none).
  virtual HRESULT SetSink(IKSSafeEditSink* sink) = 0;
  // 19: the information block into buffer; *size is the buffer's size in and
  // the bytes written out.
  virtual HRESULT GetInfo(BYTE* buffer, UINT* size) = 0;
  // 20: the prompt text of the empty edit (null: none).
  virtual HRESULT SetCueText(LPCWSTR text) = 0;

 protected:
  ~IKSSafeEdit() = default;
};

// The module's export "KSEGetModule": a new edit object into *out.
typedef HRESULT (*PFN_KSEGetModule)(IKSSafeEdit** out);
constexpr const char* kKSEGetModuleExport = "KSEGetModule";
constexpr const char* kKSSafeEditFileName = "KSSafeEdit.dat";
