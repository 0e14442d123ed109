// Settings of ours that the lite schema carries.
#ifndef PROTO_LITE_SCHEMA_SETTINGS_H_
#define PROTO_LITE_SCHEMA_SETTINGS_H_

namespace cirrola {

// Default text of ShareDirFileUploadMsgRsp.inside_upload_ip, as written into
// proto/cirrola_lite_message.proto. It is a placeholder in a private network,
// not a server of the service: an answer that does not carry the field has no
// inside upload address, so code that uploads must test has_inside_upload_ip()
// and never connect to this text.
inline constexpr char kInsideUploadIpDefault[] = "10.255.255.1";

}  // namespace cirrola

#endif  // PROTO_LITE_SCHEMA_SETTINGS_H_
