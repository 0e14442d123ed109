// The process-wide table from failure code to its text. The drive binding
// fills the transport's preset texts, the transport records the description
// of every failure it sees, getErrCodeInfo reads from it.
//
// Thread ownership: any thread; one process-wide lock held for one map
// operation at a time, never while anything else is called.
#ifndef CIRROLA_TRANSPORT_ERROR_TEXT_TABLE_H_
#define CIRROLA_TRANSPORT_ERROR_TEXT_TABLE_H_

#include <cstdint>
#include <string>

namespace cirrola {

// Sets the seven preset texts of 510002-510008, overwriting recorded ones.
void fillErrorTexts();
// Stores |text| under |code|, replacing what was there; an empty text is ignored.
void recordErrorText(int32_t code, const std::string& text);
// Copies the text of |code| into |*text| when there is one; else leaves it.
void lookupErrorText(int32_t code, std::string* text);

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_ERROR_TEXT_TABLE_H_
