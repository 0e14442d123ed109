#include "kxDownloadReport.h"

void kxDownloadReport::reportData(int64_t, const std::string&, const std::string&, const std::string&, int64_t, bool,
                                  int, int, const std::string&, int64_t, int64_t, const std::string&, int) {}

void kxDownloadReport::flushBatch() {}

void kxDownloadReport::releaseSession() {}
