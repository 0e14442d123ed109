// The player's settings that are fixed when it is built, and the test-only
// settings the tests' program reads from the environment.
//
// Build settings (CMake cache variables):
//   CIRROLACINE_PUBLISHER_CERT   PEM file of the publisher's root
//                                certificate(s): a login program is genuine
//                                when its detached signature chains to one
//                                of them. Empty: no login program passes.
//   CIRROLACINE_PUBLISHER_NAME   the maker's name, in lower case, that the
//                                signer's subject name must contain.
//
// Two builds of this file: the program users run (cirrolacine) has no
// test-only setting at all; the tests' program (cirrolacine_testing, the
// same parts) is built with CIRROLACINE_TEST_SETTINGS=1 and reads these:
//
// Test-only settings (environment, cirrolacine_testing only):
//   CIRROLACINE_TEST_VLC_OPTIONS       extra libvlc options, separated by
//                                      spaces (for example a null audio
//                                      output); without it the instance is
//                                      made with no argument at all
//   CIRROLACINE_TEST_PUBLISHER_CERT    a PEM file replacing the publisher's
//                                      certificates (tests make their own)
//   CIRROLACINE_TEST_PUBLISHER_NAME    the maker's name those tests use
//
// Thread: any (read-only after start-up).
#pragma once

#include <string>
#include <vector>

namespace PlayerSettings {

// Whether the test-only settings are compiled in (cirrolacine_testing).
bool TestSettingsEnabled();

// The publisher's trust anchors (PEM text) and the maker's name (lower case).
std::string PublisherCertificates();
std::string PublisherName();

// The extra libvlc options of a test run; empty in every other run.
std::vector<std::string> TestVlcOptions();

}  // namespace PlayerSettings
