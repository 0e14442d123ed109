/*
 * Maps engine codes and system error numbers to readable text. errorText looks a code up in one
 * shared table and picks the Chinese or English column its caller asks for, while
 * localisedSystemError reads the engine's language setting itself, taking English from the C
 * library and Chinese from the switch. A number without an entry gets a general text, so a nonzero
 * code still yields a message.
 */
#include "kxErrorText.h"

#include <cstring>
#include <map>

#include "kxFetchKitPrv.h"

namespace fetchkit {
namespace {

struct Texts {
  const char* zh;
  const char* en;
};

// Never destroyed: the engine's transfer threads can still be ending a request
// while the process runs its exit handlers.
const std::map<int, Texts>& table() {
  // Most keys are a base plus a detail: libcurl's result 28 (timed out) is 100000 + 28 = 100028,
  // and HTTP 404 is 200000 + 404 = 200404.
  static const auto& t = *new std::map<int, Texts>{
      {100005, {"无法解析代理", "Couldn't resolve proxy"}},
      {100006, {"无法解析域名", "Couldn't resolve host"}},
      {100007, {"无法连接到服务器", "Failed to connect to host or proxy"}},
      {100028, {"操作超时", "Operation timeout"}},
      {100035, {"建立安全连接失败", "A problem occurred somewhere in the SSL/TLS handshake"}},
      {100056, {"接收数据失败", "Failure with receiving network data"}},
      {200306, {"切换代理", "Switch Proxy"}},
      {200400, {"请求失败", "Bad Request"}},
      {200403, {"禁止访问", "Forbidden"}},
      {200404, {"无法连接服务器", "Not Found"}},
      {200500, {"服务器内部错误", "Internal Server Error"}},
      {10006, {"读取上传数据失败", "read data failed"}},
      {10007, {"通道数据异常", "channel data error"}},
      {10008, {"通道数据异常", "channel data error"}},
      {10009, {"通道校验出错", "channel check error"}},
  };
  return t;
}

}  // namespace

std::string errorText(int code, bool english) {
  if (code == 0) return "";
  // A miss is normal, as for 200502, and falls through to the general text.
  auto it = table().find(code);
  if (it != table().end()) return english ? it->second.en : it->second.zh;
  return english ? "server is busy" : "服务繁忙";
}

std::string systemErrorTextZh(int err) {
  switch (err) {
    case 1: return "操作被禁止";
    case 2: return "没有此文件或目录";
    case 9: return "错误的文件描述符";
    case 10: return "没有子进程";
    case 12: return "无法分配内存";
    case 13: return "没有权限";
    case 14: return "错误的地址";
    case 16: return "设备资源繁忙";
    case 17: return "文件已存在";
    case 19: return "操作系统不支持此设备";
    case 20: return "这不是一个目录";
    case 21: return "这是一个目录";
    case 22:
    case 23: return "打开过多文件";
    case 24: return "操作过多文件";
    case 27: return "文件过大";
    case 28: return "磁盘空间不足";
    case 29: return "寻址错误";
    case 30: return "只读文件系统";
    case 31: return "链接过多";
    case 32: return "管道异常";
    case 36: return "资源死锁";
    case 139: return "操作繁忙";
    default: return "系统错误";
  }
}

std::string localisedSystemError(int err) {
  if (kxFetchKitPrv::sharedInstance()->english.load()) {
    char buf[256];
    // This strerror_r returns a pointer that need not point into buf, so the string is built from
    // the return value.
    return std::string(strerror_r(err, buf, sizeof buf));
  }
  return systemErrorTextZh(err);
}

std::string invalidNameText(bool english) { return english ? "invalid file name" : "文件名无效"; }

std::string shaMismatchText(bool english) {
  return english ? "file check failed" : "文件校验失败";
}

}  // namespace fetchkit
