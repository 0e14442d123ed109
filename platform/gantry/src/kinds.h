// The stock element kinds and their behaviour.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "element_impl.h"
#include "gantry/gantry_web.h"
#include "web_page.h"

namespace gantry {

template <class Iface>
class Simple : public TElementImpl<Iface> {
 public:
  Simple(Kind k, const IID& iid) : TElementImpl<Iface>(k, iid) {}
};

class CheckBoxElement : public TElementImpl<IGantryCheckBox> {
 public:
  CheckBoxElement();
  HRESULT SetCheck(BOOL checked) override;
  BOOL GetCheck() override { return m_checked ? TRUE : FALSE; }
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  bool ApplyKindAttr(const std::string& n, const std::string& v) override;
  void DumpKind(std::string* json) override;

 private:
  bool m_checked = false;
};

class PictureElement : public TElementImpl<IGantryPicture> {
 public:
  PictureElement();
  HRESULT SetImageObject(IGantryImage* image) override;
  HRESULT GetImageObject(IGantryImage** image) override;
  void DumpKind(std::string* json) override;
  // The image to draw: the object's bytes, or the "image" path.
  CComPtr<IGantryImage> image;
  // What the renderer made of the image's bytes for drawing: kept for its
  // paints, dropped when the image object is set anew (the renderer also
  // compares the bytes it decoded). The model does not look inside.
  struct Drawn {
    virtual ~Drawn() = default;
  };
  std::unique_ptr<Drawn> drawn;
  // How often the renderer decoded this picture's bytes (the test hook's
  // dump shows it).
  unsigned decodes = 0;
};

// A button; inside a window in a modal run (a dialog) it takes the focus,
// and Space or Enter on the focused button clicks it.
class ButtonElement : public TElementImpl<IGantryButton> {
 public:
  ButtonElement();
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  bool Focusable() const override;
};

// The text editing shared by the edit box and the editable combo box, as
// a desktop entry edits: a caret and a selection (its other end, the
// anchor), moved by keys (Shift extends, Ctrl moves by words), by a click,
// a drag and a double click (a word); Ctrl+A selects all; Ctrl+C, Ctrl+X
// and Ctrl+V (and Ctrl+Insert, Shift+Delete, Shift+Insert) use the
// desktop's clipboard, a selection is offered as the primary selection,
// and an input method's text (committed, or being composed: the preedit)
// goes in at the caret. A masked field never gives its text out.
class TextField {
 public:
  static constexpr LONG kTextPad = 4;  // the text's left edge inside the insets

  virtual ~TextField() = default;
  virtual Element* FieldElement() = 0;
  virtual LONG FieldLimit() const = 0;  // 0: none
  virtual bool FieldMasked() const = 0;
  virtual bool FieldReadOnly() const { return false; }
  // The kind's event after the text changed (the model's text is set).
  virtual void FieldTextChanged() = 0;

  // What is drawn: bullets for a masked field.
  std::u16string Shown() const;
  // The room of the text in window coordinates (design units): inside the
  // insets, kTextPad in from either edge (a drop-down arrow takes the right
  // end of a combo box).
  virtual RECT FieldTextRect() const;
  // Holds the keyboard focus of its window (and is enabled): the caret and
  // the text being composed are drawn.
  bool FieldFocused();
  // The line drawn: what is shown, with the text being composed at the
  // caret while focused (bullets when masked); where that starts and where
  // the caret is in it.
  std::u16string Drawn(size_t* preeditAt, size_t* caret);
  // How far the line is scrolled to the left (design units), as a GTK entry
  // scrolls: while focused the caret is kept inside the room, and no more
  // than the room is left empty at the line's end; not focused, the line
  // is shown from its start. Adjusted to the present text and caret from
  // what was drawn last (the drawing, the hook and the input method's
  // caret place ask).
  double AdjustScroll();
  // The caret's x in the window as it is drawn (design units).
  double CaretWindowX();
  bool Editable();
  size_t Caret() const { return m_caret; }
  size_t Anchor() const { return m_anchor; }
  size_t SelStart() const { return m_caret < m_anchor ? m_caret : m_anchor; }
  size_t SelEnd() const { return m_caret < m_anchor ? m_anchor : m_caret; }
  bool HasSelection() const { return m_caret != m_anchor; }
  const std::u16string& Preedit() const { return m_preedit; }
  size_t PreeditCursor() const { return m_preeditCursor; }

  // Input: true when the field took the message.
  bool HandleFieldMessage(const GantryMessage& m);
  // Replaces the selection with text (cut to the length limit, as much as
  // fits); fires the change when there was one.
  void InsertText(const std::u16string& text);
  void SetPreedit(const std::u16string& preedit, size_t cursor);
  // The text was set from outside: the caret at its end, nothing selected.
  void ResetToEnd();
  // Text index under window x (design units).
  size_t IndexAt(LONG x);
  // The selection offered as the primary selection.
  void OfferPrimary();
  // Pastes the primary selection at window x (a middle click).
  void PastePrimaryAt(LONG x);
  // The test hook's fields: caret, selected, preedit.
  void DumpField(std::string* json);

 protected:
  std::u16string& Text() { return FieldElement()->text; }
  const std::u16string& Text() const { return const_cast<TextField*>(this)->FieldElement()->text; }

 private:
  void Select(size_t caret, size_t anchor);
  void DeleteSelection();
  void Commit(std::u16string text, size_t caret);
  void Paste(bool primary);
  size_t WordLeft(size_t from) const;
  size_t WordRight(size_t from) const;
  size_t m_caret = 0;
  size_t m_anchor = 0;
  // The scroll drawn last: a click or a drag means the place it is drawn at.
  double m_scroll = 0;
  bool m_dragging = false;
  std::u16string m_preedit;
  size_t m_preeditCursor = 0;
};

class EditElement : public TElementImpl<IGantryEdit>, public TextField {
 public:
  EditElement();
  HRESULT SetPassword(BOOL password) override;
  BOOL IsPassword() override { return m_password ? TRUE : FALSE; }
  HRESULT SetCueText(LPCWSTR text) override;
  HRESULT SetLimitLength(LONG count) override;
  HRESULT SetReadOnly(BOOL readOnly) override;
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  bool ApplyKindAttr(const std::string& n, const std::string& v) override;
  bool Focusable() const override { return true; }
  TextField* AsTextField() override { return this; }
  void DumpKind(std::string* json) override;

  Element* FieldElement() override { return this; }
  LONG FieldLimit() const override { return m_limit; }
  bool FieldMasked() const override { return m_password; }
  bool FieldReadOnly() const override { return m_readOnly; }
  void FieldTextChanged() override;

 private:
  bool m_password = false;
  bool m_readOnly = false;
  LONG m_limit = 0;
};

class ListItemElement : public TElementImpl<IGantryListItem> {
 public:
  ListItemElement();
  HRESULT SetSubText(LPCWSTR text) override;
  HRESULT GetSubText(BSTR* text) override;
  bool ApplyKindAttr(const std::string& n, const std::string& v) override;
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  std::u16string subText;
  Element* combo = nullptr;  // the combo box that lists it (weak)
};

class ComboElement : public TElementImpl<IGantryComboBox>, public TextField {
 public:
  ComboElement();
  ~ComboElement() override;
  HRESULT AddItem(IGantryElement* item) override;
  HRESULT RemoveItem(IGantryElement* item) override;
  HRESULT RemoveAllItems() override;
  UINT GetItemCount() override { return static_cast<UINT>(items.size()); }
  HRESULT GetItem(UINT index, IGantryElement** item) override;
  HRESULT SetCurSel(LONG index) override;
  LONG GetCurSel() override { return m_sel; }
  HRESULT SetDropDownOption(UINT option, LONG value) override;
  LONG GetDropDownOption(UINT option) override;
  BOOL IsDroppedDown() override;
  HRESULT ShowDropDown(BOOL show) override;
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  bool ApplyKindAttr(const std::string& n, const std::string& v) override;
  bool Focusable() const override { return true; }
  void DumpKind(std::string* json) override;

  // The dropped list: rows below the box, in window coordinates.
  RECT ListRect();
  RECT RowRect(size_t index);
  static constexpr LONG kRowHeight = 26;
  // The element to deliver a press at (x, y) to while the list is down:
  // an item, or the combo itself for its delete marks.
  Element* HitList(LONG x, LONG y);
  bool OwnsItem(Element* e) const;
  void Choose(Element* item, LONG x);
  // Enter in the open list: the row under the pointer (hover), else the
  // selected row, is chosen; the list closes either way.
  void ChooseFromKeyboard(Element* hover);
  bool Editable() const { return m_editable; }
  TextField* AsTextField() override { return m_editable ? this : nullptr; }
  Element* FieldElement() override { return this; }
  LONG FieldLimit() const override { return 0; }
  bool FieldMasked() const override { return false; }
  void FieldTextChanged() override;
  RECT FieldTextRect() const override;
  static constexpr LONG kArrowWidth = 24;  // the drop-down arrow at the right end

  std::vector<Element*> items;  // each holds a reference

 private:
  LONG m_sel = -1;
  bool m_editable = false;
  LONG m_options[3] = {1, 1, 0};
};

class SliderElement : public TElementImpl<IGantrySlider> {
 public:
  SliderElement();
  HRESULT SetRange(LONG minimum, LONG maximum) override;
  HRESULT GetRange(LONG* minimum, LONG* maximum) override;
  HRESULT SetPos(LONG pos) override;
  LONG GetPos() override { return m_pos; }
  void HandleMessage(GantryMessage& m, BOOL* handled) override;
  bool ApplyKindAttr(const std::string& n, const std::string& v) override;
  void DumpKind(std::string* json) override;
  LONG Min() const { return m_min; }
  LONG Max() const { return m_max; }

 private:
  void Track(LONG x);
  LONG m_min = 0, m_max = 100, m_pos = 0;
};

class NativeHostElement : public TElementImpl<IGantryNativeHost> {
 public:
  NativeHostElement();
  HRESULT GetNativeWindow(HWND* hwnd) override;
  void DumpKind(std::string* json) override;
};

class WebElement : public TElementImpl<IGantryWebControl> {
 public:
  WebElement();
  ~WebElement() override;
  HRESULT Navigate(LPCWSTR url) override;
  HRESULT GetLocation(BSTR* url) override;
  HRESULT SetJSHost(IWebJSHost* host) override;
  HRESULT RegisterJSFunctions(const LPCWSTR* names, UINT count, LONG value) override;
  HRESULT InvokeHostFunction(LPCWSTR name, DISPPARAMS* params, VARIANT* result) override;
  HRESULT CallPageFunction(LPCWSTR name, const LPCWSTR* args, UINT count) override;
  void DumpKind(std::string* json) override;

  // The renderer's page engine, made on first need; null when the renderer
  // shows no pages or the element is destroyed.
  WebPage* Page();
  // The engine's report of the address shown.
  void SetPageLocation(const std::u16string& url);

  std::u16string location;
  CComPtr<IWebJSHost> host;
  std::vector<std::u16string> functions;

 protected:
  void OnDestroy() override;

 private:
  std::unique_ptr<WebPage> m_page;
};

}  // namespace gantry
