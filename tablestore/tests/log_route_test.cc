// Log lines of the database library reach the process logger (CLog).
#include <fstream>
#include <sstream>

#include "corekit/log/log.h"
#include "tablestore/config_db_data.h"
#include "tablestore/db_log.h"
#include "tablestore/tests/test_env.h"

class LogRouteTest : public TablestoreTest {};

TEST_F(LogRouteTest, LinesGoThroughTheLogger) {
  TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"before the logger %d", 1);  // dropped: no logger yet
  CLog* log = new CLog();
  log->Init();
  auto* options = new Kore::CConfigDBData();
  options->Initialize(5, u"n");  // logs its result at level 1
  TS_LOG(0, 1, TABLESTORE_LOG_TAG, u"name %s, %s", u"100% sure", u"%d");
  TS_LOG(0, 2, TABLESTORE_LOG_TAG, u"detail line");  // above the default level
  log->Uninit();
  std::ifstream in(log->GetLogFilePath(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Kore::CConfigDBData::Release();
  Kore::Singleton<CLog>::Release();
  EXPECT_NE(text.find("[TablestoreLog] config_db_data.cc("), std::string::npos) << text;
  EXPECT_NE(text.find("Init user config db result(1)"), std::string::npos);
  EXPECT_NE(text.find("name 100% sure, %d\n"), std::string::npos);
  EXPECT_EQ(text.find("before the logger"), std::string::npos);
  EXPECT_EQ(text.find("detail line"), std::string::npos);
}
