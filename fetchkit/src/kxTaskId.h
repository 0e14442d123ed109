// Task ids: the compact JSON text {"key": "K", "taskSeq": N}, written exactly
// as json11 writes it (the host compares ids as text).
#pragma once

#include <string>

namespace fetchkit {

std::string makeTaskId(const std::string& key, int taskSeq);
// Text that is not such an object gives key "" and number 0.
void readTaskId(const std::string& id, std::string& key, int& taskSeq);
// A string in json11's quoting.
std::string json11Quote(const std::string& text);

}  // namespace fetchkit
