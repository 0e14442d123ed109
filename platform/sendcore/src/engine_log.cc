/*
 * Supplies SC_LOG with its level filter, level tags and thread id; the debug switch is one flag
 * for the whole process.
 */
#include "engine_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace sendcore {
namespace {
std::atomic<bool> g_verbose{false};
}  // namespace

const char* LevelTag(int level) {
  switch (level) {
    case kLogError: return "RESTFUL_ERROR";
    case kLogWarning: return "RESTFUL_WARNING";
    default: return "RESTFUL_DEBUG";
  }
}

// Errors and warnings pass whatever the flag says; relaxed order suffices because the flag guards
// no other data.
bool LogEnabled(int level) { return level < kLogDebug || g_verbose.load(std::memory_order_relaxed); }

void SetVerboseLog(bool verbose) { g_verbose.store(verbose, std::memory_order_relaxed); }

std::string ThreadText() { return std::to_string(static_cast<long>(syscall(SYS_gettid))); }

}  // namespace sendcore
