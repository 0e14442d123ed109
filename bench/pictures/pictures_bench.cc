// The CPU time a JPEG costs the calling thread (the login window's UI thread
// for the QR picture) read by gantry::gtk::PixbufOfBytes (ours: the marker
// walk, then gdk-pixbuf's loader for what it lets through) against the same
// bytes given to gdk-pixbuf's JPEG loader alone (the peer), in the same run,
// alternating, the order swapped each round.
//
//   pictures_bench [rounds, default 5]
//
// Printed per picture: its bytes, the median thread CPU of each side with
// its spread (min-max), whether ours read it, and the ratio ours / peer.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "picture_bytes.h"
#include "thread_cpu.h"

namespace {

// Ours: the reader; true when it read the picture.
bool Ours(const std::vector<uint8_t>& bytes) {
  GdkPixbuf* pb = gantry::gtk::PixbufOfBytes(bytes.data(), bytes.size());
  if (pb) g_object_unref(pb);
  return pb != nullptr;
}

// The peer: gdk-pixbuf's JPEG loader, all bytes at once, as the reader
// feeds it.
bool Peer(const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return ok;
}

struct Figures {
  std::vector<double> seconds;
  double Median() {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  using testing_support::LibjpegPicture;
  using testing_support::RepeatedScanJpeg;
  struct Picture {
    const char* name;
    std::vector<uint8_t> bytes;
  } const pictures[] = {
      {"32 scans, four components, 4096 x 4096", RepeatedScanJpeg(4096, 32, 4)},
      {"32 scans, colour, 4096 x 4096", RepeatedScanJpeg(4096, 32, 3)},
      {"32 scans, grey, 4096 x 4096", RepeatedScanJpeg(4096, 32, 1)},
      {"at the bound: 1 scan, four components, 4096 x 4096", RepeatedScanJpeg(4096, 1, 4)},
      {"at the bound: 4 scans, grey, 4096 x 4096", RepeatedScanJpeg(4096, 4, 1)},
      {"libjpeg sequential, four components, 4096 x 4096", LibjpegPicture(4096, 4, false)},
      {"libjpeg progressive (10 scans), colour, 1024 x 1024", LibjpegPicture(1024, 3, true)},
      {"libjpeg progressive (10 scans), colour, 148 x 148 (a QR picture's size)", LibjpegPicture(148, 3, true)},
  };
  std::printf("peer: gdk-pixbuf's JPEG loader alone; %d rounds; thread CPU seconds, median [min-max]\n", rounds);
  for (const Picture& p : pictures) {
    Figures ours, peer;
    bool read = false;
    for (int r = 0; r < rounds; ++r) {
      for (int side = 0; side < 2; ++side) {
        const bool oursNow = (side == 0) == (r % 2 == 0);
        const double before = testing_support::ThreadCpuSeconds();
        if (oursNow) read = Ours(p.bytes);
        else Peer(p.bytes);
        (oursNow ? ours : peer).seconds.push_back(testing_support::ThreadCpuSeconds() - before);
      }
    }
    const double o = ours.Median(), q = peer.Median();
    std::printf("%-72s %7zu bytes  ours %.6f [%.6f-%.6f] %-7s  peer %.4f [%.4f-%.4f]  ours/peer %.5f\n", p.name,
                p.bytes.size(), o, ours.seconds.front(), ours.seconds.back(), read ? "read" : "refused", q,
                peer.seconds.front(), peer.seconds.back(), q > 0 ? o / q : 0.0);
  }
  return 0;
}
