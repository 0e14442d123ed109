// Root window elements: layout, input, focus, modal runs and the peer that a
// renderer gives them.
#pragma once

#include <memory>
#include <vector>

#include "element_impl.h"

typedef struct _GMainLoop GMainLoop;

namespace gantry {

class WindowElement : public TElementImpl<IGantryControl>, public IGantryWindow {
 public:
  explicit WindowElement(Kind kind = Kind::Window);

  // IUnknown, answered once for both faces.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TElementImpl::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TElementImpl::AddRef(); }
  ULONG Release() override { return TElementImpl::Release(); }

  // --- IGantryWindow ---
  HRESULT Prepare() override;
  HRESULT ShowWindow(int command, BOOL modal, HWND owner) override;
  HRESULT BringToFront() override;
  HRESULT DoModal(int flags, INT_PTR* result) override;
  HRESULT CloseWindow(INT_PTR code, BOOL* cancelled) override;
  HRESULT RequestClose(BOOL* cancelled) override;
  BOOL IsWindowVisible() override { return m_visible ? TRUE : FALSE; }
  BOOL IsInModalLoop() override { return m_modalLoop ? TRUE : FALSE; }
  HRESULT GetHWND(HWND* hwnd) override;

  // --- model ---
  bool Visible() const { return m_visible; }
  // The window this one belongs to (owner given to ShowWindow, or the
  // parent window it was made with).
  WindowElement* OwnerWindow();
  void SetOwnerWindow(WindowElement* owner);
  bool IsChildSurface() const;  // child="1" with an owner: drawn inside the owner
  // Shown for a modal run (DoModal): a modal dialog of its owner.
  bool ShownModal() const { return m_showModal; }
  // Screen rectangle (design units).
  RECT ScreenRect();
  void SetScreenRect(const RECT& r, bool fromPeer);
  void Layout();
  void EnsureLayout();
  void MarkDirty(bool relayout);
  int updateDepth = 0;
  bool dirty = true;

  // Input (window coordinates, design units).
  void InputMouse(UINT message, LONG x, LONG y, UINT modifiers);
  void InputKey(UINT message, UINT code, UINT modifiers);
  void InputLeave();
  // A middle click: a text field there pastes the primary selection.
  void InputMiddleClick(LONG x, LONG y);
  // The window took the desktop's keyboard focus: a focused custom element
  // (one with a window of its own, such as a secure edit) takes it again.
  void Activated();
  // The button that Enter clicks: one with default="1", else in a modal
  // run the first button shown; null when none.
  Element* DefaultButton();
  Element* HitTest(LONG x, LONG y);
  Element* Focus() const { return m_focus; }
  void SetFocusElement(Element* e);
  // Ends every window's modal run; with ending, none starts until it is
  // called again without.
  static void EndModalRuns(bool ending);
  // A press on it moves the keyboard focus there (the buttons, check boxes
  // and links of a form or dialog).
  bool TakesFocusOnClick(Element* e);
  // The elements Tab moves the focus through, in order.
  std::vector<Element*> TabOrder();
  // The window whose surface this one is drawn in (itself unless it is a
  // child surface): one system window, one keyboard focus, as a GTK toplevel.
  WindowElement* SurfaceTop();
  // The stops of the surface top and of its shown child surfaces, each
  // window's in its visual order, the child surfaces in the order they were
  // made (bottom to top): the chain Tab follows across them.
  std::vector<Element*> FocusChain();
  // Tab (forward) or Shift+Tab from |from| (null: from either end) along the
  // focus chain: the next stop takes the focus (in another window of the
  // chain, that window takes the keys), a custom element with a window of its
  // own the keys too.
  void MoveFocus(bool forward, Element* from);
  // Whether the focus is drawn (GTK's focus-visible of the surface top): set
  // by a key pressed in any of its windows, cleared by a press of the pointer.
  bool FocusVisible();
  void SetFocusVisible(bool visible);
  Element* Hover() const { return m_hover; }
  Element* Pressed() const { return m_pressed; }
  // The combo box whose list is down (drawn over the window), or null.
  Element* DroppedCombo() const { return m_dropped; }
  void SetDroppedCombo(Element* combo);
  bool Blocked() const { return m_blocked > 0; }
  void Forget(Element* e);  // an element leaves the tree

  WindowPeer* Peer() { return m_peer.get(); }
  HWND Handle();
  // Makes the window's system window (hidden until shown) when a renderer
  // draws, as a window has one from its creation on other platforms: a
  // foreign window can be put into it before the window first shows.
  void RealizePeer();

 protected:
  ~WindowElement() override;
  bool QueryMore(REFIID riid, void** ppv) override;
  void OnDestroy() override;
  bool ApplyKindAttr(const std::string& name, const std::string& value) override;
  void DumpKind(std::string* json) override;

 private:
  void EnsurePeer();
  void DropPeer();
  void Block(bool on);

  bool m_visible = false;
  bool m_prepared = false;
  bool m_placed = false;
  RECT m_screen{0, 0, 0, 0};  // left/top valid once placed
  std::unique_ptr<WindowPeer> m_peer;
  GMainLoop* m_modalLoop = nullptr;
  bool m_showModal = false;
  INT_PTR m_modalResult = 0;
  WindowElement* m_owner = nullptr;  // weak: cleared when the owner dies
  int m_blocked = 0;
  uintptr_t m_handle;
  Element* m_focus = nullptr;
  bool m_focusVisible = false;  // kept on the surface top
  Element* m_hover = nullptr;
  Element* m_pressed = nullptr;
  Element* m_dropped = nullptr;
  LONG m_pressX = 0;
  LONG m_pressY = 0;
};

// The tip window.
class TipElement : public WindowElement, public IGantryTip {
 public:
  TipElement();
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return WindowElement::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return WindowElement::AddRef(); }
  ULONG Release() override { return WindowElement::Release(); }
  HRESULT SetAnchor(LPCWSTR anchor) override;
  HRESULT SetPosition(LONG x, LONG y) override;

 protected:
  bool QueryMore(REFIID riid, void** ppv) override;

 private:
  std::string m_anchor = "TOPLEFT";
};

}  // namespace gantry
