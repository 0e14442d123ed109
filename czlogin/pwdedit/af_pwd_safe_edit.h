// The secure password edit control CAFPwdSafeEdit: the password field of
// the login panel. The visible edit is a window of the secure edit module
// (ks_safe_edit.h) inside the control's container window; the program never
// holds the password, only its length and its 16-byte digest. Before the
// module is used it is proven genuine (safe_edit_binding.h). Without a
// proven module the control stays a plain framework control: it shows the
// load failure's text, raises the named event "SafeEditLoadFailed" (bag:
// "title", "text") for its owner, and the operations that need the module
// fail or do nothing.
//
// A custom control on the framework's templates (gantry_custom.h): it owns an
// inner stock control that does layout, looks and events, and forwards what
// it does not override to it.
//
// Thread: the UI thread.
#pragma once

#include "czlogin/pwdedit/ks_safe_edit.h"
#include "czlogin/pwdedit/mask_text.h"
#include "czlogin/pwdedit/safe_edit_binding.h"
#include "gantry/gantry_custom.h"
#include "mainstay/OVData.h"
#include "mainstay/OVString.h"
#include "mainstay/OVTimer.h"

// {585B33FC-0CD5-41C0-98D9-F4381800D4C4}
extern const CLSID CLSID_AFPwdSafeEdit;
// {CBEB0F7B-0BFD-456E-9B2D-8D8FEED7E09B}
extern const IID IID_IAFPwdSafeEdit;
// "CAFPwdSafeEdit.CAFPwdSafeEdit.1", "CAFPwdSafeEdit.CAFPwdSafeEdit", "CAFPwdSafeEdit Object"
extern const char16_t* const kAFPwdSafeEditProgId;
extern const char16_t* const kAFPwdSafeEditVersionIndependentProgId;
extern const char16_t* const kAFPwdSafeEditDescription;

// The named event raised when the module could not be loaded (after the
// control's Create, on the UI loop): bag "title" (SAFEEDIT_LOAD_FAIL) and
// "text" (SAFEEDIT_LOAD_FAIL_PROMOTE).
extern const char16_t* const kSafeEditLoadFailedEvent;

struct IAFPwdSafeEdit : IGantryControl {
  virtual HRESULT SetSel(LONG start, LONG end) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT SetParent(HWND parent) = 0;
  virtual HRESULT Reserved4(LONG value) = 0;
  virtual HRESULT GetEditHWnd(HWND* window) = 0;
  // The digest of the password as a new buffer of 16 bytes; null (S_OK) for
  // an empty password; E_FAIL without a module or without a password.
  virtual HRESULT GetPwdDigest(IOVBuffer** digest) = 0;
  virtual HRESULT Reserved7(LONG value) = 0;
  // A key of an on-screen keyboard: 8 Backspace, 20 Caps Lock (refreshes
  // the caps-lock tip), else a printable character.
  virtual HRESULT InputKey(BYTE key) = 0;
  virtual HRESULT SetInputTime(LONG value) = 0;
  // Empties the edit and shows count placeholder characters.
  virtual HRESULT SetRememberPwdChar(LONG count) = 0;
  virtual HRESULT Reserved11(LONG value) = 0;
  virtual HRESULT Reserved12(LONG value) = 0;
  virtual HRESULT GetPwdLen(LONG* length) = 0;
  virtual HRESULT SetCapsTipEnable(BOOL enable) = 0;
  virtual HRESULT SetCueText(LPCWSTR text) = 0;
  // The element shown while Caps Lock is on and the edit has the focus.
  virtual HRESULT SetCapsTipElement(IGantryElement* element) = 0;
  virtual HRESULT EnableEdit(BOOL enable) = 0;
  virtual HRESULT SetMaskFont(IGantryFont* font) = 0;
  // 1, or 0 after a failed load while the persisted one-shot flag
  // "SetLoginPanelLoadPwdFlag" was set.
  virtual LONG GetSafeEditState() = 0;

 protected:
  ~IAFPwdSafeEdit() = default;
};

class CAFPwdSafeEdit final : public TGantryCustomControl<IAFPwdSafeEdit>, public IKSSafeEditSink {
 public:
  // A new control (in process, no registry lookup) answering riid.
  static HRESULT CreateInstance(REFIID riid, void** out);

  CAFPwdSafeEdit();

  // --- IUnknown ---
  HRESULT QueryInterface(REFIID riid, void** ppv) override;

  // --- IGantryElement ---
  HRESULT Create(IGantryElement* parent, IOVData* attributes) override;
  HRESULT Destroy() override;
  HRESULT SetAttributes(IOVData* attributes) override;
  // --- IGantryFrame ---
  HRESULT GetControlWindow(HWND* hwnd) override;
  // --- IGantryControl ---
  HRESULT SetFocus() override;
  // --- IGantryMessageHandler ---
  HRESULT OnMessage(IGantryElement* element, GantryMessage* message, BOOL* handled) override;

  // --- IAFPwdSafeEdit ---
  HRESULT SetSel(LONG start, LONG end) override;
  HRESULT Clear() override;
  HRESULT SetParent(HWND parent) override;
  HRESULT Reserved4(LONG value) override;
  HRESULT GetEditHWnd(HWND* window) override;
  HRESULT GetPwdDigest(IOVBuffer** digest) override;
  HRESULT Reserved7(LONG value) override;
  HRESULT InputKey(BYTE key) override;
  HRESULT SetInputTime(LONG value) override;
  HRESULT SetRememberPwdChar(LONG count) override;
  HRESULT Reserved11(LONG value) override;
  HRESULT Reserved12(LONG value) override;
  HRESULT GetPwdLen(LONG* length) override;
  HRESULT SetCapsTipEnable(BOOL enable) override;
  HRESULT SetCueText(LPCWSTR text) override;
  HRESULT SetCapsTipElement(IGantryElement* element) override;
  HRESULT EnableEdit(BOOL enable) override;
  HRESULT SetMaskFont(IGantryFont* font) override;
  LONG GetSafeEditState() override;

  // The maximum length ("limitLength").
  HRESULT put_limitLength(LONG count);

  // --- IKSSafeEditSink ---
  void OnSafeEditEvent(int code, WPARAM wParam, LPARAM lParam) override;

  // For tests: the binding (module handle, edit object, why a load ended).
  const CSafeEditModuleBinding& Binding() const { return m_binding; }

  // The shared service lookup: the platform core's service of that id;
  // false (after an assertion) without a core or without the service.
  static bool GetService(REFGUID serviceId, REFIID riid, void** service);

 private:
  ~CAFPwdSafeEdit() override;

  IKSSafeEdit* Module() const { return m_binding.Module(); }
  void OnAsyncCallback(UINT code);
  void RefreshShownState();
  void MoveSecureEditWindow();
  void PaintSubstituteText(INT_PTR dc);
  void RefreshCapsTip();
  void ShowLoadFailure();
  BOOL ReadAndResetLoadPwdFlag();
  HRESULT ForwardMessage(IGantryElement* element, GantryMessage* message, BOOL* handled);

  class BoxPressListener;
  // A press on the drawn box around the control (the parent frame) gives
  // the edit the keys; the listener is on the frame while the control is.
  void ListenToBox(bool on);

  CComPtr<IPwdMaskText> m_maskText;
  CComPtr<IGantryFrame> m_parentFrame;
  BoxPressListener* m_boxListener = nullptr;
  CComPtr<IGantryElement> m_capsTip;
  bool m_hasFocus = false;
  CSafeEditModuleBinding m_binding;
  BOOL m_capsTipEnabled = TRUE;
  LONG m_state = 1;
  LONG m_limitLength = 0;
  COVAsyncCallback<CAFPwdSafeEdit> m_async;
  COVStringW m_loadFailTitle;
  COVStringW m_loadFailText;
};

// Registers the control's class with the framework, so that a layout can
// host it as <Custom class="{585B33FC-0CD5-41C0-98D9-F4381800D4C4}"/>, and
// the mask text's class with the platform core.
void RegisterAFPwdSafeEditClasses();
