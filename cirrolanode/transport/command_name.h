// Server command names: the command number a command string names, and the
// name made for a request that comes without one.
#ifndef CIRROLA_TRANSPORT_COMMAND_NAME_H_
#define CIRROLA_TRANSPORT_COMMAND_NAME_H_

#include <cstdint>
#include <string>

namespace cirrola {

// The third of the "."-separated parts (each trimmed of " ", empty parts
// dropped) read as a base-10 number, clamped to int32; 0 unless exactly
// three parts remain.
int32_t CommandNumberOf(const std::string& command);

// The module of a command number's range; "" for a number in no range.
const char* ModuleNameOf(int32_t number);

// The command as sent: |command| up to its first NUL, or, when that is
// empty, "cirrola.<module>.<number>".
std::string CommandToSend(const std::string& command, int32_t number);

// Splits a business failure's description "code|text": the code is the number
// before the first "|" (0 when that is no number) and the text what follows;
// without "|" the code is |biz_code| and the text the whole description.
void SplitBusinessDescription(int32_t biz_code, const std::string& description, int32_t* code,
                              std::string* text);

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_COMMAND_NAME_H_
