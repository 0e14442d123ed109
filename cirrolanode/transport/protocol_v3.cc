/*
 * Carries one request to the SDK and turns the first ending notification into a single outcome.
 * Send passes the object itself as the callback; answers go through EndWithAnswer, failures and
 * time-outs are mapped to a code and text, and all of these paths meet in End. Code, description
 * and answer are stored before the finished closure runs, because that closure reads them.
 */
#include "protocol_v3.h"

#include <utility>

#include "command_name.h"
#include "error_text_table.h"
#include "transport_codes.h"
#include "transport_trace.h"

namespace cirrola {
namespace {

bool IsCannotConnect(int32_t sdk_code) {
  return sdk_code == -602 || sdk_code == -605 || sdk_code == -620 || sdk_code == -621 ||
         sdk_code == -808;
}

// A business failure: "code|text" split. A code that does not read as a
// non-zero number is no success: it becomes "the answer could not be unpacked".
void BusinessFailure(const KlsErrorInfos& errors, int32_t* code, std::string* text) {
  SplitBusinessDescription(errors.bizCode, errors.bizDesc.str(), code, text);
  // A description such as "abc|x" splits into code 0, which End would otherwise pass on as
  // success.
  if (*code == 0) {
    *code = kErrUnpack;
    text->clear();
  }
}

}  // namespace

CProtocolV3::CProtocolV3(int32_t number, const std::shared_ptr<KlsSDK>& sdk)
    : number_(number), sdk_(sdk) {
  TRANSPORT_TRACE("pKls:" << static_cast<const void*>(sdk.get()));
}

CProtocolV3::~CProtocolV3() { TRANSPORT_TRACE("~CProtocolV3"); }

void CProtocolV3::Send(const std::string& command, uint32_t timeout_ms) {
  TRANSPORT_TRACE("ChannelCommand.size()" << command.size());
  kx::strutf8 cmd(CommandToSend(command, number_));
  kx::strutf8 data;
  if (!request_.empty()) data = kx::strutf8(request_);
  // The member is weak, so this local reference keeps the SDK alive until sendRequest has
  // returned.
  std::shared_ptr<KlsSDK> sdk = sdk_.lock();
  TRANSPORT_TRACE(" pKlsPtr\t:" << static_cast<const void*>(sdk.get()));
  if (!sdk) {
    End(kErrCannotConnect, std::string());
    return;
  }
  TRANSPORT_TRACE(static_cast<const void*>(sdk.get()));
  sdk->sendRequest(data, cmd, timeout_ms, shared_from_this());
}

void CProtocolV3::didRequestTimeout() { TRANSPORT_TRACE("~didRequestTimeout"); }

void CProtocolV3::didSendDataStatusChanged(int32_t status) {
  (void)status;
  TRANSPORT_TRACE("~didSendDataStatusChanged");
}

void CProtocolV3::didReceivedData(std::shared_ptr<KlsData> data, const KlsErrorInfos& errors) {
  TRANSPORT_TRACE("~didReceviedData");
  EndWithAnswer(std::move(data), errors);
}

void CProtocolV3::EndWithAnswer(std::shared_ptr<KlsData> data, const KlsErrorInfos& errors) {
  if (errors.bizCode != 0) {
    int32_t code = 0;
    std::string text;
    BusinessFailure(errors, &code, &text);
    End(code, std::move(text));
    return;
  }
  if (number_ == 0) {
    End(kErrUnpack, std::string());
    return;
  }
  // Once ended, the answer is left alone, because the sender's completion is given a pointer into
  // it. It must be filled before End, which runs that completion.
  if (!ended_.load() && data && data->data.length() > 0) {
    answer_.assign(data->data.data(), static_cast<size_t>(data->data.length()));
  }
  End(0, std::string());
}

void CProtocolV3::didSendDataFail(const KlsErrorInfos& errors) {
  TRANSPORT_TRACE("~didSendDataFail");
  int32_t code = 0;
  std::string text;
  // The order sets the priority: a business code wins over an SDK code, and an SDK code over
  // klsCode.
  if (errors.bizCode != 0) {
    BusinessFailure(errors, &code, &text);
  } else if (errors.sdkCode == -807) {
    // bizCode is 0 here, so this ends as success without bytes, or as kErrUnpack when the command
    // number is 0.
    EndWithAnswer(std::make_shared<KlsData>(), errors);  // an empty answer
    return;
  } else if (IsCannotConnect(errors.sdkCode)) {
    code = kErrCannotConnect;
  } else if (errors.sdkCode != 0) {
    code = errors.sdkCode;
    text = errors.klsDesc.str();
  } else if (errors.klsCode != 0) {
    code = errors.klsCode;
    text = errors.klsDesc.str();
  } else {
    // A failure that says nothing is still a failure, never a success.
    code = kErrSendFailed;
  }
  End(code, std::move(text));
}

void CProtocolV3::didSendDataTimeout() {
  TRANSPORT_TRACE("~didSendDataTimeout");
  End(kErrTimeout, "传输超时");
}

void CProtocolV3::End(int32_t code, std::string description) {
  if (ended_.exchange(true)) return;  // ended already: the completion ran once
  code_ = code;
  description_ = std::move(description);
  // An empty description leaves the text already recorded for this code in place, so a preset is
  // not wiped.
  if (code_ != 0) recordErrorText(code_, description_);
  // Moved to a local so that whatever the closure captured is released when End returns, not when
  // the request is destroyed.
  std::function<void()> finished = std::move(finished_);
  finished_ = nullptr;
  if (finished) finished();
}

}  // namespace cirrola
