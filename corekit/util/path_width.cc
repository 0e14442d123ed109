// Kore::ResizeFormatFileNameByWidth, apart from the other path texts
// because it measures through a control of the GUI framework.
#include "gantry/gantry_static.h"
#include "corekit/util/path.h"

namespace Kore {

namespace {

// Measures the text the control holds at this moment, so a candidate must be set before the call.
LONG TextWidth(IGantryCalcSizeSupporter* calc) {
  SIZE size{0, 0};
  calc->CalcSize(-1, -1, &size);
  return size.cx;
}

}  // namespace

void ResizeFormatFileNameByWidth(IGantryStatic* control, int width) {
  if (!control) return;
  BSTR raw = nullptr;
  if (FAILED(control->GetText(&raw))) return;
  const COVStringW text(raw ? raw : u"", static_cast<int>(SysStringLen(raw)));
  SysFreeString(raw);
  IGantryCalcSizeSupporter* calc = nullptr;
  if (FAILED(control->QueryInterface(IID_IGantryCalcSizeSupporter, reinterpret_cast<void**>(&calc))) || !calc) return;
  if (TextWidth(calc) > width) {
    // high is always a length found too wide, starting with the full text, and best the longest
    // that fitted. With 20 characters and room for 7, the tries are 10, 5, 8 and 7.
    int low = 1, high = text.GetLength(), best = 0;
    while (low < high) {
      const int mid = (low + high) / 2;
      COVStringW candidate = text;
      ResizeFormatFileName(candidate, mid);
      control->SetText(candidate.GetString());
      if (TextWidth(calc) > width) {
        high = mid;
      } else {
        best = mid;
        low = mid + 1;
      }
    }
    // The last try may have been too wide, so the best form is built and set again.
    COVStringW fitted = text;
    ResizeFormatFileName(fitted, best);
    control->SetText(fitted.GetString());
  }
  calc->Release();
}

}  // namespace Kore
