#include "easy_pool.h"

#include <utility>

namespace kls {

EasyPool::Applied::Applied(const Settings& s) : settings(s) {
  for (const auto& entry : settings.resolve) resolve = curl_slist_append(resolve, entry.c_str());
}

EasyPool::Applied::~Applied() {
  if (resolve) curl_slist_free_all(resolve);
}

EasyPool::~EasyPool() {
  Clear();
  // Handles still lent belong to jobs that never came back (the worker
  // ended with them); let them go too.
  for (auto& entry : lent_) curl_easy_cleanup(entry.first);
  lent_.clear();
}

void EasyPool::Clear() {
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
  idle_.clear();
}

CURL* EasyPool::Take(const Settings& settings) {
  if (!current_ || current_->settings != settings) {
    Clear();
    current_ = std::make_shared<const Applied>(settings);
  }
  CURL* easy = nullptr;
  if (!idle_.empty()) {
    easy = idle_.back();
    idle_.pop_back();
  } else {
    easy = curl_easy_init();
    if (!easy) return nullptr;
    Apply(easy, *current_);
  }
  lent_[easy] = current_;
  return easy;
}

void EasyPool::Give(CURL* easy) {
  if (!easy) return;
  auto it = lent_.find(easy);
  const bool current = it != lent_.end() && it->second == current_;
  if (it != lent_.end()) lent_.erase(it);
  if (!current || idle_.size() >= kMaxIdle) {
    curl_easy_cleanup(easy);
    return;
  }
  // Nothing of the finished job stays reachable from an idle handle.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  idle_.push_back(easy);
}

void EasyPool::Apply(CURL* easy, const Applied& applied) const {
  const Settings& s = applied.settings;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (hooks_.open) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, hooks_.open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, hooks_.data);
  }
  if (hooks_.close) {
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, hooks_.close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, hooks_.data);
  }
  // libcurl's own reads are of 16 KiB: with 64 KiB a big answer takes a
  // quarter of the reads and socket checks; a small one is read at once
  // either way.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBytes);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, s.loopback ? "http" : "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Off loopback only HTTPS, with the peer's certificate and name checked.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, s.ca_file.c_str());
  if (applied.resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, applied.resolve);
  if (!s.proxy_url.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, s.proxy_url.c_str());
    if (!s.proxy_user.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, s.proxy_user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, s.proxy_password.c_str());
    }
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // neither a set proxy nor the environment's
  }
}

}  // namespace kls
