// Kore::CConfigDBData: the per-user option store, one SQLite file per
// account ("%lu.cfg" in the client's application-data folder, see
// TablestorePaths::GetAppdataDir) with the table config(option, value).
// Typed reads and writes (int, 64-bit, text) run under one process-wide
// option lock and may be called from any thread; names and values are
// always bound. Also answers the derived settings of the Wi-Fi transfer
// feature and the sync-disk path taken over from the older sync client.
//
// The cached Wi-Fi device name and receive folder are guarded by the
// object's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>

#include "corekit/thread/lock.h"
#include "corekit/thread/singleton.h"
#include "mainstay/OVString.h"
#include "tablestore/tablestore_export.h"

namespace Kore {

class TABLESTORE_API CConfigDBData : public Singleton<CConfigDBData> {
 public:
  CConfigDBData();
  ~CConfigDBData() override;

  // Sets the account, opens the option file and takes over the older
  // client's sync-disk path (in memory) when none is set.
  void Initialize(ULONG uin, const COVStringW& nickName);
  int InitUserCofnigDb();
  int InitSyncUserCofnigDb();
  void DestroyUserConfigDb();
  void DestroySyncUserConfigDb();
  int IsDBFirstTimeCreated() const { return m_bFirstTimeCreated; }

  // Typed reads: 1 when the statement ran (out unchanged when the option is
  // absent); int and text values are cached by name.
  int GetUserOption(const COVStringW& name, int& value);
  int GetUserOption(const COVStringW& name, COVStringW& value);
  int GetUserOption(const COVStringW& name, int64_t& value);
  // Typed writes: 1 when the row was written; a cache changes only then.
  int SetUserOption(const COVStringW& name, int value);
  int SetUserOption(const COVStringW& name, const COVStringW& value);
  int SetUserOption(const COVStringW& name, int64_t value);

  ULONG GetUin() const { return m_uin; }
  void SetUin(ULONG uin) { m_uin = uin; }
  const COVStringW& GetNickName() const { return m_strNickName; }
  void SetNickName(const COVStringW& nick) { m_strNickName = nick; }

  int GetSyncDiskSyncPath(COVStringW& path) const;
  void SetSyncDiskSyncPath(const COVStringW& path) { m_strSyncDiskPath = path; }
  int _GetSyncDiskSyncPathInternal(COVStringW& path);
  // 1 when the option "DS_sync_path_has_moved" is "1"; the last answer
  // (initially "1") when no option store exists.
  static int DiskSyncPathHasChanged();

  // The older sync client's folder (roaming application data, that is
  // $XDG_CONFIG_HOME or ~/.config, then "Orvane/cirrola"), or empty.
  static COVStringW GetSyncCirrolaPath();
  static COVStringW GetCirrolaUserDataPath();

  void WifiTransfer_GetDeviceName(COVStringW& name);
  void WifiTransfer_SetDeviceName(const COVStringW& name);
  int WifiTransfer_GetRecvDirPath(COVStringW& path);
  int WifiTransfer_SetRecvDirPath(const COVStringW& path);
  // 1 when the flag is 1; a failed read counts as off.
  static int WifiTransfer_IsTurnOnFlagTurnOn();
  static void WifiTransfer_SetTurnOnFlag(int on);

  // The option file's path for the current account.
  COVStringW GetOptionFilePath() const;

 private:
  int ReadValue(const COVStringW& name, COVStringW& value, bool& found);
  int WriteValue(const COVStringW& name, const COVStringW& value);

  ULONG m_uin;
  COVStringW m_strNickName;
  int m_bFirstTimeCreated;
  sqlite3* m_pDB;
  sqlite3* m_pSyncDB;
  CLock m_lock;
  COVStringW m_strWifiRecvDir;
  COVStringW m_strWifiDeviceName;
  std::map<COVStringW, COVStringW> m_mapStrCache;
  std::map<COVStringW, int> m_mapIntCache;
  COVStringW m_strSyncDiskPath;
};

}  // namespace Kore
