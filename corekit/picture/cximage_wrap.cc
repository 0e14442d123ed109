/*
 * Turns a picture file into a smaller copy in a fresh cache folder. The constructor loads the
 * picture and reports nothing, so a failed load first shows when SaveImage tests the image.
 * SaveImage then picks the output path, calls the virtual Compress of the concrete class and
 * writes through Save; a failure in one step ends the chain. Copies of a wrapper share one image
 * through m_spImage, so scaling through one copy changes what the others hold.
 */
#include "corekit/picture/cximage_wrap.h"

#include <cstdio>

#include "corekit/exec/exec_log.h"
#include "corekit/records/ids.h"
#include "corekit/thread/time.h"
#include "corekit/util/file_ops.h"
#include "corekit/util/folders.h"
#include "corekit/util/path.h"
#include "cximage/ximajpg.h"
#include "win/utf.h"

namespace {
// Output folders tried before giving up: a fresh unique id is practically
// never taken, so reaching this means the folder test itself is broken.
constexpr int kMaxFolderAttempts = 16;

std::string Narrow(const COVStringW& s) { return Utf16ToUtf8(s.str()); }
}  // namespace

CxImageWrap::CxImageWrap(const COVStringW& srcPath, int64_t maxHeight, int64_t maxWidth)
    : m_strSrcPath(srcPath) {
  if (maxHeight <= 0 || maxWidth <= 0) return;
  m_llMaxHeight = maxHeight;
  m_llMaxWidth = maxWidth;
  const int dot = srcPath.ReverseFind(u'.');
  const COVStringW ext = dot >= 0 ? srcPath.Mid(dot + 1) : srcPath;
  const int format = GetTypeIdFromName(ext);
  if (format == CXIMAGE_FORMAT_JPG) {
    m_spImage = std::make_shared<CxImageJPG>();
    const Kore::Time start = Kore::Time::Now();
    m_spImage->Load(srcPath, CXIMAGE_FORMAT_JPG);
    const int64_t ms = Kore::Time::Now() - start;
    KORE_LOG(0, u"CxImageWrap", u"CxImageWrap::CxImageWrap", 1, u"CXIMAGE_LOG", u"%I64d", ms);
    if (m_spImage->GetType() == CXIMAGE_FORMAT_JPG && m_spImage->IsValid()) return;
    // A name that says JPEG may sit on other content, so the file is loaded again with the format
    // left open.
    m_spImage = std::make_shared<CxImage>(CXIMAGE_FORMAT_UNKNOWN);
    m_spImage->Load(srcPath, CXIMAGE_FORMAT_UNKNOWN);
  } else {
    m_spImage = std::make_shared<CxImage>(CXIMAGE_FORMAT_UNKNOWN);
    m_spImage->Load(srcPath, format);
    if (m_spImage->GetType() != CXIMAGE_FORMAT_JPG) return;
    // Content that turned out to be JPEG is reloaded as CxImageJPG, because Save can carry the
    // EXIF block over only through that class.
    m_spImage = std::make_shared<CxImageJPG>();
    m_spImage->Load(srcPath, CXIMAGE_FORMAT_UNKNOWN);
  }
}

CxImageWrap::~CxImageWrap() = default;

int CxImageWrap::IsImageValid() const { return (m_spImage && m_spImage->IsValid()) ? 1 : 0; }

int CxImageWrap::GetTypeIdFromName(const WCHAR* ext) {
  if (!ext) return CXIMAGE_FORMAT_UNKNOWN;
  // Three letters decide: "jpeg" is cut to "jpe" and "jfif" to "jfi".
  COVStringW e = COVStringW(ext).Left(3);
  e.MakeLower();
  if (e == u"bmp") return CXIMAGE_FORMAT_BMP;
  if (e == u"jpg" || e == u"jpe" || e == u"jfi") return CXIMAGE_FORMAT_JPG;
  if (e == u"gif") return CXIMAGE_FORMAT_GIF;
  if (e == u"png") return CXIMAGE_FORMAT_PNG;
  if (e == u"ico" || e == u"cur") return CXIMAGE_FORMAT_ICO;
  return CXIMAGE_FORMAT_UNKNOWN;
}

int CxImageWrap::IsJpgImage() const {
  COVStringW ext = Kore::GetFileExt(m_strSrcPath);
  ext.MakeLower();
  return ext == u"jpg" ? 1 : 0;
}

int CxImageWrap::MakePicPath() {
  COVStringW folder;
  int attempts = 0;
  do {
    if (++attempts > kMaxFolderAttempts) return 0;
    folder.Format(u"%s/NotePicCache/%s", Kore::GetTempDir().GetString(),
                  Kore::GetUniqueId().GetString());
  } while (Kore::IsFolderExist(folder));
  Kore::CreateFolder(folder);
  // The folder is tested again because the result of CreateFolder is not looked at.
  if (!Kore::IsFolderExist(folder)) return 0;
  COVStringW name;
  Kore::GetFileName(m_strSrcPath, name);
  m_strDstPath.Format(u"%s/%s", folder.GetString(), name.GetString());
  return 1;
}

int CxImageWrap::SaveImage(COVStringW& outPath, int value) {
  if (!IsImageValid()) return 0;
  if (!MakePicPath()) return 0;
  if (!Compress()) return 0;
  m_nSaveValue = value;
  if (!Save(m_strDstPath)) return 0;
  outPath = m_strDstPath;
  return 1;
}

bool CxImageWrap::Save(const COVStringW& fileName) {
  if (!m_spImage) return false;
  FILE* out = std::fopen(Narrow(fileName).c_str(), "wb+");
  if (!out) return false;
  bool ok;
  CxImageJPG* jpg = dynamic_cast<CxImageJPG*>(m_spImage.get());
  if (m_spImage->GetType() == CXIMAGE_FORMAT_JPG && jpg) {
    if (FILE* src = std::fopen(Narrow(m_strSrcPath).c_str(), "rb")) {
      CxIOFile srcFile(src);
      jpg->DecodeExif(&srcFile);
      std::fclose(src);
    }
    CxIOFile outFile(out);
    ok = jpg->Encode(&outFile);
  } else {
    ok = m_spImage->Encode(out, m_spImage->GetType());
  }
  // Buffered bytes may reach the disk only in fclose, so a full disk can first show here.
  if (std::fclose(out) != 0) ok = false;
  // A file the encoder could not finish is never left behind as if it were
  // the picture.
  if (!ok) std::remove(Narrow(fileName).c_str());
  return ok;
}

int CxImageWrap::Compress() {
  if (!m_spImage) return 0;
  const int64_t h = m_spImage->GetHeight(), w = m_spImage->GetWidth();
  const int64_t H = m_llMaxHeight, W = m_llMaxWidth;
  // Both sides are divided by one whole number, the smaller of the two factors. With limits of
  // 1500, a 3000 by 2000 picture gets kw = 2 and kh = 2 and becomes 1500 by 1000. A 6000 by 1000
  // strip gets kw = 4 but kh = 1, so it keeps its size.
  int64_t kh = h / (H + 1);
  if (kh * H < h) ++kh;
  int64_t kw = w / (W + 1);
  if (kw * W < w) ++kw;
  const int64_t k = kh < kw ? kh : kw;
  if (k > 1) m_spImage->Resample(static_cast<long>(w / k), static_cast<long>(h / k), 1, nullptr);
  return 1;
}

int NotePicCompressor::Compress() { return CxImageWrap::Compress(); }

int PicFileCompressor::Compress() {
  if (m_llMaxHeight <= 0 || m_llMaxWidth <= 0 || !m_spImage) return 0;
  const int64_t h = m_spImage->GetHeight(), w = m_spImage->GetWidth();
  // Exactly 2:1 still passes: 3000 by 1500 is accepted, 3001 by 1500 is refused, and the 0 makes
  // SaveImage fail.
  if (2 * h < w || 2 * w < h) return 0;
  // The longer side is measured against its own limit. For 4000 by 3000 and limits of 1500 the
  // ratio is about 2.67, which gives 1500 by 1125. A ratio of 1 or less skips the scaling, yet the
  // picture is still written as a copy.
  const float ratio = h > w ? static_cast<float>(static_cast<double>(h) / m_llMaxHeight)
                            : static_cast<float>(static_cast<double>(w) / m_llMaxWidth);
  if (ratio > 1) {
    const long nw = static_cast<long>(static_cast<float>(w) / ratio + 0.5f);
    const long nh = static_cast<long>(static_cast<float>(h) / ratio + 0.5f);
    m_spImage->Resample(nw, nh, 0, nullptr);
  }
  return 1;
}

namespace Kore {
int CompressIfImageFile(const COVStringW& srcPath, COVStringW& outPath) {
  if (GetFileKind(srcPath) != 2) return 0;
  PicFileCompressor compressor(srcPath, 1500, 1500);
  return compressor.SaveImage(outPath, 0);
}
}  // namespace Kore
