// TASK_RECORD_ITEM: one row of the transfer task table
// (Table_TaskRecordV0_1). Plain value; owned by the caller.
#pragma once

#include <cstdint>

#include "corekit/records/hash_val.h"
#include "mainstay/OVString.h"

struct TASK_RECORD_ITEM {
  uint64_t ullCreateTime = 0;
  uint32_t nState = 0;
  uint32_t nTaskType = 0;
  COVStringW strAppName;
  COVStringW strFileName;
  COVStringW strDirName;
  COVStringW strLocalPath;
  HashVal<16> cDirKey;
  HashVal<36> cFileId;
  uint64_t ullFileSize = 0;
  int32_t nIndex = 0;
  uint32_t nErrorCode = 0;
  uint32_t nVersion = 0;
  COVStringW strRemark1;
  COVStringW strRemark2;
  COVStringW strRemark3;
  int32_t bAddSpeed = 0;

  // Texts empty, numbers and ids zero.
  void Clear() { *this = TASK_RECORD_ITEM(); }
};
