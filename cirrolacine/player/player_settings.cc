/*
 * Hands out the publisher's certificates and name fixed at build time, and in the tests' build
 * lets environment variables replace them or add libvlc options. The preprocessor switch drops the
 * reading code itself, so the users' build has no branch that could reach getenv here.
 */
#include "player_settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "publisher_settings.h"  // generated: kPublisherCertPem, kPublisherName

// Set to 1 only for the tests' program cirrolacine_testing; the program users
// run is built without it and reads nothing from the environment here.
#ifndef CIRROLACINE_TEST_SETTINGS
#define CIRROLACINE_TEST_SETTINGS 0
#endif

namespace PlayerSettings {

namespace {

#if CIRROLACINE_TEST_SETTINGS
const char* TestEnv(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty text counts as unset, so the built-in value stays.
  return v && *v ? v : nullptr;
}
#endif

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool TestSettingsEnabled() { return CIRROLACINE_TEST_SETTINGS != 0; }

std::string PublisherCertificates() {
#if CIRROLACINE_TEST_SETTINGS
  if (const char* path = TestEnv("CIRROLACINE_TEST_PUBLISHER_CERT")) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
#endif
  return kPublisherCertPem;
}

std::string PublisherName() {
#if CIRROLACINE_TEST_SETTINGS
  if (const char* name = TestEnv("CIRROLACINE_TEST_PUBLISHER_NAME")) return Lower(name);
#endif
  // Lower case is needed because the signer check searches for this text in a signer name it has
  // lowered first.
  return Lower(kPublisherName);
}

std::vector<std::string> TestVlcOptions() {
  std::vector<std::string> options;
#if CIRROLACINE_TEST_SETTINGS
  if (const char* text = TestEnv("CIRROLACINE_TEST_VLC_OPTIONS")) {
    std::istringstream in(text);
    std::string option;
    while (in >> option) options.push_back(option);
  }
#endif
  return options;
}

}  // namespace PlayerSettings
