// Error texts of failed operations: composition from the operation text,
// the network state and the local texts, read from a temporary text folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "corekit/config/config_center.h"
#include "corekit/errtext/format_error_code.h"
#include "corekit/util/format.h"
#include "corekit/service/host_slots.h"
#include "mainstay/OVLog.h"
#include "netsense/include/netsense/net_environment_info.h"
#include "temp_folder.h"

using namespace Kore;

namespace {

// The network-environment object as the host hands it out; its probe
// answers the route state the test chose.
class NetEnv final : public INetEnvironmentInfo {
 public:
  // Refresh() hands this value out: the tests use 1 for a present network and 0 for a missing one.
  int route = 1;
  // Counts the calls of Refresh(), so that a test can tell how often one formatted text asked for
  // the network state.
  int probes = 0;
  // Any interface id gets this same object. AddRef() and Release() return a constant and never
  // delete, because the object is a plain member of ObjectMgr and lives exactly as long as that.
  HRESULT QueryInterface(REFIID, void** ppv) override { *ppv = this; return S_OK; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Refresh(int* changed, int* routeState) override {
    ++probes;
    // A caller that does not care about changes may pass null here; the route state is written on
    // every call.
    if (changed) *changed = 0;
    *routeState = route;
    return S_OK;
  }
  // From here on each method answers S_FALSE and leaves its output parameters unwritten, so a text
  // can depend on the network through Refresh() alone.
  HRESULT CheckChange(int*, int*) override { return S_FALSE; }
  HRESULT GetMachineName(BSTR*) override { return S_FALSE; }
  HRESULT GetLocalAddress(int*) override { return S_FALSE; }
  HRESULT GetLocalAddressText(BSTR*) override { return S_FALSE; }
  HRESULT GetAdapterLink(int*, BSTR*, BSTR*, BSTR*, BSTR*) override { return S_FALSE; }
  HRESULT GetAdapterKind(int*, BSTR*) override { return S_FALSE; }
  HRESULT GetMacAddress(BSTR*) override { return S_FALSE; }
  HRESULT GetRouteState(int*) override { return S_FALSE; }
  HRESULT GetReadyFlag(int*) override { return S_FALSE; }
  HRESULT SelectCurrentAdapter(BSTR*) override { return S_FALSE; }
};

class ObjectMgr final : public IObjectMgr {
 public:
  NetEnv env;
  HRESULT GetService(REFGUID id, void** ppv) override {
    // Any other service id fails and leaves *ppv untouched.
    if (!IsEqualGUID(id, IID_INetEnvironmentInfo)) return E_FAIL;
    *ppv = static_cast<INetEnvironmentInfo*>(&env);
    return S_OK;
  }
};

std::string Utf8(const COVStringW& s) { return s.ToUtf8(); }

class ErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cirrola_testing::MakeTempFolder("errtext-");
    std::ofstream f(dir_ + "/platform.txt");
    f << "OptType_Delete=删除失败\n"
         "OptType_Copy=复制失败\n"
         "OptType_UpLoad=上传失败\n"
         "OptType_ShareNote=分享失败\n"
         "ErrFile_Format=文件“%s”\n"
         "ErrFiles_Format=“%s”等文件\n"
         "Err_Restry=请稍后重试\n"
         "Err_RecycleFull=回收站已满\n"
         "Err_510005=网络未连接\n"
         "Err_514305=笔记不存在\n"
         "Err_1028=单次最多%u个文件\n"
         "Err_1029=文件超过%s\n"
         "Err_1083=名称超过%u个字符\n"
         "Err_510026=超过%u个\n"
         "Err_7=操作被拒绝\n";
    // Closing writes the buffered lines to disk before the folder is announced to the text lookup.
    f.close();
    OVSetTextFolder(dir_);
    SetObjectMgr(&mgr_);
  }
  void TearDown() override {
    // mgr_ is destroyed together with the fixture, so the global pointer to it has to be withdrawn
    // first.
    SetObjectMgr(nullptr);
    OVSetTextFolder("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Format(Operation_Type op, int code, const char* file = "", int multi = 0) {
    // The output starts with a text of its own, so the row that expects "" also proves that
    // FormatErrorCode() replaces old content instead of leaving or extending it.
    COVStringW out(u"stale");
    FormatErrorCode(out, op, code, COVStringW(UTF8, file), multi);
    return Utf8(out);
  }
  std::string dir_;
  ObjectMgr mgr_;
};

}  // namespace

TEST_F(ErrorTextTest, Table) {
  struct Row {
    Operation_Type op;
    int code;
    const char* file;
    int multi;
    int route;
    const char* expected;
  };
  // No configuration center exists here, so code 7 never brings up its local text Err_7. With
  // route 0 the text of Err_510005 comes first: copying gives "网络未连接" + "，" + "复制失败" + "。", while
  // uploading shows one text alone, without closing punctuation.
  const Row rows[] = {
      // Deleting into a full recycle bin.
      {OptType_Delete, 1083, "", 0, 1, "回收站已满"},
      // Network present, nothing known about the code.
      {OptType_Copy, 0, "", 0, 1, "复制失败，请稍后重试。"},
      {OptType_Copy, 0, "a.txt", 0, 1, "文件“a.txt”复制失败，请稍后重试。"},
      {OptType_Copy, 0, "a.txt", 1, 1, "“a.txt”等文件复制失败，请稍后重试。"},
      // No network.
      {OptType_Copy, 7, "", 0, 0, "网络未连接，复制失败。"},
      {OptType_UpLoad, 7, "", 0, 0, "网络未连接"},
      {OptType_UpLoad, 0, "", 0, 1, "上传失败"},
      // No operation text: the error text alone.
      {OptType_NoOperationText, 7, "", 0, 0, "网络未连接"},
      {OptType_NoOperationText, 0, "", 0, 1, ""},
      // The note that is gone.
      {OptType_ShareNote, 514305, "", 0, 1, "笔记不存在，请稍后重试。"},
      {OptType_ShareNote, 0, "", 0, 1, "分享失败，请稍后重试。"},
  };
  for (const Row& r : rows) {
    // The route must be set before Format(), which asks for it during the call.
    mgr_.env.route = r.route;
    EXPECT_EQ(Format(r.op, r.code, r.file, r.multi), r.expected)
        << "op " << r.op << " code " << r.code << " file " << r.file;
  }
}

TEST_F(ErrorTextTest, LongFileNamesAreShortenedTo31Characters) {
  // Sixty characters are well past the limit of 31, so the name cannot come through whole.
  const std::string name(60, 'x');
  const std::string text = Format(OptType_Copy, 0, name.c_str());
  const std::string prefix = "文件“";
  ASSERT_EQ(text.rfind(prefix, 0), 0u);
  // Positions count UTF-8 bytes here, and the quotes take several bytes each. The piece between
  // them is therefore turned back into a COVStringW before its length is compared in characters.
  const size_t close = text.find("”");
  COVStringW shown(UTF8, text.substr(prefix.size(), close - prefix.size()).c_str());
  EXPECT_EQ(shown.GetLength(), 31);
}

TEST_F(ErrorTextTest, MissingNetworkServiceCountsAsPresentAndAsserts) {
  // This takes back the manager that SetUp() installed, so the lookup of the network service finds
  // none. The text still comes out as with route 1.
  SetObjectMgr(nullptr);
  int asserts = 0;
  // The handler holds a reference to the local counter, so the previous handler must be back in
  // place before this test returns.
  OVAssertHandler prev = OVSetAssertHandler([&](const char* e, const char*, int) {
    EXPECT_STREQ(e, "0");
    return ++asserts;
  });
  EXPECT_EQ(Format(OptType_Copy, 0), "复制失败，请稍后重试。");
  EXPECT_EQ(asserts, 1);
  OVSetAssertHandler(prev);
}

TEST_F(ErrorTextTest, WithoutServerTextTheNetworkIsProbedOnce) {
  mgr_.env.probes = 0;
  Format(OptType_Copy, 0);
  EXPECT_EQ(mgr_.env.probes, 1);
}

TEST(ErrorText, LimitCodes) {
  // 510025 belongs to the limit codes although the text file has no entry for it; the last test
  // shows what is displayed then.
  for (int c : {1028, 1029, 1083, 510025, 510026, 510028, 510029, 515013}) EXPECT_EQ(IsLimitErrorCode(c), 1) << c;
  for (int c : {0, 1013, 510005, 1030}) EXPECT_EQ(IsLimitErrorCode(c), 0) << c;
}

TEST_F(ErrorTextTest, WithTheConfigurationCenter) {
  // The pointer is not kept, since the object is reached through GetSingletonPtr() from the next
  // line on. Release() at the end is needed because the other tests expect texts composed without
  // a center.
  new CConfigCenter();
  CConfigCenter::GetSingletonPtr()->SetErrCodeInfo(4242, u"服务器说不行");
  COVStringW size;
  // The expected size comes from the formatter itself: 2147483648 is 2 * 1024^3, which reads
  // "2.0GB", so the row for 1029 expects "[1029]文件超过2.0GB，复制失败。".
  FormatFileSize1(2147483648ULL, size);
  struct Row {
    Operation_Type op;
    int code;
    int multi;
    std::string expected;
  };
  // The numbers 65535, 2047 and 0 are what the center answers when nobody has set a limit. A local
  // text carries its code in brackets, the server's own text does not.
  const Row rows[] = {
      // The server's own text first.
      {OptType_UpLoad, 4242, 0, "服务器说不行"},
      {OptType_Copy, 4242, 1, "服务器说不行，复制失败。"},
      // The local text with its code, and the limits of the center.
      {OptType_Copy, 7, 0, "[7]操作被拒绝，复制失败。"},
      {OptType_Copy, 7, 1, "复制失败，请稍后重试。"},  // several files: only limit codes
      {OptType_Copy, 1028, 1, "[1028]单次最多65535个文件，复制失败。"},
      {OptType_Copy, 1029, 0, "[1029]文件超过" + size.ToUtf8() + "，复制失败。"},
      {OptType_Copy, 1083, 0, "[1083]名称超过2047个字符，复制失败。"},
      {OptType_Copy, 510026, 0, "[510026]超过0个，复制失败。"},
      {OptType_Copy, 510025, 0, "[510025]，复制失败。"},  // a limit code without a text
      {OptType_Copy, 9999, 0, "[9999]，复制失败。"},
      {OptType_Delete, 1083, 0, "回收站已满"},
      {OptType_Other, 7, 0, "[7]操作被拒绝"},
  };
  for (const Row& r : rows) {
    // The route keeps its default of 1, so no row can pick up the text for a missing network.
    EXPECT_EQ(Format(r.op, r.code, "", r.multi), r.expected) << "op " << r.op << " code " << r.code;
  }
  Kore::Singleton<CConfigCenter>::Release();
}
