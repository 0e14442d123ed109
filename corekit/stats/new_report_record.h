// NewReportRecord: one finished file upload or download as the transfer
// record reporter posts it. Filled by the exported report functions and
// completed by CStatMgrNew::AddReport; then owned by the reporter's thread.
#pragma once

#include <cstdint>

#include "mainstay/OVString.h"

struct NewReportRecord {
  int32_t network = 5;          // t_network: 1 wireless, 5 otherwise
  int32_t action = 2;           // t_action
  int32_t errCode = 0;          // t_err_code
  int64_t reportTime = 0;       // t_report_time, seconds since 1970 UTC
  int64_t uin = 0;              // t_uin
  int32_t serverPort = 80;      // t_server_port
  int32_t retryTimes = 0;       // t_retry_times
  int32_t connNum = 0;          // t_conn_num
  int32_t fileType = 1;         // t_file_type
  int64_t fileSize = 0;         // t_file_size
  int32_t flashUpload = 0;      // t_flash_upload
  int32_t speed = 0;            // bytes per second; t_file_speed is speed / 1024
  int64_t totalDelay = 0;       // t_total_delay
  int32_t flag = 0;             // t_flag
  COVStringW errMsg;            // t_err_msg
  COVStringW platformName{u"Windows"};  // t_platform_name
  COVStringW platformVer;       // t_platform_ver
  COVStringW appVer;            // t_app_ver
  COVStringW serverIp;          // t_server_ip
  COVStringW terminal{u"PC"};   // t_terminal
  COVStringW fileName;          // t_file_name
  COVStringW fileId;            // t_file_id
  COVStringW url;               // t_url
  COVStringW md5;               // t_file_md5
  COVStringW sha;               // t_file_sha
  COVStringW filePath;          // t_file_path
};
