/*
 * Finds libmediainfo with dlopen, then passes each source's open, query and close through the
 * function pointers dlsym returned. Load has to succeed before a MediaInfoSource is built, since
 * the source takes its handle in the constructor and loads nothing itself. A source built earlier
 * stays inert: Open does nothing and Get answers kUnableToLoad.
 */
#include "media_info_library.h"

#include <dlfcn.h>

namespace liftnode {
namespace {

// Values of the library's MediaInfo_info_C: Info_Text, and for the search
// kind Info_Name.
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

}  // namespace

MediaInfoLibrary& MediaInfoLibrary::Get() {
  // Created on first use and not deleted, so it outlives static destruction at exit.
  static MediaInfoLibrary* library = new MediaInfoLibrary();
  return *library;
}

bool MediaInfoLibrary::TryLoad(const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  new_ = reinterpret_cast<NewFn>(dlsym(handle, "MediaInfo_New"));
  open_ = reinterpret_cast<OpenFn>(dlsym(handle, "MediaInfo_Open"));
  get_ = reinterpret_cast<GetFn>(dlsym(handle, "MediaInfo_Get"));
  close_ = reinterpret_cast<CloseFn>(dlsym(handle, "MediaInfo_Close"));
  delete_ = reinterpret_cast<DeleteFn>(dlsym(handle, "MediaInfo_Delete"));
  // All five or none: handle_ is set after this check, so loaded() also vouches for the pointers.
  if (!new_ || !open_ || !get_ || !close_ || !delete_) {
    new_ = nullptr, open_ = nullptr, get_ = nullptr, close_ = nullptr, delete_ = nullptr;
    dlclose(handle);
    return false;
  }
  handle_ = handle;
  loaded_from_ = file;
  return true;
}

bool MediaInfoLibrary::Load() {
  if (handle_) return true;
  if (!folder_.empty() && TryLoad(folder_ + "/" + kFileName)) return true;
  return TryLoad(kFileName);
}

MediaInfoSource::MediaInfoSource(MediaInfoLibrary& library) : library_(library) {
  if (library_.loaded()) handle_ = library_.new_();
}

MediaInfoSource::~MediaInfoSource() {
  if (!handle_) return;
  library_.close_(handle_);
  library_.delete_(handle_);
}

void MediaInfoSource::Open(const std::wstring& path) {
  if (handle_) library_.open_(handle_, path.c_str());
}

std::wstring MediaInfoSource::Get(StreamKind kind, const wchar_t* parameter) {
  if (!handle_) return MediaInfoLibrary::kUnableToLoad;
  const wchar_t* text =
      library_.get_(handle_, static_cast<int>(kind), 0, parameter, kInfoText, kInfoName);
  // Null becomes empty text, because a wstring cannot be built from a null pointer.
  return text ? std::wstring(text) : std::wstring();
}

}  // namespace liftnode
