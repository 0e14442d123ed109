// Records the channel carries to the desktop client.
#pragma once

#include "mainstay/OVString.h"

namespace CJosnProtocolFactory {

// A login result. Kind 0 (account login) carries the first four texts,
// kind 1 (chat-app code) only m_strCode. Tickets and keys are upper-case
// hexadecimal, two digits a byte.
struct CZLoginMsg {
  COVStringW m_strUin;    // account number, decimal text (full 64-bit value)
  COVStringW m_strST;     // service ticket
  COVStringW m_strSTKey;  // the ticket's 16-byte key (32 digits)
  COVStringW m_strWebST;  // web service ticket; may be empty
  COVStringW m_strCode;   // chat-app login code
  int m_nLoginType = 0;
};

}  // namespace CJosnProtocolFactory
