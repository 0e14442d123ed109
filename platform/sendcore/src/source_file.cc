/*
 * Reads one source through the file object that the host's delegate creates. The constructor
 * obtains that object, Open makes it ready, and the destructor closes it if opened and hands it
 * back. Digest walks the file chunk by chunk through ReadFully, which joins the host's short reads
 * into full ones.
 */
#include "source_file.h"

#include <json/json.h>

#include "digests.h"

namespace sendcore {

std::string SourceFile::Describe(const std::string& path) {
  Json::Value description(Json::objectValue);
  description["fileID"] = path;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, description);
}

SourceFile::SourceFile(std::shared_ptr<kxRESTfulDelegate> delegate, const std::string& path)
    : delegate_(std::move(delegate)) {
  if (delegate_) file_ = delegate_->createFile(Describe(path));
}

SourceFile::~SourceFile() {
  // A non-null file_ implies a non-null delegate_, so releaseFile below needs no check of its own.
  if (!file_) return;
  if (opened_) file_->close();
  delegate_->releaseFile(file_);
}

int32_t SourceFile::Open() {
  if (!file_) return -1;
  int32_t rc = file_->open();
  opened_ = rc == 0;
  return rc;
}

uint64_t SourceFile::Size() { return file_ ? file_->size() : 0; }

int32_t SourceFile::ReadFully(char* buffer, uint32_t& count, int64_t offset) {
  if (!file_) return -1;
  uint32_t done = 0;
  while (done < count) {
    uint32_t part = count - done;
    // |part| goes in as the room left and comes back as the bytes read. With count 10, reads of 6
    // and then 0 give count 6 and return 0.
    int32_t rc = file_->read(buffer + done, part, offset + done);
    if (rc != 0) {
      count = done;
      return rc;
    }
    if (part == 0) break;
    done += part;
  }
  count = done;
  return 0;
}

SourceFile::DigestResult SourceFile::Digest(uint64_t size, const std::atomic<bool>& stop,
                                            const std::function<void(int64_t)>& progress,
                                            std::vector<std::string>* digests, int32_t* error) {
  constexpr uint32_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  FileDigests hash;
  uint64_t done = 0;
  while (done < size) {
    if (stop.load()) return DigestResult::kStopped;
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunk, size - done));
    int32_t rc = ReadFully(buffer.data(), count, static_cast<int64_t>(done));
    // A zero count with rc 0 means the file ended before |size|. *error is then 0, which lets the
    // caller tell a shrunken source from a read error.
    if (rc != 0 || count == 0) {
      *error = rc;
      return DigestResult::kReadFailed;
    }
    hash.Update(buffer.data(), count);
    done += count;
    if (progress) progress(static_cast<int64_t>(done));
  }
  *digests = hash.Finish();
  return DigestResult::kDone;
}

}  // namespace sendcore
