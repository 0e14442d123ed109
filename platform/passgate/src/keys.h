// Bag keys the control's events and the list of this computer's sessions share.
#pragma once

namespace passgate {
namespace keys {

constexpr char kEventCode[] = "nPGUI_EventSink_nEVENTCode";
constexpr char kAccountValue[] = "strSSO_In_Params_strInAccountValue";
constexpr char kServiceId[] = "dwSSO_In_Params_dwInServiceID";
constexpr char kUin[] = "dwSSO_Account_dwAccountUin";
constexpr char kAccountType[] = "cSSO_Account_cAccountType";
constexpr char kNickName[] = "strSSO_Account_strNickName";
constexpr char kAccountTexts[] = "SSO_Account_AccountValueList";
constexpr char kCredential[] = "bufSSO_Account_S2SC";
constexpr char kCredentialType[] = "cSSO_Account_S2SCType";
constexpr char kErrorType[] = "nSSO_Result_nErrorType";

}  // namespace keys
}  // namespace passgate
