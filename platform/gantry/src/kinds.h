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
  // The image to draw: the object's bytes, or the "image" path.
  CComPtr<IGantryImage> image;
};

// Editing shared by the edit box and the editable combo box.
struct TextEditing {
  size_t caret = 0;  // in UTF-16 units
  // Applies a key or character; true when the text changed.
  bool Key(std::u16string* text, UINT message, UINT code, LONG limit, bool* moved);
};

class EditElement : public TElementImpl<IGantryEdit> {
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
  void DumpKind(std::string* json) override;
  size_t Caret() const { return m_edit.caret; }

 private:
  bool m_password = false;
  bool m_readOnly = false;
  LONG m_limit = 0;
  TextEditing m_edit;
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

class ComboElement : public TElementImpl<IGantryComboBox> {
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
  bool Editable() const { return m_editable; }
  size_t Caret() const { return m_edit.caret; }

  std::vector<Element*> items;  // each holds a reference

 private:
  LONG m_sel = -1;
  bool m_editable = false;
  LONG m_options[3] = {1, 1, 0};
  TextEditing m_edit;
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
