// JSON forms of what crosses the channel. Texts are UTF-8 strings, 32-bit
// numbers JSON integers, 64-bit numbers decimal text.
//
//   login result  {"uin","st","stKey","webSt","code": text, "loginType": int}
//   proxy         {"kind": int, "options": {"type": int, "address","port","account","password": text}}
//   play request  {"fileId","reservedText","title","sourceUrl","hdUrl","cookie": text,
//                  "reservedInts": [6 ints], "vipLevel": int, "uin": decimal text}
//
// When read, a missing member takes its default (empty text, 0); a member
// of the wrong kind is an error.
#pragma once

#include <json/value.h>

#include <string>

#include "corekit/config/proxy_config.h"
#include "duct/JosnProtocolFactory.h"
#include "duct/VideoPlayClient.h"

namespace duct {

Json::Value LoginMsgToJson(const CJosnProtocolFactory::CZLoginMsg& msg);
Json::Value ProxyToJson(ProxyType kind, const _STPROXYOPTION& options);
bool ProxyFromJson(const Json::Value& value, ProxyType* kind, _STPROXYOPTION* options, std::string* error);
Json::Value PlayRequestToJson(const VideoPlayRequest& request);
bool PlayRequestFromJson(const Json::Value& value, VideoPlayRequest* request, std::string* error);

// Members of an object, with the defaults above.
bool ReadText(const Json::Value& object, const char* key, std::string* out, std::string* error);
bool ReadInt32(const Json::Value& object, const char* key, int32_t* out, std::string* error);
bool ReadUint64Text(const Json::Value& object, const char* key, uint64_t* out, std::string* error);

// Strict parse of one frame's payload into an object (no comments, no
// duplicate keys, nothing after the object).
bool ParseObject(const std::string& text, Json::Value* out, std::string* error);
// Compact UTF-8 text of a value.
std::string WriteJson(const Json::Value& value);

}  // namespace duct
