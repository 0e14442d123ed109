// Mainstay's conversions of settings files into property bags.
#pragma once

#include "mainstay/OVData.h"
#include "mainstay/OVString.h"

namespace Util {
namespace Convert {

// Reads an XML file into the bag. The root element stands for the bag: its
// attributes become text items; each kind of child element becomes a list
// (OVDT_RESULTSET) under the element's name holding one bag per element, in
// document order, made the same way; an element's own text, trimmed, becomes
// the text item "#text" when it is not blank. A child list replaces an
// attribute of the same name. Every value is text. Then, unless specialLabel
// is null or empty, the bag's special labels of that set are resolved
// (ConvertOVDataSpecialLabel).
// xmlPath is a virtual path (FS::IsFileSystemFile) or an absolute POSIX
// path. The file is read whole (at most 16 MiB); the parser never reaches
// the network, loads no external DTD and expands no entities.
// TRUE on success; FALSE for a missing, unreadable, too large or malformed
// file, or a null bag (which is then unchanged).
BOOL ConvertXMLToOVData(LPCWSTR xmlPath, IOVData* data, LPCWSTR specialLabel);

// Replaces the special labels "$(Name)" in every text of the bag (nested bags
// and lists included) by the values of a label set. The set "platform":
//   $(PlatformDir)  the platform package's folder (Util::CoreCenter), with "/"
//   $(ExeDir)       the program's folder, with "/"
//   $(ProgramDir)   the folder above the program's folder, with "/"
// A name the set does not know, or one without a value yet, stays as it is.
// FALSE for a null bag or an unknown set.
BOOL ConvertOVDataSpecialLabel(IOVData* data, LPCWSTR label);

}  // namespace Convert
}  // namespace Util
