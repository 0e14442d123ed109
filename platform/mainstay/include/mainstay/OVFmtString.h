// CFmtString: fills named placeholders of a template.
//
// A placeholder is "{NAME}": an opening brace, a name of ASCII letters,
// digits and '_', a closing brace. DoFormat replaces each placeholder whose
// name has a value; every other character of the template, including braces
// that do not form a placeholder and placeholders without a value, is kept
// as it stands. Names compare exactly (case matters). Values are inserted as
// they are: a caller that fills a URL encodes its values first, a value
// never forms a placeholder of its own (the template is read once).
//
//   CFmtString fmt;
//   fmt.PropertyStr(u"KEY", key);
//   fmt.PropertyDWord(u"LANG", 2052, u"%lu");
//   COVStringW url = fmt.DoFormat(u"https://host/p?k={KEY}&l={LANG}");
#pragma once

#include <map>
#include <string>

#include "mainstay/OVString.h"

class CFmtString {
 public:
  CFmtString() = default;

  // Sets (or replaces) the value of a name. A null name is ignored; a null
  // value is the empty text.
  void PropertyStr(LPCWSTR name, LPCWSTR value);
  // The number written with a printf format for one unsigned long: "%lu"
  // (also the default), "%lx", "%08lu"... A format that is not one such
  // conversion writes "%lu".
  void PropertyDWord(LPCWSTR name, DWORD value, LPCWSTR format = u"%lu");
  // The value of a name, or null.
  const COVStringW* Property(LPCWSTR name) const;
  void Clear() { m_values.clear(); }

  // The template with its placeholders filled. A null template gives "".
  COVStringW DoFormat(LPCWSTR templ) const;

 private:
  std::map<std::u16string, COVStringW> m_values;
};
