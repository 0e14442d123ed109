/*
 * Builds the failure message from an error part and an operation part, joined with full-width
 * punctuation. The error part comes from the first source that has one: the configuration center's
 * text for the code, the no-network text, then the local string named after the code. The
 * operation part comes from GetOperationText, with the file name in front for the operations
 * listed in NamesFile. When one part is missing, the other carries the message.
 */
#include "corekit/errtext/format_error_code.h"

#include "corekit/exec/center_link.h"
#include "corekit/exec/exec_log.h"
#include "corekit/init/operation_names.h"
#include "corekit/service/host_slots.h"
#include "corekit/util/format.h"
#include "corekit/util/path.h"
#include "mainstay/OVLog.h"
#include "netsense/include/netsense/net_environment_info.h"

namespace Kore {
namespace {

const char16_t kComma[] = u"\xFF0C";      // full-width comma
const char16_t kFullStop[] = u"\x3002";   // ideographic full stop

COVStringW Text(const char* key) { return OVLoadString(key, "platform"); }

int NamesFile(int op) {
  switch (op) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 7: case 10: case 13: case 19: case 20:
      return 1;
    default:
      return 0;
  }
}

COVStringW GetOperationText(int op, const COVStringW& file, int multi) {
  const COVStringW* key = GetOperationTypeName(op);
  if (!key) return COVStringW();
  COVStringW text = OVLoadString(key->GetString(), u"platform");
  if (text.IsEmpty() || !NamesFile(op) || file.IsEmpty()) return text;
  const COVStringW format = Text(multi ? "ErrFiles_Format" : "ErrFile_Format");
  if (format.IsEmpty()) return text;
  COVStringW prefix;
  prefix.Format(format, file.GetString());
  return prefix + text;
}

// 1 when the network is present (also when it cannot be asked).
int NetworkPresent() {
  INetEnvironmentInfo* env = nullptr;
  if (FAILED(GetService(IID_INetEnvironmentInfo, reinterpret_cast<void**>(&env))) || !env) {
    OVAssert("0", "Util\\KrConv", __LINE__);
    return 1;
  }
  // Preset to present, so a Refresh that leaves state alone does not report a lost network.
  int state = 1;
  env->Refresh(nullptr, &state);
  env->Release();
  return state == 0 ? 0 : 1;
}

COVStringW GetErrorCodeText(int code) {
  internal::CenterLimits limits;
  COVStringW error;
  // Without a center the result is empty, with no code prefix either, and the caller goes on with
  // the operation text alone.
  if (!internal::CenterGetLimits(&limits)) return error;
  COVStringA key;
  // The key takes the code unsigned but the prefix shows it signed: -1 looks up "Err_4294967295"
  // and is shown as "[-1]".
  key.Format("Err_%u", static_cast<unsigned>(code));
  const COVStringW t = Text(key.GetString());
  switch (code) {
    case 1028: case 510025:
      if (!t.IsEmpty()) error.Format(t, limits.countLimit);
      break;
    case 1029: case 510028: case 515013:
      if (!t.IsEmpty()) {
        COVStringW size;
        FormatFileSize1(static_cast<unsigned long long>(limits.sizeLimit), size);
        error.Format(t, size.GetString());
      }
      break;
    case 1083: case 510029:
      if (!t.IsEmpty()) error.Format(t, static_cast<unsigned>(limits.nameLimit));
      break;
    case 510026:
      if (!t.IsEmpty()) error.Format(t, static_cast<unsigned>(limits.otherLimit));
      break;
    default:
      error = t;
  }
  COVStringW prefixed;
  prefixed.Format(u"[%i]", code);
  return prefixed + error;
}

}  // namespace

// Matches the cases that insert a limit in GetErrorCodeText; a code added there but not here would
// get no local text when several files failed.
int IsLimitErrorCode(int code) {
  switch (code) {
    case 1028: case 1029: case 1083: case 510025: case 510026: case 510028: case 510029: case 515013:
      return 1;
    default:
      return 0;
  }
}

void FormatErrorCode(COVStringW& out, Operation_Type opType, int code, COVStringW file, int multi) {
  const int op = static_cast<int>(opType);
  KORE_LOG(0, u"Util\\KrConv", u"Kore::FormatErrorCode", 2, u"FormatErrorCode",
           u"Operation_Type(%d), nErrorCode(%i)", op, code);
  out.Empty();
  // This pair is answered before any lookup, so no server text can replace it.
  if (op == 22 && code == 514305) {
    out = Text("Err_514305") + kComma + Text("Err_Restry") + kFullStop;
    return;
  }
  if (!file.IsEmpty()) ResizeFormatFileName(file, 31);
  COVStringW opText;
  if (op != 25) opText = GetOperationText(op, file, multi);

  COVStringW errText;
  internal::CenterErrCodeInfo(code, errText);
  int network = 1;
  if (errText.IsEmpty()) {
    network = NetworkPresent();
    if (!network) errText = Text("Err_510005");
  }
  // With several files the local text is used only for limit codes; other codes leave the error
  // part empty here.
  if (errText.IsEmpty() && network && code != 0 && (multi == 0 || IsLimitErrorCode(code)))
    errText = GetErrorCodeText(code);

  if (op == 8 || op == 9 || op == 26) {
    out = errText.IsEmpty() ? opText : errText;
  } else if (opText.IsEmpty()) {
    out = errText;
    return;
  } else if (errText.IsEmpty()) {
    out = opText + kComma + Text("Err_Restry") + kFullStop;
  } else {
    out = errText + kComma + opText + kFullStop;
  }
  if (code == 1083 && op == 0) out = Text("Err_RecycleFull");
}

}  // namespace Kore
