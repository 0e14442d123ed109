// The HTTP exchange between KlsSDK and its server, in one place.
//
// Requests (every one a POST):
//   /kls/request?cmd=<command, percent-encoded>   body: the request bytes
//       headers X-Kls-Seq (request id), X-Kls-App-Id, X-Kls-App-Version
//   /kls/login          JSON {"loginType", "ticket"?, "info": {kind: base64}}
//   /kls/push/register  JSON {"scene", "deviceToken", "pushTemplate", "enablePush", "disableDetail"}
//   /kls/push/poll      JSON {"deviceToken"}; the server holds it until events come
//   /kls/config         JSON {"appId", "appType", "appVersion", "channel", "cookie"}
// Answers to /kls/request:
//   200 with the answer bytes as body                       success
//   X-Kls-Biz-Code: n, X-Kls-Biz-Desc: "code|text" (%-enc.)  business failure
//   X-Kls-Code: n, X-Kls-Desc: text (%-enc.)                 the service's own failure
//   200 with an empty body                                    empty answer
// Answers to the JSON paths are JSON (see the drive service's README).
#ifndef KLSSDK_WIRE_H_
#define KLSSDK_WIRE_H_

#include <json/json.h>

#include <string>

#include "klssdk/kls_types.h"

namespace kls {
namespace wire {

std::string Base64Encode(const std::string& bytes);
// Characters outside the alphabet are skipped; padding is optional.
std::string Base64Decode(const std::string& text);

std::string WriteJson(const Json::Value& value);
// False when |text| is not a JSON object.
bool ReadJsonObject(const std::string& text, Json::Value* out);

Json::Value LoginInfoToJson(const KlsLoginInfoMap& info);
// The kinds of an object of base64 texts by kind number; members that are no
// kind's name, or whose value is no text, are skipped.
KlsLoginInfoMap LoginInfoFromJson(const Json::Value& value);
// The same, checked: false (and why) when value is no object or a kind's
// value is no text, which makes the answer holding it malformed.
bool ReadLoginInfo(const Json::Value& value, KlsLoginInfoMap* out, std::string* why);
// The failure record; fields of another type count as absent.
KlsErrorInfos ErrorInfosFromJson(const Json::Value& value);

}  // namespace wire
}  // namespace kls

#endif  // KLSSDK_WIRE_H_
