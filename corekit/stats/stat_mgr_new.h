// CStatMgrNew: the transfer record reporter. Each finished upload or
// download becomes one NewReportRecord, completed on the caller's thread
// (AddReport) and posted on the reporter's own thread as one compact JSON
// text with one HTTP POST to the statistics endpoint (stat_endpoint.h).
// No batching and no retry; a failed request is logged and dropped.
//
// Thread: Init, Uninit and destruction on the host's thread; AddReport on
// any thread; PostReportData and CurlSendData on the reporter's thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/trackable.hpp>

#include "corekit/corekit_export.h"
#include "corekit/stats/new_report_record.h"
#include "corekit/thread/singleton.h"
#include "corekit/thread/thread_base.h"
#include "mainstay/OVString.h"

class COREKIT_API CStatMgrNew : public Kore::Singleton<CStatMgrNew>,
                                public Kore::CThreadDefault,
                                public boost::signals2::trackable {
 public:
  // Carries one record to the reporter's thread.
  class AddTask : public Kore::CTask {
   public:
    explicit AddTask(std::unique_ptr<NewReportRecord> record) : m_record(std::move(record)) {}
    ~AddTask() override;
    void Run() override;

   private:
    std::unique_ptr<NewReportRecord> m_record;
  };

  CStatMgrNew();
  ~CStatMgrNew() override;

  void Init(unsigned long threadId);
  void Uninit();
  // Takes the record over; completes it and queues it for sending, or
  // discards it when the reporter's thread does not run.
  void AddReport(NewReportRecord* record);

  void PostReportData(std::unique_ptr<NewReportRecord> record);
  // libcurl's result code, or -1 when no handle could be made or no
  // endpoint is set.
  static int CurlSendData(const std::string& body);

  // The request body of a record; replaces "," by ";" in its texts.
  static std::string BuildBody(NewReportRecord& record);
  // The type code of a file name by its extension (1 for an empty name).
  int FileTypeOf(const COVStringW& fileName) const;

 private:
  std::map<COVStringW, int> m_fileTypes;
};
