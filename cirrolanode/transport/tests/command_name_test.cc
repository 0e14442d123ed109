/*
 * Pins down how a command text yields its number and module name, how an empty command is given a
 * name, and how a business description is split. The cases are mostly tables of input and expected
 * result, so a new rule is usually a new row. The functions are called directly, with no SDK or
 * sender.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_name.h"

namespace cirrola {
namespace {

struct NumberCase {
  const char* command;
  int32_t number;
};

// Empty and blank parts are dropped before counting, so "a..b.7" still has three parts, while
// "a.b.c.d" has four and gives 0. Numbers beyond 32 bits stop at the nearest limit.
TEST(CommandNumberOf, TakesTheThirdOfExactlyThreeTrimmedParts) {
  const NumberCase cases[] = {
      {"cirrola.disk_get.2201", 2201},
      {"a..b.7", 7},             // the empty part is dropped
      {"x . y . 2301", 2301},    // parts are trimmed of blanks
      {"a.b", 0},
      {"a.b.c.d", 0},
      {"", 0},
      {"a.b.c", 0},              // no digits
      {"a.b.12abc", 12},         // digits up to the first other character
      {"a.b.-5", -5},
      {"a.b.99999999999", 2147483647},   // clamped
      {"a.b.-99999999999", -2147483647 - 1},
      {"a. .b.8", 8},            // a part of blanks only is dropped
      {"a.b.\t9", 9},            // strtol skips leading white space itself
  };
  // The streamed command names the failing row, since the loop shares one line.
  for (const auto& c : cases) EXPECT_EQ(CommandNumberOf(c.command), c.number) << c.command;
}

// Neighbouring numbers test the borders: 2300 is still disk_get and 2301 already disk_upload,
// while 243102 stands alone between two numbers without a module.
TEST(ModuleNameOf, RangesIncludeTheirEnds) {
  const struct {
    int32_t number;
    const char* module;
  } cases[] = {
      {51, "zip_preview"},      {60, "zip_preview"},    {61, ""},
      {580, "diff_upload"},     {2201, "disk_get"},     {2300, "disk_get"},
      {2301, "disk_upload"},    {2900, "disk_photo"},   {2901, ""},
      {20000, "ext_collect"},   {19999, ""},            {207000, "disk_config"},
      {217000, "doc_view"},     {220999, "tk_payment"}, {243102, "tk_openid_proxy"},
      {243101, ""},             {243103, ""},           {244399, "data_proxy"},
      {0, ""},                  {-2201, ""},            {17001, "cz_act"},
  };
  // Compares characters, not pointers; a number without a module must give an empty string, as
  // null would fail.
  for (const auto& c : cases) EXPECT_STREQ(ModuleNameOf(c.number), c.module) << c.number;
}

TEST(CommandToSend, KeepsAGivenCommandAndNamesAnEmptyOne) {
  EXPECT_EQ(CommandToSend("cirrola.disk_get.2201", 2201), "cirrola.disk_get.2201");
  EXPECT_EQ(CommandToSend(" x . y . 2301", 2301), " x . y . 2301");  // sent unchanged
  EXPECT_EQ(CommandToSend("", 0), "cirrola..0");
  EXPECT_EQ(CommandToSend("", 2402), "cirrola.disk_download.2402");
  // The explicit length is needed, because a plain literal would already end at the NUL.
  EXPECT_EQ(CommandToSend(std::string("ab\0cd", 5), 0), "ab");  // up to the first NUL
  EXPECT_EQ(CommandToSend(std::string("\0cd", 3), 0), "cirrola..0");
}

TEST(SplitBusinessDescription, SplitsAtTheFirstBar) {
  int32_t code = -1;
  std::string text;
  SplitBusinessDescription(99, "1010|no space left", &code, &text);
  EXPECT_EQ(code, 1010);
  EXPECT_EQ(text, "no space left");
  SplitBusinessDescription(7, "whole text", &code, &text);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(text, "whole text");
  SplitBusinessDescription(7, "12|a|b", &code, &text);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(text, "a|b");
  // With a bar present the first argument is no fallback: unreadable digits give 0, not 7.
  // CProtocolV3 relies on this to report kErrUnpack.
  SplitBusinessDescription(7, "abc|x", &code, &text);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "x");
  SplitBusinessDescription(7, "|x", &code, &text);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace cirrola
