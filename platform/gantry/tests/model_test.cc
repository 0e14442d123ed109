// The element model without a display: layouts, lookups, geometry, input,
// events, messages, windows and modal runs, custom elements, DPI, metadata
// and the web control's routing.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gantry/gantry_custom.h"
#include "gantry/gantry_dpi.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_web.h"
#include "gantry/gantry_window.h"
#include "kinds.h"
#include "mainstay/OVFile.h"
#include "window.h"

namespace {

using gantry::Element;
using gantry::WindowElement;

std::u16string W(const std::string& s) { return gantry::U16(s); }

class Listener : public IGantryEventListener {
 public:
  struct Call {
    UINT id;
    std::string source;
    IOVData* data;
  };
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IGantryEventListener) {
      *ppv = static_cast<IGantryEventListener*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnEvent(UINT id, IGantryElement* source, IOVData* data) override {
    BSTR n = nullptr;
    source->GetName(&n);
    calls.push_back({id, gantry::U8(gantry::U16(n)), data});
    if (data) {
      int v;
      if (SUCCEEDED(data->GetInt("bChecked", &v))) lastInt = v;
      if (SUCCEEDED(data->GetInt("nIndex", &v))) lastInt = v;
      if (SUCCEEDED(data->GetInt("key", &v))) lastInt = v;
      if (SUCCEEDED(data->GetInt("nPos", &v))) lastInt = v;
      if (cancelClose) data->SetInt("bCancelClose", 1);
      CComPtr<IUnknown> item;
      if (SUCCEEDED(data->GetOther("pItem", &item))) lastItem = item;
    }
    SysFreeString(n);
    if (onEvent) onEvent(id);
    return S_OK;
  }
  HRESULT OnNamedEvent(IGantryElement*, LPCWSTR name, IOVData*) override {
    named.push_back(gantry::U8(gantry::U16(name)));
    return S_OK;
  }
  std::vector<UINT> Ids() const {
    std::vector<UINT> v;
    for (auto& c : calls) v.push_back(c.id);
    return v;
  }
  ULONG refs = 1;
  std::vector<Call> calls;
  std::vector<std::string> named;
  int lastInt = -100;
  bool cancelClose = false;
  CComPtr<IUnknown> lastItem;
  std::function<void(UINT)> onEvent;
};

// Records the messages a listener sees (before and after the element), the
// key codes of the key downs before it; swallows the key down of one code.
struct MsgLog : IGantryMessageListener {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnPreMessage(IGantryElement*, GantryMessage* m, BOOL* handled) override {
    pre.push_back(m->message);
    if (m->message == GantryMsg::kKeyDown) keys.push_back(m->keyCode);
    if (m->message == GantryMsg::kKeyDown && m->keyCode == swallow) *handled = TRUE;
    return S_OK;
  }
  HRESULT OnMessage(IGantryElement*, GantryMessage* m, BOOL*) override {
    post.push_back(m->message);
    return S_OK;
  }
  std::vector<UINT> pre, post, keys;
  UINT swallow = 0;
};

class GantryModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(g_get_tmp_dir()) + "/gantry_model_" + std::to_string(getpid());
    g_mkdir_with_parents(dir_.c_str(), 0700);
    FS::MountRoot(u"platformxtml:", GANTRY_TEST_DATA "/xtml");
    FS::MountRoot(u"testxtml:", dir_);
    asserts_ = 0;
    OVSetAssertHandler([this](const char*, const char*, int) {
      ++asserts_;
      return 0;
    });
  }
  void TearDown() override {
    OVSetAssertHandler(nullptr);
    FS::MountRoot(u"testxtml:", "");
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)system(cmd.c_str());
  }
  CComPtr<IGantryElement> Load(const char* reference) {
    CComPtr<IGantryElement> root;
    EXPECT_EQ(S_OK, Util::Gantry::RawCreateGantryElementByXtml(W(reference).c_str(), &root, nullptr, nullptr, 0))
        << reference;
    return root;
  }
  void WriteLayout(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  template <class I>
  CComPtr<I> Find(IGantryElement* root, const char* name, REFIID iid) {
    CComPtr<IGantryElement> e;
    root->FindElement(W(name).c_str(), &e);
    CComPtr<I> out;
    if (e) e->QueryInterface(iid, reinterpret_cast<void**>(&out));
    return out;
  }
  static WindowElement* Win(IGantryElement* root) { return static_cast<WindowElement*>(Element::From(root)); }
  static RECT Rect(IGantryElement* e) {
    RECT r{};
    e->GetRect(&r);
    return r;
  }
  static void Click(WindowElement* w, IGantryElement* e) {
    const RECT r = Rect(e);
    const LONG x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    w->InputMouse(GantryMsg::kMouseMove, x, y, 0);
    w->InputMouse(GantryMsg::kLButtonDown, x, y, 0);
    w->InputMouse(GantryMsg::kLButtonUp, x, y, GantryMod::kLeftButton);
  }

  std::string dir_;
  int asserts_ = 0;
};

TEST_F(GantryModel, LayoutLookupAndKinds) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  ASSERT_TRUE(root);
  CComPtr<IGantryWindow> window;
  EXPECT_EQ(S_OK, root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window)));
  // Each name is found as its own kind and refused as another.
  struct Row {
    const char* name;
    const IID* iid;
  } rows[] = {{"OKBtn", &IID_IGantryButton},      {"Title", &IID_IGantryText},
              {"NameEdit", &IID_IGantryEdit},     {"KindCombo", &IID_IGantryComboBox},
              {"AgreeCbx", &IID_IGantryCheckBox}, {"Volume", &IID_IGantrySlider},
              {"Icon", &IID_IGantryPicture},      {"Banner", &IID_IGantryFrame}};
  for (auto& row : rows) {
    EXPECT_TRUE(Find<IUnknown>(root, row.name, *row.iid)) << row.name;
    EXPECT_TRUE(Find<IGantryControl>(root, row.name, IID_IGantryControl)) << row.name;
  }
  EXPECT_FALSE(Find<IUnknown>(root, "OKBtn", IID_IGantryEdit));
  EXPECT_FALSE(Find<IUnknown>(root, "NameEdit", IID_IGantryButton));
  CComPtr<IGantryElement> none;
  EXPECT_EQ(S_FALSE, root->FindElement(u"NoSuchName", &none));
  EXPECT_FALSE(none);

  // Texts byte for byte, attributes, states, combo items from the layout.
  CComPtr<IGantryElement> title;
  root->FindElement(u"Title", &title);
  BSTR text = nullptr;
  title->GetText(&text);
  EXPECT_EQ(W("标题 Title"), std::u16string(text));
  SysFreeString(text);
  CComPtr<IGantryElement> ok;
  root->FindElement(u"OKBtn", &ok);
  BSTR state = nullptr;
  ok->GetState(&state);
  EXPECT_EQ(u"BlueButton", std::u16string(state));
  SysFreeString(state);
  auto combo = Find<IGantryComboBox>(root, "KindCombo", IID_IGantryComboBox);
  ASSERT_TRUE(combo);
  EXPECT_EQ(2u, combo->GetItemCount());
  EXPECT_EQ(-1, combo->GetCurSel());
  auto check = Find<IGantryCheckBox>(root, "AgreeCbx", IID_IGantryCheckBox);
  EXPECT_TRUE(check->GetCheck());
  auto pwd = Find<IGantryEdit>(root, "PwdEdit", IID_IGantryEdit);
  EXPECT_TRUE(pwd->IsPassword());

  // A top-level fragment that is not a window.
  CComPtr<IGantryElement> fragment = Load("platformxtml:ShowTest.xml|Fragment");
  ASSERT_TRUE(fragment);
  CComPtr<IGantryWindow> notWindow;
  EXPECT_EQ(E_NOINTERFACE, fragment->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&notWindow)));
}

TEST_F(GantryModel, LayoutFailures) {
  CComPtr<IGantryElement> root;
  struct Row {
    const char* reference;
    HRESULT expected;
  } rows[] = {
      {"platformxtml:ShowTest.xml", E_INVALIDARG},         // no "|"
      {"platformxtml:ShowTest.xml|", E_INVALIDARG},        // no id
      {"platformxtml:ShowTest.xml|NoSuchId", E_FAIL},      // unknown id
      {"platformxtml:ShowTest.xml|Broken", E_FAIL},        // unknown element kind
      {"platformxtml:Missing.xml|ShowWnd", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"nosuchroot:ShowTest.xml|ShowWnd", E_INVALIDARG},
      {"testxtml:Bad.xml|A", E_FAIL},                      // not well-formed
      {"testxtml:NotGantry.xml|A", E_FAIL},                // wrong root
      {"testxtml:Nested.xml|A", E_FAIL},                   // a window inside an element
  };
  WriteLayout("Bad.xml", "<Gantry><Frame name=\"A\"></Gantry>");
  WriteLayout("NotGantry.xml", "<Layout><Frame name=\"A\"/></Layout>");
  WriteLayout("Nested.xml", "<Gantry><Frame name=\"A\"><Window name=\"W\"/></Frame></Gantry>");
  for (auto& row : rows) {
    root.Release();
    EXPECT_EQ(row.expected, Util::Gantry::RawCreateGantryElementByXtml(W(row.reference).c_str(), &root, nullptr,
                                                                       nullptr, 0))
        << row.reference;
    EXPECT_FALSE(root) << row.reference;
  }
  // The entity's file never reaches a text.
  WriteLayout("Entity2.xml",
              "<!DOCTYPE Gantry [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Gantry><Text name=\"A\" "
              "text=\"[&x;]\"/></Gantry>");
  root.Release();
  if (SUCCEEDED(Util::Gantry::RawCreateGantryElementByXtml(u"testxtml:Entity2.xml|A", &root, nullptr, nullptr, 0))) {
    BSTR t = nullptr;
    root->GetText(&t);
    EXPECT_EQ(std::u16string::npos, std::u16string(t ? t : u"").find(u"root:"));
    SysFreeString(t);
  }
}

TEST_F(GantryModel, Geometry) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  CComPtr<IGantryElement> banner, form, name, ok, cancel, icon;
  root->FindElement(u"Banner", &banner);
  root->FindElement(u"Form", &form);
  root->FindElement(u"NameEdit", &name);
  root->FindElement(u"OKBtn", &ok);
  root->FindElement(u"CancelBtn", &cancel);
  root->FindElement(u"Icon", &icon);
  // Vertical stack inside the insets; fill across.
  RECT r = Rect(banner);
  EXPECT_EQ(10, r.left);
  EXPECT_EQ(10, r.top);
  EXPECT_EQ(410, r.right);
  EXPECT_EQ(50, r.bottom);
  r = Rect(form);
  EXPECT_EQ(60, r.top);  // 50 + margin 10
  EXPECT_EQ(170, r.bottom);
  r = Rect(name);
  EXPECT_EQ(60, r.top);
  EXPECT_EQ(86, r.bottom);
  // Horizontal row packed to the right.
  r = Rect(cancel);
  EXPECT_EQ(410, r.right);
  EXPECT_EQ(320, r.left);
  r = Rect(ok);
  EXPECT_EQ(312, r.right);  // cancel's left margin 8
  EXPECT_EQ(222, r.left);
  // Hiding an element gives its place away; margins move it.
  icon->SetHidden(TRUE);
  banner->SetHidden(TRUE);
  EXPECT_EQ(20, Rect(form).top);  // its own top margin stays
  RECT m{0, 0, 20, 13};
  cancel->SetMargin(&m);
  EXPECT_EQ(390, Rect(cancel).right);
  // Size: fixed, then back to the layout's.
  cancel->SetSize(50, 20);
  SIZE s{};
  cancel->GetSize(&s);
  EXPECT_EQ(50, s.cx);
  EXPECT_EQ(20, s.cy);
  // The window's own rectangle is its place on the screen; SetRect moves it.
  RECT place{100, 50, 520, 370};
  root->SetRect(&place);
  RECT screen{};
  cancel->GetScreenRect(&screen);
  EXPECT_EQ(100 + Rect(cancel).left, screen.left);
  EXPECT_EQ(50 + Rect(cancel).top, screen.top);
  // Batches: nothing breaks when changes nest.
  root->BeginUpdate();
  root->BeginUpdate();
  banner->SetHidden(FALSE);
  root->EndUpdate();
  root->EndUpdate();
  EXPECT_EQ(60, Rect(form).top);
}

// A row placed to the centre or the right lays a text without a width out as
// wide as its text (the measured width, two pixels to spare), so that the
// row's children stand together: a mark beside its text, both centred.
// Elsewhere such a text still takes the room that is left.
TEST_F(GantryModel, RowsCentredOrRightMeasureTheirTexts) {
  WriteLayout("Row.xml",
              "<Gantry><Window name=\"W\" width=\"400\" height=\"100\" layout=\"vertical\">"
              "<Frame name=\"Centre\" layout=\"horizontal\" align=\"center\" height=\"22\">"
              "<Picture name=\"MarkC\" width=\"16\" height=\"16\" margin=\"0,3,6,0\"/>"
              "<Text name=\"TextC\" text=\"scanned, confirm it\" height=\"22\"/></Frame>"
              "<Frame name=\"Right\" layout=\"horizontal\" align=\"right\" height=\"22\">"
              "<Picture name=\"MarkR\" width=\"16\" height=\"16\" margin=\"0,3,6,0\"/>"
              "<Text name=\"TextR\" text=\"scanned, confirm it\" height=\"22\"/></Frame>"
              "<Frame name=\"Start\" layout=\"horizontal\" height=\"22\">"
              "<Picture name=\"MarkS\" width=\"16\" height=\"16\" margin=\"0,3,6,0\"/>"
              "<Text name=\"TextS\" text=\"scanned, confirm it\" height=\"22\"/></Frame>"
              "</Window></Gantry>");
  CComPtr<IGantryElement> root = Load("testxtml:Row.xml|W");
  ASSERT_TRUE(root);
  auto get = [&](const char* name) { return Find<IGantryElement>(root, name, IID_IGantryElement); };
  CComPtr<IGantryElement> text = get("TextC");
  ASSERT_TRUE(text);
  CComPtr<IGantryCalcSizeSupporter> measure;
  ASSERT_EQ(S_OK, text->QueryInterface(IID_IGantryCalcSizeSupporter, reinterpret_cast<void**>(&measure)));
  SIZE extent{};
  measure->CalcSize(-1, -1, &extent);
  ASSERT_GT(extent.cx, 40);
  ASSERT_LT(extent.cx, 300);
  const LONG width = extent.cx + 2;
  const LONG together = 16 + 6 + width;  // mark, its right margin, the text
  struct Case {
    const char* mark;
    const char* text;
    LONG markLeft;
  } cases[] = {
      {"MarkC", "TextC", (400 - together) / 2},
      {"MarkR", "TextR", 400 - together},
      {"MarkS", "TextS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RECT m = Rect(get(c.mark));
    const RECT t = Rect(get(c.text));
    EXPECT_EQ(c.markLeft, m.left);
    EXPECT_EQ(m.right + 6, t.left);  // beside the mark
    EXPECT_EQ(std::string(c.text) == "TextS" ? 400 : t.left + width, t.right);
  }
  // A longer text: measured again, the pair centred again.
  text->SetText(u"scanned, confirm it on the phone");
  measure->CalcSize(-1, -1, &extent);
  const RECT m = Rect(get("MarkC"));
  EXPECT_EQ((400 - (16 + 6 + extent.cx + 2)) / 2, m.left);
  EXPECT_EQ(m.right + 6 + extent.cx + 2, Rect(text).right);
}

TEST_F(GantryModel, InputRaisesEvents) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  WindowElement* w = Win(root);
  Listener l;
  const char* names[] = {"OKBtn", "Title", "AgreeCbx", "NameEdit", "PwdEdit", "Volume"};
  const UINT ids[] = {GantryEvent::kClick, GantryEvent::kLinkClick, GantryEvent::kCheckChanged,
                      GantryEvent::kTextChanged, GantryEvent::kEditKey, GantryEvent::kSliderPosChanged,
                      GantryEvent::kPointerEnter, GantryEvent::kPointerLeave};
  for (const char* n : names) {
    auto s = Find<IGantryEventSupporter>(root, n, IID_IGantryEventSupporter);
    for (UINT id : ids) ASSERT_EQ(S_OK, s->AddEventListener(id, &l));
    EXPECT_EQ(S_FALSE, s->AddEventListener(GantryEvent::kClick, &l));  // once per number
  }
  CComPtr<IGantryElement> ok, title, agree, nameEdit, pwd, volume;
  root->FindElement(u"OKBtn", &ok);
  root->FindElement(u"Title", &title);
  root->FindElement(u"AgreeCbx", &agree);
  root->FindElement(u"NameEdit", &nameEdit);
  root->FindElement(u"PwdEdit", &pwd);
  root->FindElement(u"Volume", &volume);

  Click(w, ok);
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kPointerEnter, GantryEvent::kClick}), l.Ids());
  l.calls.clear();
  Click(w, title);  // leaves OKBtn, enters the text
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kPointerLeave, GantryEvent::kPointerEnter, GantryEvent::kLinkClick,
                               GantryEvent::kClick}),
            l.Ids());
  EXPECT_EQ("OKBtn", l.calls[0].source);
  l.calls.clear();
  Click(w, agree);
  ASSERT_GE(l.calls.size(), 3u);
  EXPECT_EQ(GantryEvent::kCheckChanged, l.calls[2].id);
  EXPECT_EQ(0, l.lastInt);  // it was checked

  // A press on one element and a release on another is no click.
  l.calls.clear();
  const RECT a = Rect(ok), b = Rect(title);
  w->InputMouse(GantryMsg::kLButtonDown, a.left + 2, a.top + 2, 0);
  w->InputMouse(GantryMsg::kLButtonUp, b.left + 2, b.top + 2, GantryMod::kLeftButton);
  for (auto& c : l.calls) EXPECT_NE(GantryEvent::kClick, c.id);

  // Typing goes to the focused edit; Enter raises the key event.
  Click(w, nameEdit);
  EXPECT_TRUE(Find<IGantryControl>(root, "NameEdit", IID_IGantryControl)->HasFocus());
  l.calls.clear();
  for (char16_t c : std::u16string(u"ab中")) w->InputKey(GantryMsg::kChar, c, 0);
  w->InputKey(GantryMsg::kKeyDown, 8, 0);  // backspace
  w->InputKey(GantryMsg::kKeyDown, 13, 0);
  BSTR t = nullptr;
  nameEdit->GetText(&t);
  EXPECT_EQ(u"ab", std::u16string(t));
  SysFreeString(t);
  // Three changes, the backspace's, then Enter's key event.
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kTextChanged, GantryEvent::kTextChanged, GantryEvent::kTextChanged,
                               GantryEvent::kTextChanged, GantryEvent::kEditKey}),
            l.Ids());
  EXPECT_EQ(13, l.lastInt);
  // Tab moves the focus to the next edit.
  w->InputKey(GantryMsg::kKeyDown, 9, 0);
  EXPECT_TRUE(Find<IGantryControl>(root, "PwdEdit", IID_IGantryControl)->HasFocus());
  w->InputKey(GantryMsg::kChar, 'x', 0);
  // A disabled edit takes no text.
  nameEdit->SetEnabled(FALSE);
  EXPECT_EQ(E_FAIL, Find<IGantryControl>(root, "NameEdit", IID_IGantryControl)->SetFocus());

  // Dragging the slider.
  l.calls.clear();
  const RECT v = Rect(volume);
  w->InputMouse(GantryMsg::kMouseMove, v.left, (v.top + v.bottom) / 2, 0);
  w->InputMouse(GantryMsg::kLButtonDown, v.left, (v.top + v.bottom) / 2, 0);
  w->InputMouse(GantryMsg::kMouseMove, v.right, (v.top + v.bottom) / 2, GantryMod::kLeftButton);
  w->InputMouse(GantryMsg::kLButtonUp, v.right, (v.top + v.bottom) / 2, GantryMod::kLeftButton);
  EXPECT_EQ(100, Find<IGantrySlider>(root, "Volume", IID_IGantrySlider)->GetPos());
  EXPECT_EQ(100, l.lastInt);
}

// Tab goes through the window's controls in their visual order (rows top to
// bottom, each row left to right, whatever the order in the file), skipping
// what is hidden, disabled or kept out, and wraps round; Shift+Tab goes back.
// Space and Enter act on the focused check box and link.
TEST_F(GantryModel, TabOrderAndKeysOnTheFocusedControl) {
  WriteLayout("Tab.xml", R"(<Gantry><Window name="TabWnd" width="300" height="200">
    <Button name="Bottom" text="b" margin="10,160,0,0" width="80" height="24"/>
    <Frame name="Row" layout="horizontal" margin="10,40,0,0" width="280" height="24">
      <Edit name="RowEdit" width="100" height="24"/>
      <CheckBox name="RowCbx" text="c" width="60" height="24"/>
      <Text name="RowLink" text="l" link="1" width="40" height="24"/>
      <Text name="Plain" text="p" width="40" height="24"/>
    </Frame>
    <Frame name="Own" tabstop="1" margin="10,80,0,0" width="100" height="24"/>
    <Button name="Hidden" hidden="1" margin="10,110,0,0" width="80" height="24"/>
    <Button name="Off" enabled="0" margin="100,110,0,0" width="80" height="24"/>
    <Button name="Out" tabstop="0" margin="200,110,0,0" width="80" height="24"/>
    <ComboBox name="Top" editable="1" margin="10,4,0,0" width="200" height="24"/>
  </Window></Gantry>)");
  CComPtr<IGantryElement> root = Load("testxtml:Tab.xml|TabWnd");
  WindowElement* w = Win(root);
  auto name = [](Element* e) { return e ? gantry::U8(e->name) : std::string("(none)"); };
  std::vector<std::string> order;
  for (Element* e : w->TabOrder()) order.push_back(name(e));
  EXPECT_EQ((std::vector<std::string>{"Top", "RowEdit", "RowCbx", "RowLink", "Own", "Bottom"}), order);

  std::vector<std::string> forward, back;
  for (int i = 0; i < 7; ++i) {
    w->InputKey(GantryMsg::kKeyDown, 9, 0);
    forward.push_back(name(w->Focus()));
  }
  EXPECT_EQ((std::vector<std::string>{"Top", "RowEdit", "RowCbx", "RowLink", "Own", "Bottom", "Top"}), forward);
  for (int i = 0; i < 3; ++i) {
    w->InputKey(GantryMsg::kKeyDown, 9, GantryMod::kShift);
    back.push_back(name(w->Focus()));
  }
  EXPECT_EQ((std::vector<std::string>{"Bottom", "Own", "RowLink"}), back);

  // A custom element's own window took Tab: the framework moves on from it.
  CComPtr<IGantryElement> own;
  root->FindElement(u"Own", &own);
  EXPECT_EQ(S_OK, Util::Gantry::MoveFocus(own, TRUE));
  EXPECT_EQ("Bottom", name(w->Focus()));
  EXPECT_EQ(S_OK, Util::Gantry::MoveFocus(own, FALSE));
  EXPECT_EQ("RowLink", name(w->Focus()));
  EXPECT_EQ(E_INVALIDARG, Util::Gantry::MoveFocus(nullptr, TRUE));

  // Space and Enter on the focused link open it; on the check box they toggle it.
  Listener l;
  auto link = Find<IGantryEventSupporter>(root, "RowLink", IID_IGantryEventSupporter);
  auto cbxEvents = Find<IGantryEventSupporter>(root, "RowCbx", IID_IGantryEventSupporter);
  ASSERT_EQ(S_OK, link->AddEventListener(GantryEvent::kLinkClick, &l));
  ASSERT_EQ(S_OK, cbxEvents->AddEventListener(GantryEvent::kCheckChanged, &l));
  w->InputKey(GantryMsg::kKeyDown, 32, 0);
  w->InputKey(GantryMsg::kKeyDown, 13, 0);
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kLinkClick, GantryEvent::kLinkClick}), l.Ids());
  l.calls.clear();
  w->InputKey(GantryMsg::kKeyDown, 9, GantryMod::kShift);
  ASSERT_EQ("RowCbx", name(w->Focus()));
  auto cbx = Find<IGantryCheckBox>(root, "RowCbx", IID_IGantryCheckBox);
  w->InputKey(GantryMsg::kKeyDown, 32, 0);
  EXPECT_TRUE(cbx->GetCheck());
  w->InputKey(GantryMsg::kKeyDown, 13, 0);
  EXPECT_FALSE(cbx->GetCheck());
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kCheckChanged, GantryEvent::kCheckChanged}), l.Ids());
  link->RemoveAllEventListeners(&l);
  cbxEvents->RemoveAllEventListeners(&l);
}

// A window and the child surfaces drawn in it are one toplevel to the
// keyboard, as one GTK window: Tab goes from the window's own stops into
// each shown child surface's and round again, and a container's focuschain
// puts the children it names first. The focus is drawn while the keyboard
// moved it (a key pressed in any of the windows) and not after a press of
// the pointer.
TEST_F(GantryModel, TabFollowsOneChainThroughAWindowAndItsChildSurfaces) {
  WriteLayout("Chain.xml", R"(<Gantry>
    <Window name="TopWnd" width="300" height="200">
      <Button name="TopBtn" margin="10,80,0,0" width="60" height="24"/>
    </Window>
    <Window name="OverWnd" child="1" width="300" height="200" focuschain="Lower,Upper">
      <Frame name="Upper" height="40" valign="top" halign="stretch">
        <Button name="Close" width="40" height="30" halign="right"/>
      </Frame>
      <Frame name="Lower" height="40" valign="bottom" halign="stretch" layout="horizontal">
        <Button name="Play" width="40" height="30"/>
        <Button name="Next" width="40" height="30"/>
      </Frame>
    </Window></Gantry>)");
  CComPtr<IGantryElement> top = Load("testxtml:Chain.xml|TopWnd");
  CComPtr<IGantryElement> over;
  ASSERT_EQ(S_OK, Util::Gantry::RawCreateGantryElementByXtml(W("testxtml:Chain.xml|OverWnd").c_str(), &over, top,
                                                             nullptr, 0));
  CComPtr<IGantryWindow> topWindow, overWindow;
  top->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&topWindow));
  over->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&overWindow));
  topWindow->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  overWindow->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  WindowElement* t = Win(top);
  WindowElement* o = Win(over);
  auto name = [](Element* e) { return e ? gantry::U8(e->name) : std::string("(none)"); };
  std::vector<std::string> chain;
  for (Element* e : o->FocusChain()) chain.push_back(name(e));
  EXPECT_EQ((std::vector<std::string>{"TopBtn", "Play", "Next", "Close"}), chain);
  EXPECT_FALSE(t->FocusVisible());

  // Tab in the window the keys come to; once the focus is in the child
  // surface, the keys come to that one.
  struct Step {
    WindowElement* keys;
    UINT modifiers;
    const char* top;
    const char* over;
  };
  const Step steps[] = {
      {t, 0, "TopBtn", "(none)"}, {t, 0, "(none)", "Play"},   {o, 0, "(none)", "Next"},
      {o, 0, "(none)", "Close"},  {o, 0, "TopBtn", "(none)"}, {t, GantryMod::kShift, "(none)", "Close"},
  };
  for (const Step& step : steps) {
    step.keys->InputKey(GantryMsg::kKeyDown, 9, step.modifiers);
    EXPECT_EQ(step.top, name(t->Focus()));
    EXPECT_EQ(step.over, name(o->Focus()));
  }
  EXPECT_TRUE(t->FocusVisible());
  EXPECT_TRUE(o->FocusVisible());

  // A press of the pointer in either window: no ring, the focus kept.
  o->InputMouse(GantryMsg::kLButtonDown, 5, 100, 0);
  o->InputMouse(GantryMsg::kLButtonUp, 5, 100, GantryMod::kLeftButton);
  EXPECT_FALSE(t->FocusVisible());
  EXPECT_FALSE(o->FocusVisible());
  EXPECT_EQ("Close", name(o->Focus()));
  o->InputKey(GantryMsg::kKeyDown, 37, 0);
  EXPECT_TRUE(o->FocusVisible());

  // A hidden child surface is out of the chain.
  overWindow->ShowWindow(SW_HIDE, FALSE, nullptr);
  t->InputKey(GantryMsg::kKeyDown, 9, 0);
  EXPECT_EQ("TopBtn", name(t->Focus()));
  t->InputKey(GantryMsg::kKeyDown, 9, 0);
  EXPECT_EQ("TopBtn", name(t->Focus()));
  overWindow->CloseWindow(0, nullptr);
  topWindow->CloseWindow(0, nullptr);
}

// A menu (a frame with menu="1") takes Up, Down, Home and End from the item
// that has the focus, as a GTK menu does: the item before or after (round
// from either end), the first, the last; nothing else in the window sees
// those keys. Space and Enter choose the item; outside a menu the keys go
// to the window as before.
TEST_F(GantryModel, AMenuMovesTheFocusBetweenItsItemsByKeys) {
  WriteLayout("Menu.xml", R"(<Gantry><Window name="MenuWnd" width="300" height="200">
    <Button name="Opener" margin="10,160,0,0" width="60" height="24"/>
    <Frame name="Menu" menu="1" layout="vertical" margin="10,10,0,0" width="80" height="130">
      <Button name="A" height="30"/>
      <Frame height="30"><Button name="B" halign="stretch" valign="stretch"/></Frame>
      <Button name="Off" height="30" enabled="0"/>
      <Button name="C" height="30"/>
    </Frame>
  </Window></Gantry>)");
  CComPtr<IGantryElement> root = Load("testxtml:Menu.xml|MenuWnd");
  WindowElement* w = Win(root);
  MsgLog log;
  CComPtr<IGantryMessageSupporter> supporter;
  root->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&supporter));
  ASSERT_EQ(S_OK, supporter->AddMessageListener(&log));
  auto name = [](Element* e) { return e ? gantry::U8(e->name) : std::string("(none)"); };
  ASSERT_EQ(S_OK, Find<IGantryControl>(root, "A", IID_IGantryControl)->SetFocus());
  const struct {
    UINT key;
    const char* focus;
  } moves[] = {{40, "B"}, {40, "C"}, {40, "A"}, {38, "C"}, {38, "B"}, {36, "A"}, {35, "C"}, {36, "A"}};
  for (const auto& move : moves) {
    w->InputKey(GantryMsg::kKeyDown, move.key, 0);
    EXPECT_EQ(move.focus, name(w->Focus())) << "key " << move.key;
  }
  EXPECT_TRUE(log.keys.empty()) << "the menu's keys reached the window";
  EXPECT_TRUE(w->FocusVisible());

  // Space and Enter choose the focused item.
  Listener l;
  auto c = Find<IGantryEventSupporter>(root, "C", IID_IGantryEventSupporter);
  ASSERT_EQ(S_OK, c->AddEventListener(GantryEvent::kClick, &l));
  w->InputKey(GantryMsg::kKeyDown, 35, 0);
  w->InputKey(GantryMsg::kKeyDown, 32, 0);
  w->InputKey(GantryMsg::kKeyDown, 13, 0);
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kClick, GantryEvent::kClick}), l.Ids());
  c->RemoveAllEventListeners(&l);

  // With a modifier, and outside a menu, the keys are the window's.
  log.keys.clear();
  w->InputKey(GantryMsg::kKeyDown, 40, GantryMod::kShift);
  EXPECT_EQ("C", name(w->Focus()));
  ASSERT_EQ(S_OK, Find<IGantryControl>(root, "Opener", IID_IGantryControl)->SetFocus());
  w->InputKey(GantryMsg::kKeyDown, 40, 0);
  w->InputKey(GantryMsg::kKeyDown, 36, 0);
  EXPECT_EQ("Opener", name(w->Focus()));
  EXPECT_EQ((std::vector<UINT>{40, 40, 36}), log.keys);
  supporter->RemoveMessageListener(&log);
}

// A click gives the keyboard focus to a button, a check box or a link, as
// GTK's take it on a click, in any window (not only in a dialog); Space then
// acts on it, and no key reaches the field that had the focus. A control
// kept out of the Tab chain stays out; a click on plain text moves nothing.
TEST_F(GantryModel, AClickGivesTheFocusToTheControlClicked) {
  WriteLayout("ClickFocus.xml", R"(<Gantry><Window name="ClickWnd" width="300" height="200">
    <Edit name="Field" margin="10,10,0,0" width="100" height="24"/>
    <Button name="Go" text="g" margin="10,50,0,0" width="80" height="24"/>
    <CheckBox name="Tick" text="t" margin="100,50,0,0" width="60" height="24"/>
    <Text name="Link" text="l" link="1" margin="170,50,0,0" width="40" height="24"/>
    <Text name="Plain" text="p" margin="220,50,0,0" width="40" height="24"/>
    <Button name="Out" tabstop="0" margin="10,90,0,0" width="80" height="24"/>
  </Window></Gantry>)");
  CComPtr<IGantryElement> root = Load("testxtml:ClickFocus.xml|ClickWnd");
  WindowElement* w = Win(root);
  ASSERT_FALSE(w->IsInModalLoop());
  auto name = [](Element* e) { return e ? gantry::U8(e->name) : std::string("(none)"); };
  auto click = [&](const char* n) {
    CComPtr<IGantryElement> e;
    root->FindElement(gantry::U16(n).c_str(), &e);
    RECT r{};
    e->GetRect(&r);
    const LONG x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    w->InputMouse(GantryMsg::kLButtonDown, x, y, GantryMod::kLeftButton);
    w->InputMouse(GantryMsg::kLButtonUp, x, y, GantryMod::kLeftButton);
  };
  const struct {
    const char* clicked;
    const char* focus;
  } cases[] = {{"Field", "Field"}, {"Go", "Go"}, {"Field", "Field"}, {"Tick", "Tick"},
               {"Link", "Link"},   {"Plain", "Link"}, {"Out", "Link"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clicked);
    click(c.clicked);
    EXPECT_EQ(c.focus, name(w->Focus()));
  }
  // Space on the clicked button clicks it again; the field gets nothing.
  Listener l;
  auto go = Find<IGantryEventSupporter>(root, "Go", IID_IGantryEventSupporter);
  ASSERT_EQ(S_OK, go->AddEventListener(GantryEvent::kClick, &l));
  click("Field");
  w->InputKey(GantryMsg::kChar, 'a', 0);
  click("Go");
  l.calls.clear();
  w->InputKey(GantryMsg::kKeyDown, 32, 0);
  w->InputKey(GantryMsg::kChar, 32, 0);
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kClick}), l.Ids());
  CComPtr<IGantryElement> field;
  root->FindElement(u"Field", &field);
  BSTR t = nullptr;
  field->GetText(&t);
  EXPECT_EQ(u"a", std::u16string(t ? t : u""));
  SysFreeString(t);
  go->RemoveAllEventListeners(&l);

  // The focused field hidden (its frame left for another tab): typing does
  // not reach it, and Tab goes on from the first control.
  click("Field");
  field->SetHidden(TRUE);
  w->InputKey(GantryMsg::kChar, 'z', 0);
  field->GetText(&t);
  EXPECT_EQ(u"a", std::u16string(t ? t : u""));
  SysFreeString(t);
  w->InputKey(GantryMsg::kKeyDown, 9, 0);
  EXPECT_EQ("Go", name(w->Focus()));
  field->SetHidden(FALSE);

  // A window with no field (a player's controls): its keys are the window's
  // own, and a click leaves the focus where it was.
  WriteLayout("NoField.xml", R"(<Gantry><Window name="NoFieldWnd" width="200" height="60">
    <Button name="Play" text="p" margin="10,10,0,0" width="80" height="24"/>
  </Window></Gantry>)");
  CComPtr<IGantryElement> other = Load("testxtml:NoField.xml|NoFieldWnd");
  WindowElement* ow = Win(other);
  ow->InputMouse(GantryMsg::kLButtonDown, 50, 22, GantryMod::kLeftButton);
  ow->InputMouse(GantryMsg::kLButtonUp, 50, 22, GantryMod::kLeftButton);
  EXPECT_EQ("(none)", name(ow->Focus()));
}

TEST_F(GantryModel, ListenersDuringFireAndDestroy) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  auto ok = Find<IGantryEventSupporter>(root, "OKBtn", IID_IGantryEventSupporter);
  Listener first, second;
  ok->AddEventListener(GantryEvent::kClick, &first);
  ok->AddEventListener(GantryEvent::kClick, &second);
  // The first removes the second while the event is raised: the second is
  // not called.
  first.onEvent = [&](UINT) { ok->RemoveEventListener(GantryEvent::kClick, &second); };
  EXPECT_EQ(S_OK, ok->FireEvent(GantryEvent::kClick, nullptr));
  EXPECT_EQ(1u, first.calls.size());
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(S_FALSE, ok->FireEvent(GantryEvent::kSelectionChanged, nullptr));
  // Named events.
  ok->AddNamedEventListener(u"Ping", &first);
  ok->FireNamedEvent(u"Ping", nullptr);
  EXPECT_EQ(std::vector<std::string>{"Ping"}, first.named);

  // Destroy: listeners told descendants first, then nothing fires.
  struct DestroyLog : IGantryElementDestroyListener {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnElementDestroy(IGantryElement* e) override {
      BSTR n = nullptr;
      e->GetName(&n);
      order.push_back(gantry::U8(gantry::U16(n)));
      SysFreeString(n);
      return S_OK;
    }
    std::vector<std::string> order;
  } log;
  CComPtr<IGantryElement> buttons, okElem;
  root->FindElement(u"Buttons", &buttons);
  root->FindElement(u"OKBtn", &okElem);
  buttons->AddDestroyListener(&log);
  okElem->AddDestroyListener(&log);
  buttons->Destroy();
  EXPECT_EQ((std::vector<std::string>{"OKBtn", "Buttons"}), log.order);
  EXPECT_TRUE(okElem->IsDestroyed());
  EXPECT_FALSE(Util::Gantry::IsValidGantryElement(okElem));
  EXPECT_TRUE(Util::Gantry::IsValidGantryElement(root));
  CComPtr<IGantryElement> gone;
  EXPECT_EQ(S_FALSE, root->FindElement(u"OKBtn", &gone));
  first.calls.clear();
  EXPECT_EQ(S_FALSE, ok->FireEvent(GantryEvent::kClick, nullptr));
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(E_UNEXPECTED, okElem->Create(root, nullptr));
}

TEST_F(GantryModel, MessagesPreAndPost) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  WindowElement* w = Win(root);
  MsgLog log;
  // A frame sees the key messages of the edit inside it, before the edit.
  auto form = Find<IGantryMessageSupporter>(root, "Form", IID_IGantryMessageSupporter);
  ASSERT_EQ(S_OK, form->AddMessageListener(&log));
  CComPtr<IGantryElement> edit;
  root->FindElement(u"NameEdit", &edit);
  Click(w, edit);
  log.pre.clear();
  log.post.clear();
  log.swallow = 13;
  Listener l;
  Find<IGantryEventSupporter>(root, "NameEdit", IID_IGantryEventSupporter)->AddEventListener(GantryEvent::kEditKey, &l);
  w->InputKey(GantryMsg::kKeyDown, 13, 0);
  EXPECT_EQ(std::vector<UINT>{GantryMsg::kKeyDown}, log.pre);
  EXPECT_TRUE(log.post.empty());
  EXPECT_TRUE(l.calls.empty());  // swallowed before the edit saw it
  w->InputKey(GantryMsg::kChar, 'q', 0);
  EXPECT_EQ(std::vector<UINT>{GantryMsg::kChar}, log.post);
  EXPECT_EQ(S_OK, form->RemoveMessageListener(&log));
  EXPECT_EQ(S_FALSE, form->RemoveMessageListener(&log));
}

TEST_F(GantryModel, ComboBoxes) {
  WriteLayout("Combo.xml",
              "<Gantry><Window name=\"W\" width=\"300\" height=\"200\">"
              "<ComboBox name=\"Acc\" editable=\"1\" width=\"200\" height=\"26\"/></Window></Gantry>");
  CComPtr<IGantryElement> root = Load("testxtml:Combo.xml|W");
  WindowElement* w = Win(root);
  auto combo = Find<IGantryComboBox>(root, "Acc", IID_IGantryComboBox);
  for (const char16_t* t : {u"alice", u"bob"}) {
    CComPtr<IGantryListItem> item;
    ASSERT_EQ(S_OK, Util::Gantry::CreateObject(CLSID_GantryListItem, IID_IGantryListItem,
                                               reinterpret_cast<void**>(&item)));
    item->Create(nullptr, nullptr);
    item->SetText(t);
    item->SetSubText(u"nick");
    ASSERT_EQ(S_OK, combo->AddItem(item));
  }
  Listener l;
  CComPtr<IGantryEventSupporter> s;
  combo->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
  for (UINT id : {GantryEvent::kSelectionChanged, GantryEvent::kItemChosen, GantryEvent::kComboTextEdited,
                  GantryEvent::kItemDeleteClicked})
    s->AddEventListener(id, &l);
  auto* ce = static_cast<gantry::ComboElement*>(Element::From(combo));
  // The arrow drops the list; a click on the second row chooses it.
  const RECT r = Rect(combo);
  w->InputMouse(GantryMsg::kLButtonDown, r.right - 5, r.top + 5, 0);
  w->InputMouse(GantryMsg::kLButtonUp, r.right - 5, r.top + 5, GantryMod::kLeftButton);
  EXPECT_TRUE(combo->IsDroppedDown());
  const RECT row = ce->RowRect(1);
  w->InputMouse(GantryMsg::kLButtonDown, row.left + 5, row.top + 5, 0);
  w->InputMouse(GantryMsg::kLButtonUp, row.left + 5, row.top + 5, GantryMod::kLeftButton);
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_EQ(1, combo->GetCurSel());
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kSelectionChanged, GantryEvent::kItemChosen}), l.Ids());
  BSTR t = nullptr;
  combo->GetText(&t);
  EXPECT_EQ(u"bob", std::u16string(t));
  SysFreeString(t);
  // Typing edits the text.
  l.calls.clear();
  w->InputKey(GantryMsg::kChar, 'x', 0);
  EXPECT_EQ(std::vector<UINT>{GantryEvent::kComboTextEdited}, l.Ids());
  EXPECT_EQ(-1, combo->GetCurSel());
  // The delete mark of a row raises its event with the item.
  combo->SetDropDownOption(2, 1);
  combo->ShowDropDown(TRUE);
  l.calls.clear();
  const RECT row0 = ce->RowRect(0);
  w->InputMouse(GantryMsg::kLButtonDown, row0.right - 5, row0.top + 5, 0);
  w->InputMouse(GantryMsg::kLButtonUp, row0.right - 5, row0.top + 5, GantryMod::kLeftButton);
  ASSERT_EQ(std::vector<UINT>{GantryEvent::kItemDeleteClicked}, l.Ids());
  CComPtr<IGantryListItem> deleted;
  ASSERT_TRUE(l.lastItem);
  l.lastItem->QueryInterface(IID_IGantryListItem, reinterpret_cast<void**>(&deleted));
  ASSERT_TRUE(deleted);
  BSTR dt = nullptr;
  deleted->GetText(&dt);
  EXPECT_EQ(u"alice", std::u16string(dt));
  SysFreeString(dt);
  // Without the list option nothing drops down.
  EXPECT_EQ(S_OK, combo->RemoveItem(deleted));
  combo->ShowDropDown(FALSE);
  combo->SetDropDownOption(1, 0);
  EXPECT_EQ(S_FALSE, combo->ShowDropDown(TRUE));
  EXPECT_FALSE(combo->IsDroppedDown());
}

// The rows of a dropped list are not in the tree, yet the pointer rests on
// them and presses them: taking a row (or its combo box) away must leave the
// window pointing at nothing of it, or the next element to leave the tree
// reads a freed row.
TEST_F(GantryModel, RowsTakenAwayLeaveNoPointerToThem) {
  WriteLayout("Rows.xml",
              "<Gantry><Window name=\"W\" width=\"300\" height=\"200\" layout=\"horizontal\">"
              "<ComboBox name=\"Acc\" width=\"200\" height=\"26\"/>"
              "<Button name=\"B\" width=\"60\" height=\"26\"/></Window></Gantry>");
  CComPtr<IGantryElement> root = Load("testxtml:Rows.xml|W");
  WindowElement* w = Win(root);
  auto combo = Find<IGantryComboBox>(root, "Acc", IID_IGantryComboBox);
  auto button = Find<IGantryElement>(root, "B", IID_IGantryElement);
  ASSERT_TRUE(combo && button);
  auto* ce = static_cast<gantry::ComboElement*>(Element::From(combo));
  w->EnsureLayout();
  auto add = [&](const char16_t* text) {
    CComPtr<IGantryListItem> item;
    EXPECT_EQ(S_OK, Util::Gantry::CreateObject(CLSID_GantryListItem, IID_IGantryListItem,
                                               reinterpret_cast<void**>(&item)));
    item->Create(nullptr, nullptr);
    item->SetText(text);
    EXPECT_EQ(S_OK, combo->AddItem(item));
    return item;
  };
  auto middle = [](const RECT& r, LONG* x, LONG* y) {
    *x = (r.left + r.right) / 2;
    *y = (r.top + r.bottom) / 2;
  };
  LONG x = 0, y = 0;

  // Resting on a row and pressing it, then the row is removed.
  CComPtr<IGantryListItem> alice = add(u"alice");
  add(u"bob");
  ASSERT_EQ(S_OK, combo->ShowDropDown(TRUE));
  middle(ce->RowRect(0), &x, &y);
  w->InputMouse(GantryMsg::kMouseMove, x, y, 0);
  w->InputMouse(GantryMsg::kLButtonDown, x, y, 0);
  ASSERT_EQ(Element::From(alice), w->Hover());
  ASSERT_EQ(Element::From(alice), w->Pressed());
  EXPECT_EQ(S_OK, combo->RemoveItem(alice));
  EXPECT_EQ(nullptr, w->Hover());
  EXPECT_EQ(nullptr, w->Pressed());
  w->InputMouse(GantryMsg::kLButtonUp, x, y, GantryMod::kLeftButton);

  // Leaving the button removes the row the pointer is moving onto: the
  // window rests on nothing, and the gone row hears of no entry.
  CComPtr<IGantryListItem> carol = add(u"carol");
  ASSERT_EQ(S_OK, combo->ShowDropDown(TRUE));
  LONG bx = 0, by = 0;
  middle(Rect(button), &bx, &by);
  w->InputMouse(GantryMsg::kMouseMove, bx, by, 0);
  ASSERT_EQ(Element::From(button), w->Hover());
  Listener onButton, onCarol;
  CComPtr<IGantryEventSupporter> bs, cs;
  button->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&bs));
  carol->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&cs));
  ASSERT_TRUE(bs && cs);
  bs->AddEventListener(GantryEvent::kPointerLeave, &onButton);
  cs->AddEventListener(GantryEvent::kPointerEnter, &onCarol);
  onButton.onEvent = [&](UINT) { combo->RemoveItem(carol); };
  middle(ce->RowRect(1), &x, &y);
  ASSERT_EQ(Element::From(carol), w->HitTest(x, y));
  w->InputMouse(GantryMsg::kMouseMove, x, y, 0);
  EXPECT_EQ(std::vector<UINT>{GantryEvent::kPointerLeave}, onButton.Ids());
  EXPECT_TRUE(onCarol.calls.empty());
  EXPECT_EQ(nullptr, w->Hover());
  bs->RemoveEventListener(GantryEvent::kPointerLeave, &onButton);

  // Resting on a row when the combo box itself goes.
  ASSERT_EQ(S_OK, combo->ShowDropDown(TRUE));
  middle(ce->RowRect(0), &x, &y);
  w->InputMouse(GantryMsg::kMouseMove, x, y, 0);
  ASSERT_NE(nullptr, w->Hover());
  ASSERT_EQ(ce, gantry::Element::From(combo));
  EXPECT_EQ(S_OK, combo->Destroy());
  EXPECT_EQ(nullptr, w->Hover());
  EXPECT_EQ(nullptr, w->DroppedCombo());
  EXPECT_EQ(S_OK, button->Destroy());  // another element leaving the tree reads nothing freed
}

// The program ends while a dialog runs, and the code after it asks for
// another: the run ends, and no run starts again until allowed.
TEST_F(GantryModel, TheProgramsEndEndsEveryModalRunAndStartsNone) {
  CComPtr<IGantryElement> dialog = Load("platformxtml:ShowTest.xml|Dialog");
  CComPtr<IGantryWindow> dw;
  dialog->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&dw));
  CComPtr<IGantryElement> other = Load("platformxtml:ShowTest.xml|Dialog");
  struct State {
    IGantryWindow* other;
    int nested = -1;
  } st{nullptr};
  CComPtr<IGantryWindow> ow;
  other->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&ow));
  st.other = ow;
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<State*>(p);
        Util::Gantry::EndModalRuns();
        // A dialog asked for from inside the ended run comes back at once.
        INT_PTR r = 5;
        s->nested = s->other->DoModal(1, &r) == S_FALSE && r == 0 && !s->other->IsWindowVisible();
        return G_SOURCE_REMOVE;
      },
      &st);
  INT_PTR result = 3;
  ASSERT_EQ(S_OK, dw->DoModal(1, &result));
  EXPECT_EQ(0, result);
  EXPECT_FALSE(dw->IsWindowVisible());
  EXPECT_EQ(1, st.nested);
  EXPECT_EQ(S_FALSE, dw->DoModal(1, &result));
  Util::Gantry::EndModalRuns(FALSE);
  g_idle_add(
      [](gpointer p) -> gboolean {
        static_cast<IGantryWindow*>(p)->CloseWindow(9, nullptr);
        return G_SOURCE_REMOVE;
      },
      dw.get());
  ASSERT_EQ(S_OK, dw->DoModal(1, &result));
  EXPECT_EQ(9, result);
}

TEST_F(GantryModel, WindowsModalRunAndClose) {
  CComPtr<IGantryElement> main = Load("platformxtml:ShowTest.xml|ShowWnd");
  CComPtr<IGantryElement> dialog = Load("platformxtml:ShowTest.xml|Dialog");
  CComPtr<IGantryWindow> mw, dw;
  main->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&mw));
  dialog->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&dw));
  mw->Prepare();
  mw->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  EXPECT_TRUE(mw->IsWindowVisible());
  HWND mainHwnd = nullptr;
  mw->GetHWND(&mainHwnd);
  CComPtr<IGantryElement> found;
  EXPECT_EQ(S_OK, Util::Gantry::FindWindowByHWND(mainHwnd, &found));
  EXPECT_EQ(main.get(), found.get());

  // The modal run keeps the thread's main context going: idle callbacks run,
  // and one of them closes the dialog with a code.
  struct State {
    IGantryWindow* dialog;
    WindowElement* owner;
    int ticks = 0;
    bool ownerBlocked = false;
  } st{dw, Win(main)};
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<State*>(p);
        s->ownerBlocked = s->owner->Blocked();
        if (++s->ticks < 3) return G_SOURCE_CONTINUE;
        s->dialog->CloseWindow(7, nullptr);
        return G_SOURCE_REMOVE;
      },
      &st);
  INT_PTR result = 0;
  ASSERT_EQ(S_OK, dw->ShowWindow(SW_SHOWNORMAL, TRUE, mainHwnd));
  EXPECT_EQ(3, st.ticks);
  EXPECT_TRUE(st.ownerBlocked);
  EXPECT_FALSE(Win(main)->Blocked());
  EXPECT_FALSE(dw->IsWindowVisible());
  g_idle_add(
      [](gpointer p) -> gboolean {
        static_cast<IGantryWindow*>(p)->CloseWindow(9, nullptr);
        return G_SOURCE_REMOVE;
      },
      dw.get());
  ASSERT_EQ(S_OK, dw->DoModal(1, &result));
  EXPECT_EQ(9, result);
  // The dialog is centred over its owner.
  RECT d{}, m{};
  dialog->GetRect(&d);
  main->GetRect(&m);
  EXPECT_EQ(m.left + (m.right - m.left) / 2 - 100, d.left);
  EXPECT_EQ(m.top + (m.bottom - m.top) / 2 - 50, d.top);

  // A close request: a listener that sets bCancelClose keeps the window.
  Listener l;
  CComPtr<IGantryEventSupporter> s;
  main->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
  s->AddEventListener(GantryEvent::kCloseRequest, &l);
  s->AddEventListener(GantryEvent::kWindowClosed, &l);
  l.cancelClose = true;
  BOOL cancelled = FALSE;
  mw->RequestClose(&cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(mw->IsWindowVisible());
  l.cancelClose = false;
  // Owned windows close with their owner.
  dw->ShowWindow(SW_SHOW, FALSE, mainHwnd);
  EXPECT_TRUE(dw->IsWindowVisible());
  mw->RequestClose(&cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(mw->IsWindowVisible());
  EXPECT_FALSE(dw->IsWindowVisible());
  EXPECT_EQ((std::vector<UINT>{GantryEvent::kCloseRequest, GantryEvent::kCloseRequest, GantryEvent::kWindowClosed}),
            l.Ids());
  // A modal run that closes while being shown returns at once; a second
  // run inside the first is refused.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* w = static_cast<IGantryWindow*>(p);
        INT_PTR r;
        EXPECT_EQ(E_UNEXPECTED, w->DoModal(1, &r));
        w->CloseWindow(1, nullptr);
        return G_SOURCE_REMOVE;
      },
      dw.get());
  EXPECT_EQ(S_OK, dw->DoModal(1, &result));
  EXPECT_EQ(1, result);
  // Unload closes and destroys.
  mw->ShowWindow(SW_SHOW, FALSE, nullptr);
  main->Unload();
  EXPECT_FALSE(mw->IsWindowVisible());
  EXPECT_TRUE(main->IsDestroyed());
}

// A custom control over the stock inner control.
const IID IID_ITestCustom = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const CLSID CLSID_TestCustom = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};

struct ITestCustom : IGantryControl {
  virtual int Ping() = 0;
};

class TestCustom : public TGantryCustomControl<ITestCustom> {
 public:
  explicit TestCustom(bool withInner = true) {
    if (withInner) CreateInnerControl();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ITestCustom) {
      *ppv = static_cast<ITestCustom*>(this);
      AddRef();
      return S_OK;
    }
    return QueryCustomInterface(riid, ppv);
  }
  int Ping() override { return 42; }
  HRESULT OnMessage(IGantryElement* element, GantryMessage* m, BOOL* handled) override {
    seen.push_back(m->message);
    if (m->message == GantryMsg::kClick) clicked = true;
    return TGantryCustomControl::OnMessage(element, m, handled);
  }
  HRESULT SetAttributes(IOVData* attributes) override {
    if (!attributes) return S_FALSE;
    return TGantryCustomControl::SetAttributes(attributes);
  }
  std::vector<UINT> seen;
  bool clicked = false;
};

TEST_F(GantryModel, CustomElements) {
  Util::Gantry::RegisterClass(CLSID_TestCustom, [](REFIID iid, void** out) -> HRESULT {
    CComPtr<ITestCustom> c;
    c.Attach(new TestCustom());
    return c->QueryInterface(iid, out);
  });
  WriteLayout("Custom.xml",
              "<Gantry><Window name=\"W\" width=\"200\" height=\"100\">"
              "<Custom class=\"{11111111-2222-3333-4444-555555555556}\" name=\"Pwd\" width=\"100\" height=\"30\"/>"
              "</Window></Gantry>");
  CComPtr<IGantryElement> root = Load("testxtml:Custom.xml|W");
  ASSERT_TRUE(root);
  // The lookup answers the custom object, with its own interface.
  auto custom = Find<ITestCustom>(root, "Pwd", IID_ITestCustom);
  ASSERT_TRUE(custom);
  EXPECT_EQ(42, custom->Ping());
  // Events registered on it come from input on its inner element, with the
  // custom object as the source; its message handler sees the messages.
  Listener l;
  CComPtr<IGantryEventSupporter> s;
  custom->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
  s->AddEventListener(GantryEvent::kClick, &l);
  Click(Win(root), custom);
  ASSERT_EQ(1u, l.calls.size());
  EXPECT_EQ("Pwd", l.calls[0].source);
  auto* impl = static_cast<TestCustom*>(custom.get());
  EXPECT_TRUE(impl->clicked);
  // Forwarded element operations; a null bag answers S_FALSE.
  EXPECT_EQ(S_FALSE, custom->SetAttributes(nullptr));
  EXPECT_EQ(S_OK, custom->SetHidden(TRUE));
  EXPECT_FALSE(custom->IsShown());
  EXPECT_TRUE(Util::Gantry::IsValidGantryElement(custom));
  // Without an inner control every operation fails with the assertion.
  CComPtr<ITestCustom> bare;
  bare.Attach(new TestCustom(false));
  asserts_ = 0;
  EXPECT_EQ(E_FAIL, bare->SetText(u"x"));
  EXPECT_EQ(E_FAIL, bare->SetFocus());
  EXPECT_EQ(2, asserts_);
  EXPECT_FALSE(Util::Gantry::IsValidGantryElement(bare));
  // The tree holds the custom object: released here, it is still found;
  // destroyed with its tree, it is no longer valid.
  custom.Release();
  s.Release();
  Util::Gantry::RegisterClass(CLSID_TestCustom, nullptr);
  auto again = Find<ITestCustom>(root, "Pwd", IID_ITestCustom);
  ASSERT_TRUE(again);
  EXPECT_EQ(42, again->Ping());
  root->Destroy();
  EXPECT_FALSE(Util::Gantry::IsValidGantryElement(again));
}

// Whatever shows or hides an element's ancestors reaches the element, the
// way its window's show and hide do: a custom element deep inside a frame,
// an element with message listeners, one hidden itself.
TEST_F(GantryModel, ShownStateReachesDescendants) {
  Util::Gantry::RegisterClass(CLSID_TestCustom, [](REFIID iid, void** out) -> HRESULT {
    CComPtr<ITestCustom> c;
    c.Attach(new TestCustom());
    return c->QueryInterface(iid, out);
  });
  WriteLayout("Nested.xml",
              "<Gantry><Window name=\"W\" width=\"200\" height=\"100\">"
              "<Frame name=\"Outer\" width=\"180\" height=\"80\"><Frame name=\"Inner\" width=\"160\" height=\"60\">"
              "<Custom class=\"{11111111-2222-3333-4444-555555555556}\" name=\"Pwd\" width=\"100\" height=\"30\"/>"
              "<Frame name=\"Watched\" width=\"20\" height=\"20\"/>"
              "<Frame name=\"Closed\" hidden=\"1\" width=\"20\" height=\"20\"/>"
              "</Frame></Frame></Window></Gantry>");
  CComPtr<IGantryElement> root = Load("testxtml:Nested.xml|W");
  ASSERT_TRUE(root);
  auto custom = Find<ITestCustom>(root, "Pwd", IID_ITestCustom);
  ASSERT_TRUE(custom);
  auto* impl = static_cast<TestCustom*>(custom.get());
  struct ShownLog : IGantryMessageListener {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnPreMessage(IGantryElement*, GantryMessage*, BOOL*) override { return S_OK; }
    HRESULT OnMessage(IGantryElement* e, GantryMessage* m, BOOL*) override {
      if (m->message != GantryMsg::kAncestorShown) return S_OK;
      BSTR n = nullptr;
      e->GetName(&n);
      seen.push_back(gantry::U8(gantry::U16(n)) + "=" + std::to_string(m->value));
      SysFreeString(n);
      return S_OK;
    }
    std::vector<std::string> seen;
  } log;
  for (const char* name : {"Watched", "Closed"})
    Find<IGantryMessageSupporter>(root, name, IID_IGantryMessageSupporter)->AddMessageListener(&log);
  auto shownMessages = [&] { return std::count(impl->seen.begin(), impl->seen.end(), GantryMsg::kAncestorShown); };
  CComPtr<IGantryWindow> window;
  root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  window->ShowWindow(SW_SHOW, FALSE, nullptr);
  EXPECT_EQ(1, shownMessages());
  EXPECT_EQ((std::vector<std::string>{"Watched=1", "Closed=0"}), log.seen);
  EXPECT_TRUE(custom->IsShown());

  struct Row {
    const char* element;
    BOOL hide;
    bool customShown;
    std::vector<std::string> listeners;
  };
  const Row rows[] = {
      {"Outer", TRUE, false, {"Watched=0", "Closed=0"}},
      {"Outer", FALSE, true, {"Watched=1", "Closed=0"}},
      {"Inner", TRUE, false, {"Watched=0", "Closed=0"}},
      {"Inner", FALSE, true, {"Watched=1", "Closed=0"}},
      {"Inner", FALSE, true, {}},  // no change: nothing told
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.element) + (r.hide ? " hidden" : " shown"));
    impl->seen.clear();
    log.seen.clear();
    CComPtr<IGantryElement> e;
    root->FindElement(W(r.element).c_str(), &e);
    ASSERT_TRUE(e);
    e->SetHidden(r.hide);
    EXPECT_EQ(r.listeners.empty() ? 0 : 1, shownMessages());
    EXPECT_EQ(r.customShown, custom->IsShown() != FALSE);
    EXPECT_EQ(r.listeners, log.seen);
  }
  // The element's own flag is its own message, not an ancestor's.
  impl->seen.clear();
  custom->SetHidden(TRUE);
  EXPECT_EQ(std::vector<UINT>{GantryMsg::kShownChanged}, impl->seen);
  Util::Gantry::RegisterClass(CLSID_TestCustom, nullptr);
  root->Destroy();
}

TEST_F(GantryModel, CustomObjectFactory) {
  static int asked = 0;
  Util::Gantry::SetCustomObjectFactory([](REFCLSID, REFIID, void** out) -> BOOL {
    ++asked;
    *out = nullptr;
    return FALSE;
  });
  const CLSID unknown = {0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  void* out = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Util::Gantry::CreateObject(unknown, IID_IUnknown, &out));
  EXPECT_EQ(1, asked);
  // The framework's own classes never reach the factory.
  CComPtr<IGantryFont> font;
  EXPECT_EQ(S_OK, Util::Gantry::CreateObject(CLSID_GantryFont, IID_IGantryFont, reinterpret_cast<void**>(&font)));
  CComPtr<IGantryControl> control;
  EXPECT_EQ(S_OK, Util::Gantry::CreateObject(IID_IGantryControl, IID_IGantryControl, reinterpret_cast<void**>(&control)));
  CComPtr<IGantryTip> tip;
  EXPECT_EQ(S_OK, Util::Gantry::CreateObject(CLSID_GantryTip, IID_IGantryTip, reinterpret_cast<void**>(&tip)));
  EXPECT_EQ(1, asked);
  Util::Gantry::SetCustomObjectFactory(nullptr);
}

TEST_F(GantryModel, TipFollowsItsTarget) {
  CComPtr<IGantryElement> main = Load("platformxtml:ShowTest.xml|ShowWnd");
  RECT place{100, 100, 520, 420};
  main->SetRect(&place);
  CComPtr<IGantryElement> edit;
  main->FindElement(u"NameEdit", &edit);
  CComPtr<IGantryElement> tip;
  ASSERT_EQ(S_OK, Util::Gantry::CreateObject(CLSID_GantryTip, IID_IGantryElement, reinterpret_cast<void**>(&tip)));
  ASSERT_EQ(S_OK, tip->Create(edit, nullptr));
  CComPtr<IGantryTip> t;
  tip->QueryInterface(IID_IGantryTip, reinterpret_cast<void**>(&t));
  t->SetAnchor(u"TOPLEFT");
  const RECT er = Rect(edit);
  t->SetPosition(er.left + 36, er.bottom - 12);
  tip->SetText(u"帐号输入为空");
  RECT tr{};
  tip->GetRect(&tr);
  EXPECT_EQ(100 + er.left + 36, tr.left);
  EXPECT_EQ(100 + er.bottom - 12, tr.top);
  // The tip is not a child of the target.
  EXPECT_EQ(0u, edit->GetChildCount());
}

TEST_F(GantryModel, Dpi) {
  EXPECT_EQ(96u, Util::Gantry::DPI::GetDPIX());
  EXPECT_EQ(16, Util::Gantry::DPI::ScaleX(16));
  Util::Gantry::DPI::SetDPI(144);
  EXPECT_EQ(24, Util::Gantry::DPI::ScaleX(16));
  EXPECT_EQ(16, Util::Gantry::DPI::UnscaleLONG(24));
  EXPECT_FALSE(Util::Gantry::DPI::IsScaleIgnore());
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|ShowWnd");
  CComPtr<IGantryElement> banner;
  root->FindElement(u"Banner", &banner);
  RECT design = Rect(banner);
  {
    CDPIScaleIgnoreHelper ignore;
    EXPECT_TRUE(Util::Gantry::DPI::IsScaleIgnore());
    RECT screen = Rect(banner);
    EXPECT_EQ(design.right * 3 / 2, screen.right);
    {
      CDPIScaleIgnoreResetHelper reset;
      EXPECT_FALSE(Util::Gantry::DPI::IsScaleIgnore());
      EXPECT_EQ(design.right, Rect(banner).right);
    }
    EXPECT_TRUE(Util::Gantry::DPI::IsScaleIgnore());
    GantryMessage m{GantryMsg::kMouseMove, 0, 30, 60, 0, 0, nullptr};
    Util::Gantry::DPI::HandleMessageScale(&m);
    EXPECT_EQ(20, m.x);
    EXPECT_EQ(40, m.y);
  }
  EXPECT_FALSE(Util::Gantry::DPI::IsScaleIgnore());
  Util::Gantry::DPI::SetDPI(96);
}

TEST_F(GantryModel, MetadataAndAttributes) {
  CComPtr<IOVData> bag;
  Util::Data::CreateOVData(&bag);
  bag->SetString("limitLength", u"12");
  bag->SetUInt("count", 7);
  bag->SetString("word", u"abc");
  LONG v = 0;
  EXPECT_EQ(S_OK, Util::Metadata::Get(bag, "limitLength", &v));
  EXPECT_EQ(12, v);
  EXPECT_EQ(S_OK, Util::Metadata::Get(bag, "count", &v));
  EXPECT_EQ(7, v);
  EXPECT_EQ(OV_E_TYPEMISMATCH, Util::Metadata::Get(bag, "word", &v));
  EXPECT_EQ(OV_E_NOTFOUND, Util::Metadata::Get(bag, "absent", &v));
  COVStringW s;
  EXPECT_EQ(S_OK, Util::Metadata::Get(bag, "count", &s));
  EXPECT_EQ(u"7", s.str());
  // A font from its description.
  CComPtr<IOVData> desc;
  Util::Data::CreateOVData(&desc);
  desc->SetString("class", u"Font");
  desc->SetString("face", u"Tahoma");
  desc->SetFloat("size", 8.0f);
  desc->SetInt("weight", 400);
  CComPtr<IGantryFont> font;
  ASSERT_EQ(S_OK, Util::Metadata::TransMd2GantryElement(desc, IID_IGantryFont, reinterpret_cast<void**>(&font)));
  EXPECT_FLOAT_EQ(8.0f, font->GetSize());
  BSTR face = nullptr;
  font->GetFace(&face);
  EXPECT_EQ(u"Tahoma", std::u16string(face));
  SysFreeString(face);
  // SetAttributes: texts, numbers, nested properties, a font bag.
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|Fragment");
  CComPtr<IOVData> attrs, props;
  Util::Data::CreateOVData(&attrs);
  Util::Data::CreateOVData(&props);
  attrs->SetString("text", u"hello");
  attrs->SetInt("width", 77);
  props->SetString("state", u"GreyButton");
  attrs->SetKeyValue("properties", props);
  attrs->SetKeyValue("font", desc);
  EXPECT_EQ(S_OK, root->SetAttributes(attrs));
  EXPECT_EQ(S_FALSE, root->SetAttributes(nullptr));
  BSTR t = nullptr;
  root->GetAttribute(u"width", &t);
  EXPECT_EQ(u"77", std::u16string(t));
  SysFreeString(t);
  root->GetState(&t);
  EXPECT_EQ(u"GreyButton", std::u16string(t));
  SysFreeString(t);
  CComPtr<IGantryFont> got;
  root->GetFont(&got);
  ASSERT_TRUE(got);
  BSTR gotFace = nullptr;
  got->GetFace(&gotFace);
  EXPECT_EQ(u"Tahoma", std::u16string(gotFace));
  SysFreeString(gotFace);
}

TEST_F(GantryModel, WebControlRouting) {
  CComPtr<IGantryWebControl> web;
  ASSERT_EQ(S_OK, Util::Gantry::CreateObject(IID_IGantryWebControl, IID_IGantryWebControl,
                                             reinterpret_cast<void**>(&web)));
  struct Host {
    HRESULT Invoke(LPCWSTR name, DISPPARAMS* params, VARIANT* result) {
      names.push_back(gantry::U8(gantry::U16(name)));
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(params && params->cArgs ? params->rgvarg[0].bstrVal : u"none");
      return S_OK;
    }
    std::vector<std::string> names;
  } host;
  CWebJSHostSinkPtr<Host> sink;
  sink.Create(&host, &Host::Invoke);
  web->SetJSHost(sink);
  const LPCWSTR names[] = {u"GetCkey", u"OpenURL"};
  web->RegisterJSFunctions(names, 2, 1);
  VARIANT arg, result;
  VariantInit(&result);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(u"https://example.invalid/");
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(S_OK, web->InvokeHostFunction(u"OpenURL", &params, &result));
  EXPECT_EQ(u"https://example.invalid/", std::u16string(result.bstrVal));
  VariantClear(&result);
  // A name that was not registered never reaches the host.
  EXPECT_EQ(E_FAIL, web->InvokeHostFunction(u"Secret", &params, &result));
  EXPECT_EQ(std::vector<std::string>{"OpenURL"}, host.names);
  // After the handler is detached the sink answers E_FAIL itself.
  sink->DetachHandler();
  EXPECT_EQ(E_FAIL, web->InvokeHostFunction(u"GetCkey", &params, &result));
  EXPECT_EQ(1u, host.names.size());
  VariantClear(&arg);
  web->Navigate(u"https://example.invalid/pc-login-new.html");
  BSTR loc = nullptr;
  web->GetLocation(&loc);
  EXPECT_EQ(u"https://example.invalid/pc-login-new.html", std::u16string(loc));
  SysFreeString(loc);
}

TEST_F(GantryModel, NativeHostWithoutDisplay) {
  CComPtr<IGantryElement> root = Load("platformxtml:ShowTest.xml|VideoWnd");
  auto host = Find<IGantryNativeHost>(root, "VideoArea", IID_IGantryNativeHost);
  ASSERT_TRUE(host);
  HWND hwnd = reinterpret_cast<HWND>(1);
  EXPECT_EQ(S_FALSE, host->GetNativeWindow(&hwnd));
  EXPECT_EQ(nullptr, hwnd);
  // Host and container windows fall back to the window's own handle.
  HWND h1 = nullptr, h2 = nullptr;
  EXPECT_EQ(S_OK, host->GetHostWindow(&h1));
  EXPECT_EQ(S_OK, host->GetContainerWindow(&h2));
  EXPECT_EQ(h1, h2);
  EXPECT_NE(nullptr, h1);
}

}  // namespace
