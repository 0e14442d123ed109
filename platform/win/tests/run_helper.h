#pragma once

#include <cstdio>
#include <string>

// Runs the helper program with arguments; returns its output, trimmed.
inline std::string RunHelper(const std::string& args, int* rc = nullptr) {
  std::string cmd = std::string(WIN_TEST_HELPER) + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int status = p ? pclose(p) : -1;
  if (rc) *rc = status;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
