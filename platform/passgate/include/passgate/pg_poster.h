// How the sign-on objects hand work to the host's UI thread.
//
// The host supplies a poster: a function, callable from any thread, that
// runs a task later on the UI thread and answers false when it refuses (its
// loop has ended; the task is then dropped unrun). In the programs it wraps
// Corekit's UI loop:
//   PGSetDefaultEventPoster([](PGTask t) {
//     Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
//     return ui && ui->PostTask(new FunctionTask(std::move(t))) == 1;
//   });
// Events never travel through window messages or anything else another local
// process could send.
#pragma once

#include <functional>
#include <string>

#include "win/types.h"

typedef std::function<void()> PGTask;
typedef std::function<bool(PGTask task)> PGEventPoster;
// Presents a notice (its error type and text) to the user; UI thread.
typedef std::function<void(LONG errorType, const std::u16string& text)> PGNoticePresenter;

// The poster of objects that were not given one of their own (thread-safe).
void PGSetDefaultEventPoster(const PGEventPoster& poster);
PGEventPoster PGGetDefaultEventPoster();
