// Kore::FormatErrorCode: the text the client shows when a file or account
// operation has failed, from the operation, the error code, the file
// concerned and whether several files were concerned.
// Thread: any; it reads the configuration center, which belongs to the UI
// thread, so call it there.
#pragma once

#include "corekit/corekit_export.h"
#include "mainstay/OVString.h"

namespace Kore {

// 0 "OptType_Delete" ... 24 "OptType_DelClip"; 25 and 26 have no text.
enum Operation_Type {
  OptType_Delete = 0, OptType_Rename, OptType_Cut, OptType_Copy, OptType_CreateFolder,
  OptType_Refresh, OptType_Share, OptType_Restore, OptType_UpLoad, OptType_Download,
  OptType_Open, OptType_Search, OptType_Preview, OptType_QRCode, OptType_CreateGroup,
  OptType_MoveGroup, OptType_ChangeCount, OptType_Exit, OptType_Login, OptType_Move,
  OptType_UpLoadTask, OptType_ClearRecycle, OptType_ShareNote, OptType_SaveNote, OptType_DelClip,
  OptType_NoOperationText = 25, OptType_Other = 26,
};

COREKIT_API void FormatErrorCode(COVStringW& out, Operation_Type op, int code, COVStringW file,
                                 int multi);

// 1 for the codes whose text quotes a limit of the configuration center.
COREKIT_API int IsLimitErrorCode(int code);

}  // namespace Kore
