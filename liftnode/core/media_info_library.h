// libmediainfo, loaded at run time on first use: first from the folder set
// with SetSearchFolder (the add-on's own), then by plain name from the
// system's library path. Until it loads, every query answers
// "Unable to load libmediainfo" and the next use tries again.
//
// Thread ownership: the script thread.
#ifndef LIFTNODE_CORE_MEDIA_INFO_LIBRARY_H_
#define LIFTNODE_CORE_MEDIA_INFO_LIBRARY_H_

#include <cstddef>
#include <string>

#include "video_info.h"

namespace liftnode {

class MediaInfoLibrary {
 public:
  static constexpr const char* kFileName = "libmediainfo.so.0";
  static constexpr const wchar_t* kUnableToLoad = L"Unable to load libmediainfo";

  static MediaInfoLibrary& Get();

  void SetSearchFolder(std::string folder) { folder_ = std::move(folder); }
  // True once the library and its five entry points are there.
  bool Load();
  bool loaded() const { return handle_ != nullptr; }
  // The file the library was loaded from ("" until then).
  const std::string& loaded_from() const { return loaded_from_; }

  // The library's wide-text C interface.
  using NewFn = void* (*)();
  using OpenFn = size_t (*)(void*, const wchar_t*);
  using GetFn = const wchar_t* (*)(void*, int stream_kind, size_t stream_number,
                                   const wchar_t* parameter, int info_kind, int search_kind);
  using CloseFn = void (*)(void*);
  using DeleteFn = void (*)(void*);

  NewFn new_ = nullptr;
  OpenFn open_ = nullptr;
  GetFn get_ = nullptr;
  CloseFn close_ = nullptr;
  DeleteFn delete_ = nullptr;

 private:
  bool TryLoad(const std::string& file);

  std::string folder_;
  void* handle_ = nullptr;
  std::string loaded_from_;
};

// One file opened with libmediainfo: queries in stream 0, text information,
// searched by name.
class MediaInfoSource final : public MediaSource {
 public:
  explicit MediaInfoSource(MediaInfoLibrary& library);
  ~MediaInfoSource() override;
  MediaInfoSource(const MediaInfoSource&) = delete;
  MediaInfoSource& operator=(const MediaInfoSource&) = delete;

  void Open(const std::wstring& path) override;
  std::wstring Get(StreamKind kind, const wchar_t* parameter) override;

 private:
  MediaInfoLibrary& library_;
  void* handle_ = nullptr;
};

}  // namespace liftnode

#endif  // LIFTNODE_CORE_MEDIA_INFO_LIBRARY_H_
