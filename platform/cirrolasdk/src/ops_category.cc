// Category file lists and the recent share list.
//
// Both lists are incremental: the instance remembers, per list, the server
// version its last answer reached and asks only for the changes since then,
// unless the caller holds nothing (count 0), when the whole list comes again.
// When the server cannot tell the changes any more (overflow), the answer
// carries the clear flag and the instance asks again from the start, once.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
#include "service_names.h"

namespace {

constexpr int32_t kLibInfoList = 26113;
using kxops::kLibGet;
constexpr int32_t kShareList = 12008;
using kxops::kShare;
// load_type of the share list request: 1 the recent list, 2 its next part.
constexpr int32_t kRecentFirst = 1;
constexpr int32_t kRecentMore = 2;
// Overflow answers after which a request gives up (the first one re-asks).
constexpr int kMaxOverflows = 2;

// The server version each instance's lists last reached. Read when a request
// is made (any thread), written by answers (where they arrive).
class ListVersions {
 public:
  static ListVersions& Get() {
    static auto* versions = new ListVersions();  // lives as long as the instances
    return *versions;
  }
  // The list of the recent shares is kept beside the categories.
  static int64_t ShareList() { return INT64_MIN; }

  std::string Of(int32_t id, int64_t list) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = versions_.find({id, list});
    return it == versions_.end() ? std::string() : it->second;
  }
  void Set(int32_t id, int64_t list, std::string version) {
    std::lock_guard<std::mutex> hold(lock_);
    versions_[{id, list}] = std::move(version);
  }

 private:
  std::mutex lock_;
  std::map<std::pair<int32_t, int64_t>, std::string> versions_;
};

// One request for a category's list: a page, or (recursive) every page.
// Lives in the exchanges under way; each answer asks for the next page.
struct CategoryRequest : std::enable_shared_from_this<CategoryRequest> {
  kxCirrolaSDK::Core* core = nullptr;
  int32_t id = 0;
  int32_t category = 0;
  bool flag = false;
  uint32_t count = 0;
  bool recursive = false;
  kxCategoryFileListDone done;
  bool first = true;
  int overflows = 0;

  void Ask(const std::string& version) {
    auto envelope = NewEnvelope();
    cirrola::LibInfoListGetMsgReq* req = envelope->mutable_reqmsg_body()->mutable_libinfolistgetmsgreq_body();
    req->set_lib_id(category);
    req->set_load_type(flag ? 1 : 0);
    req->set_local_version(version);
    req->set_count(static_cast<int32_t>(count));
    auto self = shared_from_this();
    core->ExchangeFor<cirrola::LibInfoListGetMsgRsp>(
        envelope, kLibInfoList, kLibGet, KXOP_RSP(libinfolistgetmsg),
        [self](int32_t code, std::shared_ptr<cirrola::LibInfoListGetMsgRsp> rsp) { self->Answered(code, rsp); });
  }

  void Answered(int32_t code, const std::shared_ptr<cirrola::LibInfoListGetMsgRsp>& rsp) {
    const bool was_first = first;
    first = false;
    kxFileListResult record;
    if (code != 0) return done(record, was_first, true, kxCirrolaDataFromNetwork, code);
    if (rsp->overflow_flag()) {
      ListVersions::Get().Set(id, category, std::string());
      record.second = true;
      const bool again = ++overflows < kMaxOverflows;
      done(record, was_first, !again, kxCirrolaDataFromNetwork, 0);
      if (again) Ask(std::string());
      return;
    }
    record.text = rsp->server_version();
    record.first = rsp->finish_flag() != 0;
    record.firstList = std::make_shared<kxFileList>();
    record.secondList = std::make_shared<kxFileList>();
    for (const cirrola::FileItem& f : rsp->fileitem_items()) {
      (f.has_been_deleted() ? record.secondList : record.firstList)->push_back(std::make_shared<cirrola::FileItem>(f));
    }
    ListVersions::Get().Set(id, category, rsp->server_version());
    // A page without items ends a walk too, whatever the server says.
    const bool walk_ends = record.first || rsp->fileitem_items_size() == 0;
    done(record, was_first, recursive ? walk_ends : record.first, kxCirrolaDataFromNetwork, 0);
    if (recursive && !walk_ends) Ask(rsp->server_version());
  }
};

void StartCategoryRequest(kxCirrolaSDK::Core* core, int32_t id, int32_t category, bool flag, uint32_t count,
                          bool recursive, kxCategoryFileListDone done) {
  auto request = std::make_shared<CategoryRequest>();
  request->core = core;
  request->id = id;
  request->category = category;
  request->flag = flag;
  request->count = count;
  request->recursive = recursive;
  request->done = std::move(done);
  request->Ask(count == 0 ? std::string() : ListVersions::Get().Of(id, category));
}

// One request for the recent share list.
struct ShareListRequest : std::enable_shared_from_this<ShareListRequest> {
  kxCirrolaSDK::Core* core = nullptr;
  int32_t id = 0;
  bool flag = false;
  uint32_t count = 0;
  kxRecentShareListDone done;
  bool first = true;
  int overflows = 0;

  void Ask(const std::string& version) {
    auto envelope = NewEnvelope();
    cirrola::CirrolaShareListMsgReq* req = envelope->mutable_reqmsg_body()->mutable_cirrolasharelistmsgreq_body();
    req->set_load_type(flag ? kRecentMore : kRecentFirst);
    req->set_local_ver(version);
    req->set_offset(version.empty() ? 0 : static_cast<int32_t>(count));
    auto self = shared_from_this();
    core->ExchangeFor<cirrola::CirrolaShareListMsgRsp>(
        envelope, kShareList, kShare, KXOP_RSP(cirrolasharelistmsg),
        [self](int32_t code, std::shared_ptr<cirrola::CirrolaShareListMsgRsp> rsp) { self->Answered(code, rsp); });
  }

  void Answered(int32_t code, const std::shared_ptr<cirrola::CirrolaShareListMsgRsp>& rsp) {
    const bool was_first = first;
    first = false;
    if (code != 0) return done(nullptr, was_first, true, false, kxCirrolaDataFromNetwork, code);
    if (rsp->over_flow()) {
      ListVersions::Get().Set(id, ListVersions::ShareList(), std::string());
      const bool again = ++overflows < kMaxOverflows;
      done(nullptr, was_first, !again, true, kxCirrolaDataFromNetwork, 0);
      if (again) Ask(std::string());
      return;
    }
    auto items = std::make_shared<kxShareItemList>();
    for (const cirrola::CirrolaShareListItem& s : rsp->item()) {
      items->push_back(std::make_shared<cirrola::CirrolaShareListItem>(s));
    }
    ListVersions::Get().Set(id, ListVersions::ShareList(), rsp->server_ver());
    done(std::move(items), was_first, rsp->done() != 0, false, kxCirrolaDataFromNetwork, 0);
  }
};

}  // namespace

void kxCirrolaSDK::fetchFileList(int32_t category, bool flag, uint32_t count, kxCategoryFileListDone done) {
  if (m_core->Scripted("fetchFileList", done)) return;
  StartCategoryRequest(m_core.get(), id(), category, flag, count, false, std::move(done));
}

void kxCirrolaSDK::fetchFileListRecursively(int32_t category, uint32_t count, kxCategoryFileListDone done) {
  if (m_core->Scripted("fetchFileListRecursively", done)) return;
  StartCategoryRequest(m_core.get(), id(), category, false, count, true, std::move(done));
}

void kxCirrolaSDK::fetchRecentShareList(bool flag, uint32_t count, kxRecentShareListDone done) {
  if (m_core->Scripted("fetchRecentShareList", done)) return;
  auto request = std::make_shared<ShareListRequest>();
  request->core = m_core.get();
  request->id = id();
  request->flag = flag;
  request->count = count;
  request->done = std::move(done);
  request->Ask(count == 0 ? std::string() : ListVersions::Get().Of(id(), ListVersions::ShareList()));
}
