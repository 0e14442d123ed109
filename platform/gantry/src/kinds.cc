/*
 * Gives the stock elements their behaviour and holds the text editing that edit boxes and editable
 * combo boxes share. Attributes reach a kind as name and text in ApplyKindAttr, which returns
 * whether the name was its own; input comes to HandleMessage, which passes what it does not finish
 * to TElementImpl. User input changes the model first and raises the event afterwards, usually
 * with a reference held, since a listener may let go of the element. Setters such as SetCheck,
 * SetCurSel and SetPos raise no event of their own. CreateStockElement at the end picks the class
 * for a kind.
 */
#include "kinds.h"

#include <algorithm>
#include <cmath>

#include "window.h"

// The kinds' interface ids.
const IID IID_IGantryElement = {0xA1767715, 0xE4D9, 0x464D, {0xB6, 0x2A, 0x57, 0x14, 0x2C, 0x58, 0xB9, 0xEE}};
const IID IID_IGantryFrame = {0xA5DFF81A, 0xB003, 0x4967, {0xA2, 0x86, 0x87, 0xEB, 0x38, 0x04, 0x1C, 0x7C}};
const IID IID_IGantryControl = {0x0BFBD0C8, 0x507B, 0x46DC, {0xBC, 0x8C, 0xD6, 0x8A, 0xF3, 0xBA, 0xF2, 0x98}};
const IID IID_IGantryButton = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x01}};
const IID IID_IGantryCheckBox = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x02}};
const IID IID_IGantryText = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x03}};
const IID IID_IGantryPicture = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x04}};
const IID IID_IGantryEdit = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x05}};
const IID IID_IGantryComboBox = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x06}};
const IID IID_IGantrySlider = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x07}};
const IID IID_IGantryStackPanel = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x08}};
const IID IID_IGantryNativeHost = {0x3F1A0C01, 0x7B2E, 0x4C5D, {0x9E, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x09}};
const IID IID_IGantryWebControl = {0x9A4E3C2B, 0x7D1F, 0x4E6A, {0x8B, 0x5C, 0x0D, 0x2E, 0x4F, 0x6A, 0x8C, 0x12}};
const IID IID_IWebJSHost = {0x9A4E3C2B, 0x7D1F, 0x4E6A, {0x8B, 0x5C, 0x0D, 0x2E, 0x4F, 0x6A, 0x8C, 0x11}};
// {52597663-A284-47DD-A07F-FA8153B88930}
const IID IID_IGantryListItem = {0x52597663, 0xA284, 0x47DD, {0xA0, 0x7F, 0xFA, 0x81, 0x53, 0xB8, 0x89, 0x30}};
// A list item is created by the same id that names its interface.
const CLSID CLSID_GantryListItem = IID_IGantryListItem;

namespace gantry {

// --- check box ---

CheckBoxElement::CheckBoxElement() : TElementImpl(Kind::CheckBox, IID_IGantryCheckBox) {}

// Raises no kCheckChanged; only the click in HandleMessage does.
HRESULT CheckBoxElement::SetCheck(BOOL checked) {
  SetAttr("checked", checked ? "1" : "0");
  return S_OK;
}

bool CheckBoxElement::ApplyKindAttr(const std::string& n, const std::string& v) {
  if (n != "checked") return false;
  m_checked = ParseBool(v);
  return true;
}

void CheckBoxElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  if (m.message == GantryMsg::kKeyDown && (m.keyCode == 32 || m.keyCode == 13) && EffectiveEnabled()) {
    // Space or Enter on the focused check box toggles it as a click does.
    ClickByKey(this);
    *handled = TRUE;
    return;
  }
  if (m.message == GantryMsg::kClick) {
    // The base class still runs after the event, so the element has to outlive whatever the
    // listener does.
    CComPtr<IGantryElement> keep(Face());
    SetCheck(!m_checked);
    FireInt(GantryEvent::kCheckChanged, "bChecked", m_checked ? 1 : 0);
  }
  TElementImpl::HandleMessage(m, handled);
}

void CheckBoxElement::DumpKind(std::string* json) { *json += m_checked ? "\"checked\":true," : "\"checked\":false,"; }

// --- picture ---

PictureElement::PictureElement() : TElementImpl(Kind::Picture, IID_IGantryPicture) {}

// An image object takes the place of an image path, so the attribute is erased and GetAttribute no
// longer names a picture that is not shown. Passing null leaves the attribute alone. Resetting
// drawn drops what was made from the previous image.
HRESULT PictureElement::SetImageObject(IGantryImage* img) {
  image = img;
  drawn.reset();
  if (img) attrs.erase("image");
  Changed(false);
  return S_OK;
}

void PictureElement::DumpKind(std::string* json) { *json += "\"decodes\":" + std::to_string(decodes) + ","; }

HRESULT PictureElement::GetImageObject(IGantryImage** out) {
  if (!out) return E_POINTER;
  *out = image;
  if (image) image->AddRef();
  return image ? S_OK : S_FALSE;
}

// --- button ---

ButtonElement::ButtonElement() : TElementImpl(Kind::Button, IID_IGantryButton) {}

// Buttons take the focus only while their window runs modally. In other windows a button does not
// count as focusable.
bool ButtonElement::Focusable() const {
  WindowElement* w = const_cast<ButtonElement*>(this)->Window();
  return w && w->IsInModalLoop();
}

void ButtonElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  if (m.message == GantryMsg::kKeyDown && (m.keyCode == 32 || m.keyCode == 13) && EffectiveEnabled()) {
    ClickByKey(this);
    *handled = TRUE;
    return;
  }
  TElementImpl::HandleMessage(m, handled);
}

// --- editing ---

namespace {

// The second half of a surrogate pair. An index that points at one lies inside a character, and
// caret positions must avoid that.
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Word classes for moving and selecting by words: spaces, punctuation,
// everything else (letters, digits, ideographs).
int CharClass(char16_t c) {
  // Besides blank and tab these are the ideographic and the no-break space.
  if (c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0) return 0;
  // The underscore counts as part of a word, as in identifiers. Surrogate halves match none of
  // these ranges and fall into class 2 together, so moving by words does not split a pair.
  if ((c < 0x80 && !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_')) ||
      (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
      (c >= 0x2010 && c <= 0x2027))
    return 1;
  return 2;
}

}  // namespace

// Draws one dot for each UTF-16 unit, so an index into the drawn line is also an index into the
// text.
std::u16string TextField::Shown() const {
  if (FieldMasked()) return std::u16string(Text().size(), u'\u25CF');
  return Text();
}

bool TextField::Editable() {
  Element* e = FieldElement();
  return !FieldReadOnly() && !e->destroyed && e->EffectiveEnabled();
}

RECT TextField::FieldTextRect() const {
  const Element* e = const_cast<TextField*>(this)->FieldElement();
  return {e->rect.left + e->insets.left + kTextPad, e->rect.top + e->insets.top,
          e->rect.right - e->insets.right - kTextPad, e->rect.bottom - e->insets.bottom};
}

bool TextField::FieldFocused() {
  Element* e = FieldElement();
  WindowElement* w = e->Window();
  return w && w->Focus() == e && e->EffectiveEnabled();
}

// Builds the line as it appears, with the composing text put in at the caret; the text itself is
// not changed. With "abcd", the caret at 2, the preedit "xy" and its cursor at 1, the line is
// "abxycd", the preedit starts at 2 and the caret stands at 3.
std::u16string TextField::Drawn(size_t* preeditAt, size_t* caret) {
  std::u16string line = Shown();
  // The text may have been replaced by a shorter one since the caret was set.
  const size_t at = std::min(m_caret, line.size());
  std::u16string pre = FieldFocused() ? m_preedit : std::u16string();
  if (FieldMasked()) pre.assign(pre.size(), u'\u25CF');
  line.insert(at, pre);
  if (preeditAt) *preeditAt = at;
  if (caret) *caret = at + (pre.empty() ? 0 : std::min(m_preeditCursor, pre.size()));
  return line;
}

// Moves the scroll offset just far enough to keep the caret in view. With room for 100 and a line
// ending at 250, a caret at 249 gives 150; moving it back to 120 then gives 120. Without the focus
// the line goes back to its start.
double TextField::AdjustScroll() {
  Renderer* r = GetRenderer();
  if (!r || !FieldFocused()) return m_scroll = 0;
  size_t caret = 0;
  const std::u16string line = Drawn(nullptr, &caret);
  const RECT t = FieldTextRect();
  const double room = std::max<LONG>(t.right - t.left, 1);
  Element* e = FieldElement();
  // The caret is a line 1 wide after the last character: that is the end.
  const double end = r->TextWidth(e, line) + 1;
  const double x = r->TextWidth(e, line.substr(0, caret));
  // Caps the old offset at the end of the line, so that deleting text pulls the line back and
  // leaves no gap at the right.
  double s = std::min(m_scroll, std::max(0.0, end - room));
  if (x < s) s = x;
  else if (x + 1 > s + room) s = x + 1 - room;
  return m_scroll = std::max(0.0, s);
}

// The caret's place in window coordinates. It goes through AdjustScroll, so the offset is brought
// up to date for the current caret first.
double TextField::CaretWindowX() {
  size_t caret = 0;
  const std::u16string line = Drawn(nullptr, &caret);
  Renderer* r = GetRenderer();
  const double x = r ? r->TextWidth(FieldElement(), line.substr(0, caret)) : 0;
  return FieldTextRect().left + x - AdjustScroll();
}

void TextField::DumpField(std::string* json) {
  // The drawn place of the line and of the caret: the text starts at
  // textRect's left minus scroll.
  const double scroll = AdjustScroll();
  const RECT t = FieldTextRect();
  *json += "\"caret\":" + std::to_string(m_caret) + ",\"selected\":[" + std::to_string(SelStart()) + "," +
           std::to_string(SelEnd()) + "],\"preedit\":" + JsonString(U8(m_preedit)) + ",\"scroll\":" +
           std::to_string(std::lround(scroll)) + ",\"caretX\":" + std::to_string(std::lround(CaretWindowX())) +
           ",\"textRect\":[" + std::to_string(t.left) + "," + std::to_string(t.top) + "," + std::to_string(t.right) +
           "," + std::to_string(t.bottom) + "],";
}

// For text that was replaced from outside: the old caret, anchor and composing text refer to a
// line that is gone.
void TextField::ResetToEnd() {
  m_caret = m_anchor = Text().size();
  m_dragging = false;
  m_preedit.clear();
  m_preeditCursor = 0;
}

// The anchor is the end that stays put, the caret the end that moves; when they are equal there is
// no selection. Both are cut to the text's length and moved out of surrogate pairs: in "a", a
// pair, "b", index 2 becomes 1. An unchanged selection causes no redraw.
void TextField::Select(size_t caret, size_t anchor) {
  const size_t n = Text().size();
  caret = std::min(caret, n);
  anchor = std::min(anchor, n);
  // Never inside a surrogate pair.
  if (caret > 0 && caret < n && IsLow(Text()[caret])) caret--;
  if (anchor > 0 && anchor < n && IsLow(Text()[anchor])) anchor--;
  if (caret == m_caret && anchor == m_anchor) return;
  m_caret = caret;
  m_anchor = anchor;
  FieldElement()->Changed(false);
}

// Offers the selection as the primary selection, the one a middle click pastes. Masked text is not
// offered.
void TextField::OfferPrimary() {
  if (!HasSelection() || FieldMasked()) return;
  if (Renderer* r = GetRenderer()) r->SetClipboardText(true, U8(Text().substr(SelStart(), SelEnd() - SelStart())));
}

// The single way for edits to store new text. It writes text and the attribute directly, because
// SetAttr would reach ApplyKindAttr and throw the caret to the end. The notice comes last, when
// text and caret agree, and the reference covers a listener that drops the element.
void TextField::Commit(std::u16string text, size_t caret) {
  Element* e = FieldElement();
  CComPtr<IGantryElement> keep(e->Face());
  // Has to be compared before the text is moved away on the next line.
  const bool changed = text != e->text;
  e->text = std::move(text);
  e->attrs["text"] = U8(e->text);
  m_caret = m_anchor = std::min(caret, e->text.size());
  e->Changed(false);
  if (changed) FieldTextChanged();
}

void TextField::DeleteSelection() {
  if (!HasSelection()) return;
  std::u16string t = Text();
  // Read before Commit, which collapses the selection.
  const size_t a = SelStart(), b = SelEnd();
  t.erase(a, b - a);
  Commit(std::move(t), a);
}

// Puts typed or pasted text in place of the selection. The steps run on a copy, and Commit stores
// the result in one go, so listeners see a single change.
void TextField::InsertText(const std::u16string& add) {
  if (!Editable()) return;
  std::u16string t = Text();
  const size_t a = std::min(SelStart(), t.size()), b = std::min(SelEnd(), t.size());
  t.erase(a, b - a);
  // Line breaks of pasted text become spaces; other control characters go.
  std::u16string in;
  for (char16_t c : add) {
    if (c == u'\n' || c == u'\r' || c == u'\t') in.push_back(u' ');
    else if (c >= 0x20 && c != 0x7F) in.push_back(c);
  }
  const LONG limit = FieldLimit();
  if (limit > 0) {
    // Room is counted after the selection is gone, in UTF-16 units. With a limit of 10 and 9
    // characters of which 2 are selected, 7 remain and 3 more fit, so a paste of 5 is cut to 3. A
    // limit of 0 means none.
    const size_t room = t.size() >= static_cast<size_t>(limit) ? 0 : static_cast<size_t>(limit) - t.size();
    if (in.size() > room) {
      size_t n = room;
      // in[n] exists, as in is longer than room. If it is a second half, its first half is dropped
      // too.
      if (n > 0 && IsLow(in[n])) n--;  // not half a pair
      in.resize(n);
    }
  }
  // With a selection the edit goes on even when nothing is left to insert, because the selection
  // still has to go.
  if (in.empty() && a == b) return;
  t.insert(a, in);
  Commit(std::move(t), a + in.size());
}

// Stores the composing text apart from the real text. Only Drawn joins the two, so the length
// limit and the text events do not see it.
void TextField::SetPreedit(const std::u16string& preedit, size_t cursor) {
  if (preedit == m_preedit && cursor == m_preeditCursor) return;
  // Composing replaces the selection, as typing does.
  if (!preedit.empty() && HasSelection() && Editable()) DeleteSelection();
  m_preedit = preedit;
  m_preeditCursor = std::min(cursor, preedit.size());
  FieldElement()->Changed(false);
}

size_t TextField::IndexAt(LONG x) {
  Element* e = FieldElement();
  Renderer* r = GetRenderer();
  // Without a renderer there is nothing to measure with, so any place counts as the end.
  if (!r) return Text().size();
  // Where the line is drawn: a place beyond the room's edge is a character
  // scrolled out of it (a drag there selects on, and the line follows).
  const LONG at = x - FieldTextRect().left + std::lround(m_scroll);
  return std::min(r->TextIndexAt(e, Shown(), at), Text().size());
}

// Skips blanks to the left and then one run of the same class. In "foo, bar" it goes from 8 to 5,
// then to 3 in front of the comma, then to 0.
size_t TextField::WordLeft(size_t i) const {
  const std::u16string& t = Text();
  while (i > 0 && CharClass(t[i - 1]) == 0) i--;
  if (i == 0) return 0;
  const int c = CharClass(t[i - 1]);
  while (i > 0 && CharClass(t[i - 1]) == c) i--;
  return i;
}

// The mirror of WordLeft: it stops at the end of a run, not at the start of the next. In "foo,
// bar" it goes from 0 to 3, then to 4, then to 8.
size_t TextField::WordRight(size_t i) const {
  const std::u16string& t = Text();
  while (i < t.size() && CharClass(t[i]) == 0) i++;
  if (i >= t.size()) return t.size();
  const int c = CharClass(t[i]);
  while (i < t.size() && CharClass(t[i]) == c) i++;
  return i;
}

void TextField::Paste(bool primary) {
  Renderer* r = GetRenderer();
  if (!r || !Editable()) return;
  Element* e = FieldElement();
  CComPtr<IGantryElement> keep(e->Face());
  // The text comes through a callback, perhaps after this function has returned. The captured
  // reference keeps e and this valid until then, but the element may have been destroyed
  // meanwhile; InsertText checks again whether editing is allowed.
  r->RequestClipboardText(primary, [keep, e, this](const std::string* text) {
    if (!text || e->destroyed) return;
    InsertText(U16(*text));
  });
}

// Sets the caret under the pointer first, so the text lands there and an existing selection is
// dropped instead of replaced.
void TextField::PastePrimaryAt(LONG x) {
  if (!Editable()) return;
  const size_t i = IndexAt(x);
  m_dragging = false;
  Select(i, i);
  Paste(true);
}

// Handles input for whichever element owns the field. True means the message is used up; false
// leaves it to the owner, which then goes on with its own handling.
bool TextField::HandleFieldMessage(const GantryMessage& m) {
  Element* e = FieldElement();
  if (e->destroyed) return false;
  CComPtr<IGantryElement> keep(e->Face());
  // A reference to the live text, which changes under it as soon as Commit runs. Whatever is
  // needed from the old text has to be taken before that.
  const std::u16string& t = Text();
  if (m_caret > t.size() || m_anchor > t.size()) m_caret = m_anchor = t.size();
  const bool shift = (m.modifiers & GantryMod::kShift) != 0;
  const bool ctrl = (m.modifiers & GantryMod::kControl) != 0;
  switch (m.message) {
    case GantryMsg::kChar:
      // Control characters are not typed; keys such as Backspace arrive as kKeyDown.
      if (m.keyCode < 0x20 || m.keyCode == 0x7F || !Editable()) return false;
      {
        std::u16string add;
        if (m.keyCode >= 0x10000) {
          // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 leaves 0xF600, which
          // gives 0xD83D and 0xDE00.
          const UINT c = m.keyCode - 0x10000;
          add.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
          add.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
          add.push_back(static_cast<char16_t>(m.keyCode));
        }
        InsertText(add);
      }
      return true;
    case GantryMsg::kLButtonDown: {
      if (!e->EffectiveEnabled()) return false;
      const size_t i = IndexAt(m.x);
      // A click with Shift keeps the anchor and so stretches the selection to the pointer.
      Select(i, shift ? m_anchor : i);
      m_dragging = true;
      return true;
    }
    case GantryMsg::kDrag:
      if (!m_dragging) return false;
      Select(IndexAt(m.x), m_anchor);
      return true;
    case GantryMsg::kLButtonUp:
      if (!m_dragging) return false;
      m_dragging = false;
      // Offered once at the end of the drag, not on each move.
      OfferPrimary();
      return true;
    case GantryMsg::kLButtonDblClk: {
      if (!e->EffectiveEnabled()) return false;
      m_dragging = false;
      // Masked text is selected as a whole, so the borders of its words do not show.
      if (FieldMasked() || t.empty()) {
        Select(t.size(), 0);
      } else {
        size_t i = IndexAt(m.x);
        // A double click past the end takes the last character. From there the run of its class is
        // selected: on the "a" of "foo, bar" that is 5 to 8.
        if (i >= t.size()) i = t.size() - 1;
        const int c = CharClass(t[i]);
        size_t a = i, b = i;
        while (a > 0 && CharClass(t[a - 1]) == c) a--;
        while (b < t.size() && CharClass(t[b]) == c) b++;
        Select(b, a);
      }
      OfferPrimary();
      return true;
    }
    case GantryMsg::kFocusChanged:
      // Losing the focus ends a drag and drops the composing text. False is returned all the same,
      // so the owner also learns of the change.
      if (!m.value) {
        m_dragging = false;
        if (!m_preedit.empty()) SetPreedit(std::u16string(), 0);
      }
      return false;
    case GantryMsg::kKeyDown:
      break;
    default:
      return false;
  }
  // Keys.
  auto step = [&](size_t i, bool right) -> size_t {
    // The next stop from i: a word with Ctrl, otherwise one character, which is two units for a
    // surrogate pair. At either end of the text it returns i itself.
    if (ctrl) return right ? WordRight(i) : WordLeft(i);
    if (right) return i < t.size() ? i + (i + 1 < t.size() && IsLow(t[i + 1]) ? 2 : 1) : i;
    return i > 0 ? i - (i >= 2 && IsLow(t[i - 1]) ? 2 : 1) : 0;
  };
  auto move = [&](size_t to) {
    // With Shift the anchor stays and the selection grows; without it both ends move together.
    Select(to, shift ? m_anchor : to);
    if (shift) OfferPrimary();
  };
  switch (m.keyCode) {
    case 'A':
      if (!ctrl) return false;
      Select(t.size(), 0);
      OfferPrimary();
      return true;
    case 'C':
    case 45:  // insert: Ctrl copies, Shift pastes
      // Tested before the Ctrl check below, which would turn Shift+Insert away.
      if (m.keyCode == 45 && shift && !ctrl) {
        Paste(false);
        return true;
      }
      if (!ctrl) return false;
      // Without a selection the clipboard keeps its content, but the key still counts as handled.
      if (HasSelection() && !FieldMasked())
        if (Renderer* r = GetRenderer()) r->SetClipboardText(false, U8(t.substr(SelStart(), SelEnd() - SelStart())));
      return true;
    case 'X':
      if (!ctrl) return false;
      if (HasSelection() && !FieldMasked() && Editable()) {
        // The copy has to come first, because t is the live text and the deletion changes it along
        // with the selection.
        if (Renderer* r = GetRenderer()) r->SetClipboardText(false, U8(t.substr(SelStart(), SelEnd() - SelStart())));
        DeleteSelection();
      }
      return true;
    case 'V':
      if (!ctrl) return false;
      Paste(false);
      return true;
    case 37:  // left
    case 39:  // right
      // A plain arrow key only collapses a selection to its edge: with 1 to 3 selected, Left goes
      // to 1 and Right to 3, not one further.
      if (!shift && HasSelection() && !ctrl) {
        const size_t to = m.keyCode == 39 ? SelEnd() : SelStart();
        Select(to, to);
      } else {
        move(step(m_caret, m.keyCode == 39));
      }
      return true;
    case 36:  // home
      move(0);
      return true;
    case 35:  // end
      move(t.size());
      return true;
    case 8:  // backspace
    case 46:  // delete
      if (!Editable()) return false;
      if (m.keyCode == 46 && shift && !ctrl && HasSelection()) {
        // Shift+Delete cuts.
        if (!FieldMasked())
          if (Renderer* r = GetRenderer()) r->SetClipboardText(false, U8(t.substr(SelStart(), SelEnd() - SelStart())));
        DeleteSelection();
        return true;
      }
      if (HasSelection()) {
        DeleteSelection();
        return true;
      }
      {
        // Deletes from the caret to where an arrow key would go, so Ctrl deletes a word. At the
        // edge of the text nothing changes and no event is raised, but the key is used up.
        const size_t other = m.keyCode == 8 ? step(m_caret, false) : step(m_caret, true);
        if (other == m_caret) return true;
        std::u16string n = t;
        const size_t a = std::min(other, m_caret), b = std::max(other, m_caret);
        n.erase(a, b - a);
        Commit(std::move(n), a);
      }
      return true;
    default:
      return false;
  }
}

EditElement::EditElement() : TElementImpl(Kind::Edit, IID_IGantryEdit) {}

HRESULT EditElement::SetPassword(BOOL password) {
  SetAttr("password", password ? "1" : "0");
  return S_OK;
}

HRESULT EditElement::SetCueText(LPCWSTR t) {
  SetAttr("cue", U8(U16(t)));
  return S_OK;
}

HRESULT EditElement::SetLimitLength(LONG count) {
  // Zero stands for no limit in InsertText, and negative counts become zero.
  SetAttr("limit", std::to_string(count < 0 ? 0 : count));
  return S_OK;
}

HRESULT EditElement::SetReadOnly(BOOL readOnly) {
  SetAttr("readonly", readOnly ? "1" : "0");
  return S_OK;
}

bool EditElement::ApplyKindAttr(const std::string& n, const std::string& v) {
  if (n == "password") m_password = ParseBool(v);
  else if (n == "readonly") m_readOnly = ParseBool(v);
  else if (n == "limit") ParseLong(v, &m_limit);
  else if (n == "text") ResetToEnd();
  else return false;
  return true;
}

void EditElement::FieldTextChanged() { Fire(GantryEvent::kTextChanged, nullptr); }

void EditElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  // Enter and Tab are reported to listeners instead of edited, before the field or the base class
  // can see them.
  if (m.message == GantryMsg::kKeyDown && (m.keyCode == 13 || m.keyCode == 9)) {
    FireInt(GantryEvent::kEditKey, "key", static_cast<int>(m.keyCode));
    *handled = TRUE;
    return;
  }
  if (HandleFieldMessage(m)) {
    *handled = TRUE;
    return;
  }
  TElementImpl::HandleMessage(m, handled);
}

void EditElement::DumpKind(std::string* json) {
  *json += m_password ? "\"password\":true," : "\"password\":false,";
  // For a password field the caret, the selection and the composing text stay out of the dump.
  if (!m_password) DumpField(json);
}

// --- list item ---

ListItemElement::ListItemElement() : TElementImpl(Kind::ListItem, IID_IGantryListItem) {}

HRESULT ListItemElement::SetSubText(LPCWSTR t) {
  SetAttr("subtext", U8(U16(t)));
  return S_OK;
}

HRESULT ListItemElement::GetSubText(BSTR* out) { return impl::OutString(subText, out); }

bool ListItemElement::ApplyKindAttr(const std::string& n, const std::string& v) {
  if (n != "subtext") return false;
  subText = U16(v);
  // The combo box shows the item's text, so it is the one that has to be redrawn.
  if (combo) combo->Changed(false);
  return true;
}

void ListItemElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  // A click on a row of a dropped list chooses the item.
  if (m.message == GantryMsg::kClick && combo) {
    // Choose raises events, and a listener may let go of the combo box.
    CComPtr<IGantryElement> keep(combo->Face());
    static_cast<ComboElement*>(combo)->Choose(this, m.x);
    *handled = TRUE;
    return;
  }
  TElementImpl::HandleMessage(m, handled);
}

// --- combo box ---

ComboElement::ComboElement() : TElementImpl(Kind::ComboBox, IID_IGantryComboBox) {}

// Items can outlive the box when others hold them, so their pointer back to it is cleared before
// the reference taken in AddItem is given up.
ComboElement::~ComboElement() {
  for (Element* i : items) {
    static_cast<ListItemElement*>(i)->combo = nullptr;
    i->ReleaseFace();
  }
}

// An item does not become a child; the box keeps it in its own list with a reference, and the item
// points back to the box. Styles are passed on only to an item that has none.
HRESULT ComboElement::AddItem(IGantryElement* item) {
  Element* e = Element::From(item);
  if (!e || e->kind != Kind::ListItem) return E_INVALIDARG;
  if (OwnsItem(e)) return S_FALSE;
  e->AddRefFace();
  static_cast<ListItemElement*>(e)->combo = this;
  if (!e->styles) e->styles = styles;
  items.push_back(e);
  Changed(false);
  return S_OK;
}

HRESULT ComboElement::RemoveItem(IGantryElement* item) {
  Element* e = Element::From(item);
  auto it = std::find(items.begin(), items.end(), e);
  if (it == items.end()) return S_FALSE;
  // The position is needed after the erase to correct the selection. With 2 selected, removing 2
  // gives -1, removing 0 gives 1, and removing 3 leaves 2.
  const LONG index = static_cast<LONG>(it - items.begin());
  items.erase(it);
  if (m_sel == index) m_sel = -1;
  else if (m_sel > index) m_sel--;
  if (items.empty() && IsDroppedDown()) ShowDropDown(FALSE);
  // The pointer may rest on the row, or have pressed it.
  if (WindowElement* w = Window()) w->Forget(e);
  // The release may delete the item, so the pointer back is cleared first and e is not used
  // afterwards.
  static_cast<ListItemElement*>(e)->combo = nullptr;
  e->ReleaseFace();
  Changed(false);
  return S_OK;
}

HRESULT ComboElement::RemoveAllItems() {
  while (!items.empty()) RemoveItem(items.back()->Face());
  return S_OK;
}

HRESULT ComboElement::GetItem(UINT index, IGantryElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index >= items.size()) return E_INVALIDARG;
  return impl::OutElement(items[index], out);
}

// Copies the item's text into the box, so later changes to the item do not follow. An index of -1
// clears the selection but leaves the text. Writing text directly keeps FieldTextChanged out,
// which would reset m_sel.
HRESULT ComboElement::SetCurSel(LONG index) {
  if (index < -1 || index >= static_cast<LONG>(items.size())) return E_INVALIDARG;
  m_sel = index;
  if (index >= 0) {
    text = items[static_cast<size_t>(index)]->text;
    attrs["text"] = U8(text);
    ResetToEnd();
  }
  Changed(false);
  return S_OK;
}

// Option 0 gives the box its arrow and lets mouse and keys open the list, option 1 allows the list
// to drop at all, and option 2 puts a delete mark at the end of each row.
HRESULT ComboElement::SetDropDownOption(UINT option, LONG value) {
  if (option > 2) return E_INVALIDARG;
  m_options[option] = value;
  // A list that is no longer allowed must not stay open.
  if (option == 1 && !value && IsDroppedDown()) ShowDropDown(FALSE);
  Changed(false);
  return S_OK;
}

LONG ComboElement::GetDropDownOption(UINT option) { return option > 2 ? 0 : m_options[option]; }

// The window, not the box, remembers which list is down, so one window shows one list at a time.
BOOL ComboElement::IsDroppedDown() {
  WindowElement* w = Window();
  return w && w->DroppedCombo() == this ? TRUE : FALSE;
}

// Opening is declined with S_FALSE when the list is switched off or empty or the box is disabled.
// Closing acts only on this box's own list and leaves that of another box alone.
HRESULT ComboElement::ShowDropDown(BOOL show) {
  WindowElement* w = Window();
  if (!w) return E_FAIL;
  if (show && (!m_options[1] || items.empty() || !EffectiveEnabled())) return S_FALSE;
  if (show) w->SetDroppedCombo(this);
  else if (w->DroppedCombo() == this) w->SetDroppedCombo(nullptr);
  return S_OK;
}

bool ComboElement::ApplyKindAttr(const std::string& n, const std::string& v) {
  if (n == "editable") {
    m_editable = ParseBool(v);
    return true;
  }
  if (n == "text") {
    ResetToEnd();
    return true;
  }
  return false;
}

// Neighbouring rows share an edge. PtInRect leaves out the right and bottom edges, so a point on
// it belongs to the lower row only.
RECT ComboElement::RowRect(size_t index) {
  const RECT l = ListRect();
  return {l.left, l.top + static_cast<LONG>(index) * kRowHeight, l.right,
          l.top + static_cast<LONG>(index + 1) * kRowHeight};
}

// Lies right under the box, as wide as the box, and grows with the number of items.
RECT ComboElement::ListRect() {
  return {rect.left, rect.bottom, rect.right, rect.bottom + static_cast<LONG>(items.size()) * kRowHeight};
}

bool ComboElement::OwnsItem(Element* e) const { return std::find(items.begin(), items.end(), e) != items.end(); }

Element* ComboElement::HitList(LONG x, LONG y) {
  const POINT p{x, y};
  for (size_t i = 0; i < items.size(); ++i) {
    const RECT r = RowRect(i);
    if (PtInRect(&r, p)) return items[i];
  }
  return nullptr;
}

// x decides between the row and its delete mark, which is 24 wide: in a box whose right edge is
// 200, the mark begins at 176. A click on the mark only raises the event; the item stays until
// someone removes it, and the list stays open.
void ComboElement::Choose(Element* item, LONG x) {
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return;
  CComPtr<IGantryElement> keep(Face());
  // The listener of an event may remove this very item.
  CComPtr<IGantryElement> itemKeep(item->Face());
  const LONG index = static_cast<LONG>(it - items.begin());
  // The delete mark sits at the row's right end.
  if (m_options[2] && x >= rect.right - 24) {
    CComPtr<IOVData> data;
    Util::Data::CreateOVData(&data);
    if (data) data->SetOther("pItem", item->Outer());
    Fire(GantryEvent::kItemDeleteClicked, data);
    return;
  }
  // The list is closed and the selection stored before the events go out, so a listener reads the
  // new state.
  ShowDropDown(FALSE);
  SetCurSel(index);
  FireInt(GantryEvent::kSelectionChanged, "nIndex", index);
  if (m_editable) FireInt(GantryEvent::kItemChosen, "nIndex", index);
}

// The row under the pointer goes before the current selection. With neither, the list just closes.
void ComboElement::ChooseFromKeyboard(Element* hover) {
  CComPtr<IGantryElement> keep(Face());
  Element* item = hover && OwnsItem(hover) ? hover : nullptr;
  if (!item && m_sel >= 0 && m_sel < static_cast<LONG>(items.size())) item = items[static_cast<size_t>(m_sel)];
  // Left of the delete marks: the row itself.
  if (item) Choose(item, rect.left);
  // A listener called by Choose may have destroyed the box; the reference keeps only its memory.
  if (!destroyed) ShowDropDown(FALSE);
}

void ComboElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  CComPtr<IGantryElement> keep(Face());
  // The list opens from the keyboard as a GTK combo box's does: Alt+Down
  // and F4, and Space on a box that is no text field; Alt+Up and F4 close
  // it again.
  if (m.message == GantryMsg::kKeyDown && m_options[0]) {
    const bool alt = (m.modifiers & GantryMod::kAlt) != 0;
    // F4 opens only while the list is up and closes only while it is down, so open and close are
    // not both true.
    const bool open = (alt && m.keyCode == 40) || (m.keyCode == 115 && !IsDroppedDown()) ||
                      (m.keyCode == 32 && !m_editable && !(m.modifiers & (GantryMod::kControl | GantryMod::kAlt)));
    const bool close = IsDroppedDown() && ((alt && m.keyCode == 38) || m.keyCode == 115);
    if (open || close) {
      // The key counts as handled even when ShowDropDown declines.
      ShowDropDown(open ? TRUE : FALSE);
      *handled = TRUE;
      return;
    }
  }
  if (m.message == GantryMsg::kLButtonDown) {
    // The arrow (or anywhere on a list-only box) drops the list down.
    const bool onArrow = !m_editable || m.x >= rect.right - 24;
    // After a press on the arrow the base class still gets the message, while a press in the text
    // is used up by the field.
    if (onArrow && m_options[0]) ShowDropDown(!IsDroppedDown());
    else if (m_editable && HandleFieldMessage(m)) {
      *handled = TRUE;
      return;
    }
  } else if (m.message == GantryMsg::kKeyDown && (m.keyCode == 38 || m.keyCode == 40) && !items.empty()) {
    // Up and Down change the selection without opening the list. The result is kept within the
    // items: from -1 both keys go to 0, and Down on the last item stays there without an event.
    LONG next = m_sel + (m.keyCode == 40 ? 1 : -1);
    next = std::max<LONG>(0, std::min<LONG>(next, static_cast<LONG>(items.size()) - 1));
    if (next != m_sel) {
      SetCurSel(next);
      FireInt(GantryEvent::kSelectionChanged, "nIndex", next);
      if (m_editable) FireInt(GantryEvent::kItemChosen, "nIndex", next);
    }
    *handled = TRUE;
    return;
  } else if (m_editable && m.message != GantryMsg::kLButtonDown && HandleFieldMessage(m)) {
    *handled = TRUE;
    return;
  }
  TElementImpl::HandleMessage(m, handled);
}

RECT ComboElement::FieldTextRect() const {
  RECT t = TextField::FieldTextRect();
  // The arrow takes the place of the padding at the right, so text and caret end before it.
  if (m_options[0]) t.right = rect.right - insets.right - kArrowWidth;
  return t;
}

// Edited text no longer stands for an item, so the selection goes before listeners are told.
void ComboElement::FieldTextChanged() {
  m_sel = -1;
  Fire(GantryEvent::kComboTextEdited, nullptr);
}

void ComboElement::DumpKind(std::string* json) {
  *json += "\"selection\":" + std::to_string(m_sel) + ",\"dropped\":" + (IsDroppedDown() ? "true" : "false") +
           ",\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) *json += ",";
    *json += JsonString(U8(items[i]->text));
  }
  *json += "],";
  if (m_editable) DumpField(json);
}

// --- slider ---

SliderElement::SliderElement() : TElementImpl(Kind::Slider, IID_IGantrySlider) {}

// Pulls the position into the new range: 50 becomes 30 in 0 to 30. A range of a single value is
// allowed.
HRESULT SliderElement::SetRange(LONG minimum, LONG maximum) {
  if (maximum < minimum) return E_INVALIDARG;
  m_min = minimum;
  m_max = maximum;
  m_pos = std::max(m_min, std::min(m_pos, m_max));
  Changed(false);
  return S_OK;
}

HRESULT SliderElement::GetRange(LONG* minimum, LONG* maximum) {
  if (!minimum || !maximum) return E_POINTER;
  *minimum = m_min;
  *maximum = m_max;
  return S_OK;
}

HRESULT SliderElement::SetPos(LONG pos) {
  m_pos = std::max(m_min, std::min(pos, m_max));
  Changed(false);
  return S_OK;
}

bool SliderElement::ApplyKindAttr(const std::string& n, const std::string& v) {
  LONG x;
  // A value that is not a number is turned down before the name is looked at.
  if (!ParseLong(v, &x)) return false;
  // A minimum above the maximum takes the maximum along, so both may come in either order: from 0
  // to 100, min 150 gives 150 to 150, and max 200 then gives 150 to 200. A position is cut to the
  // range of the moment, so it has to come after them.
  if (n == "min") SetRange(x, std::max(x, m_max));
  else if (n == "max") SetRange(std::min(m_min, x), x);
  else if (n == "pos") SetPos(x);
  else return false;
  return true;
}

// Turns a place in the window into a position, rounded to the nearest step by adding w / 2. With a
// width of 200 and a range of 0 to 10, 95 from the left gives (950 + 100) / 200 = 5. The product
// is taken in long long, as it may not fit a LONG.
void SliderElement::Track(LONG x) {
  const LONG w = rect.right - rect.left;
  if (w <= 0) return;
  LONG pos = m_min + static_cast<LONG>((static_cast<long long>(x - rect.left) * (m_max - m_min) + w / 2) / w);
  // A drag can go past either end of the slider.
  pos = std::max(m_min, std::min(pos, m_max));
  // Moving within the same step neither redraws nor raises an event.
  if (pos == m_pos) return;
  m_pos = pos;
  Changed(false);
  FireInt(GantryEvent::kSliderPosChanged, "nPos", pos);
}

void SliderElement::HandleMessage(GantryMessage& m, BOOL* handled) {
  if (m.message == GantryMsg::kLButtonDown || m.message == GantryMsg::kDrag) {
    CComPtr<IGantryElement> keep(Face());
    Track(m.x);
  }
  TElementImpl::HandleMessage(m, handled);
}

void SliderElement::DumpKind(std::string* json) {
  *json += "\"pos\":" + std::to_string(m_pos) + ",\"range\":[" + std::to_string(m_min) + "," + std::to_string(m_max) +
           "],";
}

// --- native host ---

NativeHostElement::NativeHostElement() : TElementImpl(Kind::NativeHost, IID_IGantryNativeHost) {}

// S_FALSE with null means there is no system window yet. Unlike the container lookup, this does
// not cause the window's peer to be made.
HRESULT NativeHostElement::GetNativeWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = nullptr;
  WindowElement* w = Window();
  if (w && w->Peer()) *hwnd = w->Peer()->NativeWindowOf(this);
  return *hwnd ? S_OK : S_FALSE;
}

void NativeHostElement::DumpKind(std::string* json) {
  HWND hwnd = nullptr;
  GetNativeWindow(&hwnd);
  *json += "\"nativeWindow\":" + std::to_string(HWndToXid(hwnd)) + ",";
}

// --- web control ---

WebElement::WebElement() : TElementImpl(Kind::Web, IID_IGantryWebControl) {}

WebElement::~WebElement() = default;

// Makes the page on first use and gives it the functions registered so far. Without a renderer it
// returns null and tries again on the next call; after destruction no new page is made.
WebPage* WebElement::Page() {
  if (!m_page && !destroyed) {
    if (Renderer* r = GetRenderer()) {
      m_page = r->CreateWebPage(this);
      if (m_page) m_page->SetFunctions(functions);
    }
  }
  return m_page.get();
}

// The page was made with a pointer to this element, so it goes now and does not wait for the last
// reference.
void WebElement::OnDestroy() { m_page.reset(); }

// Only records the address; it neither loads it nor changes the attribute.
void WebElement::SetPageLocation(const std::u16string& url) { location = url; }

HRESULT WebElement::Navigate(LPCWSTR url) {
  if (!url) return E_INVALIDARG;
  // Recorded before the page is asked for, so the address is kept even when there is no page to
  // load it.
  location = url;
  attrs["url"] = U8(location);
  if (WebPage* page = Page()) page->Load(U8(location));
  Changed(false);
  return S_OK;
}

HRESULT WebElement::GetLocation(BSTR* out) { return impl::OutString(location, out); }

HRESULT WebElement::SetJSHost(IWebJSHost* h) {
  host = h;
  return S_OK;
}

// A value other than 0 adds the names, 0 takes them out. Null entries, names already present and
// names not found are passed over.
HRESULT WebElement::RegisterJSFunctions(const LPCWSTR* names, UINT count, LONG value) {
  if (count && !names) return E_POINTER;
  for (UINT i = 0; i < count; ++i) {
    if (!names[i]) continue;
    const std::u16string n = names[i];
    auto it = std::find(functions.begin(), functions.end(), n);
    if (value && it == functions.end()) functions.push_back(n);
    if (!value && it != functions.end()) functions.erase(it);
  }
  // Uses m_page and not Page(), so registering does not create a page; a later one gets the list
  // when it is made.
  if (m_page) m_page->SetFunctions(functions);
  return S_OK;
}

// Lets the page call only names that were registered, and fails without a host.
HRESULT WebElement::InvokeHostFunction(LPCWSTR name, DISPPARAMS* params, VARIANT* result) {
  if (!name) return E_INVALIDARG;
  if (std::find(functions.begin(), functions.end(), std::u16string(name)) == functions.end()) return E_FAIL;
  // A reference of its own, since the call may replace the element's host while it runs.
  CComPtr<IWebJSHost> h(host);
  if (!h) return E_FAIL;
  VARIANT local;
  VariantInit(&local);
  HRESULT hr = h->JSInvoke(name, params, result ? result : &local);
  // Holds a value only when the caller gave no place for the result; otherwise it is still empty
  // and clearing does nothing.
  VariantClear(&local);
  return hr;
}

HRESULT WebElement::CallPageFunction(LPCWSTR name, const LPCWSTR* args, UINT count) {
  if (!name) return E_INVALIDARG;
  if (count && !args) return E_POINTER;
  if (!m_page) return S_FALSE;  // no page engine, no script to call
  std::vector<std::string> texts;
  // A null argument is passed as an empty string, so the others keep their places.
  for (UINT i = 0; i < count; ++i) texts.push_back(args[i] ? U8(U16(args[i])) : std::string());
  m_page->CallFunction(U8(U16(name)), texts);
  return S_OK;
}

void WebElement::DumpKind(std::string* json) { *json += "\"location\":" + JsonString(U8(location)) + ","; }

// --- factory ---

IGantryElement* CreateStockElement(Kind kind) {
  // A new element carries one reference, which passes to the caller. Null is returned only for a
  // value that has no case here, so a new kind needs its own line.
  switch (kind) {
    case Kind::Frame: return (new Simple<IGantryControl>(Kind::Frame, IID_IGantryControl))->Face();
    case Kind::Window: return (new WindowElement(Kind::Window))->Face();
    case Kind::Tip: return (new TipElement())->Face();
    case Kind::Button: return (new ButtonElement())->Face();
    case Kind::Text: return (new Simple<IGantryText>(Kind::Text, IID_IGantryText))->Face();
    case Kind::StackPanel: return (new Simple<IGantryStackPanel>(Kind::StackPanel, IID_IGantryStackPanel))->Face();
    case Kind::Picture: return (new PictureElement())->Face();
    case Kind::Edit: return (new EditElement())->Face();
    case Kind::ComboBox: return (new ComboElement())->Face();
    case Kind::ListItem: return (new ListItemElement())->Face();
    case Kind::CheckBox: return (new CheckBoxElement())->Face();
    case Kind::Slider: return (new SliderElement())->Face();
    case Kind::NativeHost: return (new NativeHostElement())->Face();
    case Kind::Web: return (new WebElement())->Face();
  }
  return nullptr;
}

}  // namespace gantry
