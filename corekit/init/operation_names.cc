/*
 * Maps an operation type to its name by direct array index, returning a pointer into a static
 * table that the caller must not free.
 */
#include "corekit/init/operation_names.h"

namespace Kore {

namespace {

// The position is the type's number, so inserting or reordering names shifts the others: 0 gives
// OptType_Delete, 8 OptType_UpLoad and 24 OptType_DelClip.
const COVStringW g_operationTypeNames[kOperationTypeNameCount] = {
    u"OptType_Delete",       u"OptType_Rename",      u"OptType_Cut",         u"OptType_Copy",
    u"OptType_CreateFolder", u"OptType_Refresh",     u"OptType_Share",       u"OptType_Restore",
    u"OptType_UpLoad",       u"OptType_Download",    u"OptType_Open",        u"OptType_Search",
    u"OptType_Preview",      u"OptType_QRCode",      u"OptType_CreateGroup", u"OptType_MoveGroup",
    u"OptType_ChangeCount",  u"OptType_Exit",        u"OptType_Login",       u"OptType_Move",
    u"OptType_UpLoadTask",   u"OptType_ClearRecycle", u"OptType_ShareNote",  u"OptType_SaveNote",
    u"OptType_DelClip"};

}  // namespace

const COVStringW* GetOperationTypeName(int type) {
  if (type < 0 || type >= kOperationTypeNameCount) return nullptr;
  return &g_operationTypeNames[type];
}

}  // namespace Kore
