// Texts on their way into the player's log.
//
// Signed source addresses carry their signature in the query, and the local
// relay's addresses carry an access token there: no address's query reaches
// the log. libvlc's own messages name the addresses it opens, so they pass
// through here too.
//
// Thread: any.
#pragma once

#include <cstdarg>
#include <string>

namespace LogText {

// The longest libvlc message written (in bytes, the terminating zero
// included); longer ones are cut.
constexpr size_t kVlcMessageBuffer = 2048;

// The text with the query (and fragment) of every address in it replaced by
// "?...": from a '?' that follows "scheme://" up to the next blank, quote or
// angle bracket.
std::string WithoutQueries(const std::string& text);

// libvlc's message (its printf format and arguments) as text, cut to fit
// kVlcMessageBuffer; the arguments are used once (a copy of the list).
std::string FormatVlcMessage(const char* format, va_list args);

// The log level a libvlc message is written at: errors and warnings at 1
// (written by default), notices at 2 and debug output at 3 (written only when
// "LogLevel" asks for that much).
int LogLevelOfVlc(int vlcLevel);

}  // namespace LogText
