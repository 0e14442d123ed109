// What a view looks up in its layout: the element names with their kinds,
// in the order the view looks them up. Each view keeps its table beside its
// layout reference; the views take their elements from it, and the layout
// test checks every row against the layout files.
#pragma once

#include <vector>

#include "gantry/gantry_element.h"

namespace Cirrola {

struct ViewElement {
  LPCWSTR name;
  const IID* kind;  // IID_IGantryButton, IID_IGantryFrame ...
};

// A layout and what a view looks up in it.
struct ViewLayout {
  LPCWSTR layout;  // "platformxtml:<File>.xml|<Id>"
  std::vector<ViewElement> elements;
};

}  // namespace Cirrola
