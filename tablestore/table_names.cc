/*
 * Tests names one UTF-16 unit at a time against plain ASCII ranges, so quotes, spaces and accented
 * letters are refused whatever the locale.
 */
#include "tablestore/table_names.h"

namespace Kore {
namespace TableNames {

namespace {
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
}  // namespace

bool IsPlainIdentifier(const COVStringW& name) {
  int n = name.GetLength();
  if (n == 0 || n > 128 || !IsLetter(name[0])) return false;
  for (int i = 1; i < n; ++i)
    if (!IsLetter(name[i]) && !IsDigit(name[i])) return false;
  return true;
}

bool IsFolderTableName(const COVStringW& name) {
  int n = name.GetLength();
  // 3 to 21 characters are the two of "t_" plus 1 to 19 digits.
  if (n < 3 || n > 21 || name[0] != u't' || name[1] != u'_') return false;
  // "t_0" passes but "t_07" does not, so each counter has one spelling.
  if (name[2] == u'0' && n > 3) return false;
  for (int i = 2; i < n; ++i)
    if (!IsDigit(name[i])) return false;
  return true;
}

}  // namespace TableNames
}  // namespace Kore
