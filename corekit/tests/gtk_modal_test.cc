// A GTK 3 program's main thread: the UI loop and GTK share GLib's loop, and
// a modal dialog run from a task keeps running posted and delayed tasks.
// Runs under an Xvfb server that the test starts on a free display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "test_tasks.h"
#include "x_server.h"

using Kore::CMessageLoop;
using Kore::CMessageLoopUI;

namespace {

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      // -noreset: the probe connection below must not make the server reset
      // under the client that comes next.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n')));
  }
  ~Xvfb() { testing_support::StopXServer(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// True once a client can connect to the display.
bool Reachable(const std::string& display) {
  for (int i = 0; i < 50; ++i) {
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      return true;
    }
    usleep(100 * 1000);
  }
  return false;
}

TEST(GtkUILoop, ModalDialogRunsPostedAndDelayedTasks) {
  // A server that another one on this machine keeps from being reached is
  // replaced by a new one.
  std::unique_ptr<Xvfb> server;
  for (int attempt = 0; attempt < 3 && !server; ++attempt) {
    server.reset(new Xvfb());
    if (server->display().empty() || !Reachable(server->display())) server.reset();
  }
  if (!server) GTEST_SKIP() << "no Xvfb server could be reached";
  Xvfb& x = *server;
  setenv("DISPLAY", x.display().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "display " << x.display();

  CMessageLoopUI loop;
  CMessageLoop::g_UILoop = &loop;
  std::vector<std::string> order;
  gint response = 0;
  loop.PostTask(new FnTask([&] {
    GtkWidget* dialog = gtk_dialog_new_with_buttons("modal", nullptr, GTK_DIALOG_MODAL, "OK",
                                                    GTK_RESPONSE_OK, nullptr);
    // Posted while the dialog is open: they run inside its own loop.
    CMessageLoop::Current()->PostTask(new FnTask([&] { order.push_back("posted inside modal"); }));
    CMessageLoop::Current()->PostTask(new FnTask([&, dialog] {
      order.push_back("delayed inside modal");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }), 20);
    order.push_back("dialog opens");
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    order.push_back("dialog closed");
    gtk_widget_destroy(dialog);
    // The program ends by posting a QuitTask to its UI loop.
    CMessageLoop::g_UILoop->PostTask(new CMessageLoop::QuitTask(), 10);
  }));
  loop.Run();
  EXPECT_EQ(response, GTK_RESPONSE_OK);
  EXPECT_EQ(order, (std::vector<std::string>{"dialog opens", "posted inside modal", "delayed inside modal",
                                             "dialog closed"}));
  EXPECT_EQ(CMessageLoop::g_UILoop, nullptr);  // cleared by Quit
}

}  // namespace
