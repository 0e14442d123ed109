// Commands: the state machine with pause, resume, cancel and speed-up over
// atomics that support some of them, driven by hand on a fake clock.
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <vector>

#include "corekit/config/config_center.h"
#include "corekit/exec/command.h"
#include "corekit/tests/exec_test_util.h"
#include "corekit/tests/fake_clock.h"

using namespace Kore;

namespace {

// An atomic that ends when the test says so.
class ManualAtomic : public CDiskExecutable {
 public:
  explicit ManualAtomic(const COVStringW& name) : CDiskExecutable(name) {}
  // Ends the atomic with the given code. Tests run the due tasks afterwards, so that the end
  // signal is delivered before they look at the outcome.
  void Finish(int code) { OnComplete(code); }
};

class CancelAtomic : public ManualAtomic, public CCancelableAtomic {
 public:
  CancelAtomic() : ManualAtomic(u"cancelable") {}
  void Cancel() override {
    // The base call keeps the base's own cancel handling, which a test reads back through
    // IsCancel; the counter only shows how often the request was forwarded.
    CCancelableAtomic::Cancel();
    ++cancels;
  }
  int cancels = 0;
};

class PauseAtomic : public ManualAtomic, public CPausableAtomic {
 public:
  PauseAtomic() : ManualAtomic(u"pausable") {}
  // Only passes the request on and counts it. The atomic has not stopped yet, so a test can look
  // at the pausing state before it calls ReportPaused.
  void Pause() override { CPausableAtomic::Pause(); ++pauses; }
  void Resume() override { CPausableAtomic::Resume(); ++resumes; }
  void ReportPaused() { m_sigPaused(this); }
  // Shows how many connections the command holds: a repeated pause must not add a second one, and
  // a finished pause must leave none.
  size_t PausedSlots() const { return m_sigPaused.num_slots(); }
  int pauses = 0, resumes = 0;
};

class SpeedAtomic : public ManualAtomic, public CAddSpeedAtomic {
 public:
  SpeedAtomic() : ManualAtomic(u"speed") {}
  // Doubling makes a forwarded call recognisable: 21 comes back as 42, while a command whose
  // atomic cannot speed up answers 0.
  int AddSpeed(int value) override { return value * 2; }
  int IsHighSpeed() override { return high; }
  void SetHighSpeed(int value) override { high = value; }
  int high = 0;
};

// Runs its atomics one after the other; ends with finalCode when none is
// left, and finishes a cancel once the current atomic has ended.
class StepCommand : public CPauseableCommand {
 public:
  StepCommand() : CPauseableCommand(u"steps") {}
  void Add(const boost::shared_ptr<CDiskExecutable>& a) { PushBack(a); }
  // A forced result goes first, then the next atomic, then the end of the queue. OnComplete takes
  // no argument, so the result must be in m_state before it is called.
  void RunNextStep() override {
    ++steps;
    if (stepCompletesWith >= 0) {
      m_state.nResult = stepCompletesWith;
      OnComplete();
      return;
    }
    boost::shared_ptr<CDiskExecutable> next = GetNextAtomic();
    if (!next) {
      m_state.nResult = finalCode;
      OnComplete();
      return;
    }
    // Subscribed before Execute, so that an end raised during Execute is not missed. The lambda
    // holds a bare this, so the command must still exist when its atomic's end is delivered.
    next->SubscribeOnEnd([this](CDiskExecutable* a) { OnAtomicEnd(a); });
    next->Execute();
  }
  void OnAtomicEnd(CDiskExecutable* a) {
    // Tested before the code, so a cancelled command ends as cancelled whether its last atomic
    // succeeded or failed, and no further step starts.
    if (IsCmdStateCancelling()) {
      OnCancelComplete();
      return;
    }
    if (a->GetCode() != 0) {
      m_state.nResult = a->GetCode();
      OnComplete();
      return;
    }
    RunNextStep();
  }
  // Zero lets the steps run; another value ends the command before its first step, with that value
  // as the result.
  int DoStrategy() override { return strategy; }
  void UndoStrategy() override { ++undos; }
  using CCommand::GetNextAtomic;
  using CCommand::HasWork;

  // For stepCompletesWith, -1 means off; zero and above are used as the result of the next step.
  int steps = 0, undos = 0, strategy = 0, finalCode = 0, stepCompletesWith = -1;
};

// Members are built in this order and destroyed in reverse, so the clock and the loop exist before
// the command and outlive it.
struct Fixture : ::testing::Test {
  FakeClock clock;
  CMessageLoop loop;
  boost::shared_ptr<StepCommand> cmd = boost::make_shared<StepCommand>();
  std::vector<int> ends;  // result codes delivered by the end signal
  int paused = 0;
  void SetUp() override {
    cmd->SubscribeOnEnd([this](CDiskExecutable* e) { ends.push_back(e->GetCode()); });
    cmd->SubscribeOnPaused([this](CDiskExecutable*) { ++paused; });
  }
};

using CommandTest = Fixture;

}  // namespace

TEST_F(CommandTest, StrategyCodeCompletesWithoutAStep) {
  struct Row { int code; int state; };
  // A nonzero strategy code is not always a failure: 5 ends in the error state and 200 in the
  // complete state. The strategy is undone once in both rows.
  for (Row r : {Row{5, CMD_STATE_ERROR}, Row{200, CMD_STATE_COMPLETE}}) {
    auto c = boost::make_shared<StepCommand>();
    std::vector<int> got;
    c->SubscribeOnEnd([&](CDiskExecutable* e) { got.push_back(e->GetCode()); });
    c->strategy = r.code;
    c->Execute();
    EXPECT_EQ(c->steps, 0);
    EXPECT_EQ(c->GetCmdState(), r.state);
    EXPECT_EQ(c->GetState().nResult, r.code);
    EXPECT_EQ(c->undos, 1);
    // State and result are already set when Execute returns; the end code is looked at only after
    // the loop has run.
    RunDueTasks(loop);
    EXPECT_EQ(got, std::vector<int>{r.code});
  }
}

TEST_F(CommandTest, RunsAtomicsInOrderAndReleasesTheLastOnDelivery) {
  auto a = boost::make_shared<ManualAtomic>(u"a");
  auto b = boost::make_shared<ManualAtomic>(u"b");
  cmd->Add(a);
  cmd->Add(b);
  cmd->Execute();
  EXPECT_EQ(cmd->GetState().spAtomic, a);
  a->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(cmd->GetState().spAtomic, b);
  b->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_COMPLETE);
  EXPECT_EQ(ends, std::vector<int>{0});
  // Delivering the end also drops the last atomic, so a finished command does not keep it alive.
  EXPECT_FALSE(cmd->GetState().spAtomic);
}

TEST_F(CommandTest, NoProgressNotificationWithoutConfigurationCenter) {
  int progress = 0;
  cmd->SubscribeOnProgress([&](CDiskExecutable*) { ++progress; });
  cmd->Add(boost::make_shared<ManualAtomic>(u"slow"));
  cmd->Execute();
  // Well past the 3000 ms after which a command with a configuration center notifies, so the
  // silence comes from the missing center and not from too short a wait.
  clock.AdvanceMs(10000);
  RunDueTasks(loop);
  EXPECT_EQ(progress, 0);
}

TEST_F(CommandTest, CancelWaitsForAnAtomicThatCannotCancel) {
  auto a = boost::make_shared<ManualAtomic>(u"plain");
  cmd->Add(a);
  cmd->Add(boost::make_shared<ManualAtomic>(u"never"));
  cmd->Execute();
  cmd->Cancel();
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_CANCELING);
  // The queued second atomic no longer counts as work, although the first is still running and the
  // command must wait for it.
  EXPECT_EQ(cmd->HasWork(), 0);
  cmd->Cancel();  // ignored while cancelling
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_CANCELING);
  // Code 0 would normally start the next step; here OnAtomicEnd sees the cancelling state first
  // and completes the cancel.
  a->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_CANCELED);
  EXPECT_EQ(ends.size(), 1u);
}

TEST_F(CommandTest, CancelIsForwardedToACancelableAtomic) {
  auto a = boost::make_shared<CancelAtomic>();
  cmd->Add(a);
  cmd->Execute();
  cmd->Cancel();
  EXPECT_EQ(a->cancels, 1);
  EXPECT_EQ(a->IsCancel(), 1);
  // Forwarding is only a request: the atomic has not ended, so the command is not cancelled yet.
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_CANCELING);
}

TEST_F(CommandTest, CancelWithoutAtomicEndsAtOnceWithTheStateResult) {
  auto c = boost::make_shared<StepCommand>();
  std::vector<int> got;
  c->SubscribeOnEnd([&](CDiskExecutable* e) { got.push_back(e->GetCode()); });
  CCommand::State s = c->GetState();
  // The command never ran, so the result is planted by hand; 42 coming back shows that a cancel
  // delivers the stored result and not a code of its own.
  s.nResult = 42;
  c->SetState(s);
  c->Cancel();
  EXPECT_EQ(c->GetCmdState(), CMD_STATE_CANCELED);
  RunDueTasks(loop);
  EXPECT_EQ(got, std::vector<int>{42});
  EXPECT_EQ(c->GetCmdState(), CMD_STATE_CANCELED);
}

TEST_F(CommandTest, CancelAfterCompletionDoesNothing) {
  cmd->Execute();  // no atomics: completes at once
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_COMPLETE);
  cmd->Cancel();
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_COMPLETE);
  RunDueTasks(loop);
  // A single end: the late cancel sends no second one.
  EXPECT_EQ(ends.size(), 1u);
}

TEST_F(CommandTest, PauseWithoutAtomicIsImmediateAndRepeatsTheNotification) {
  // Nothing is running that could delay the pause, so the notification comes during the call
  // itself, without the loop.
  cmd->Pause();
  EXPECT_EQ(cmd->IsPaused(), 1);
  EXPECT_EQ(paused, 1);
  cmd->Pause();
  EXPECT_EQ(paused, 2);
}

TEST_F(CommandTest, PauseWaitsForThePausableAtomicWithOneConnection) {
  auto a = boost::make_shared<PauseAtomic>();
  cmd->Add(a);
  cmd->Execute();
  cmd->Pause();
  EXPECT_EQ(cmd->IsCmdStatePausing(), 1);
  EXPECT_EQ(a->pauses, 1);
  // The command listens for the atomic's report through this one connection; the ignored second
  // pause must leave it at one.
  EXPECT_EQ(a->PausedSlots(), 1u);
  cmd->Pause();  // ignored while pausing
  cmd->Resume();  // ignored while pausing
  EXPECT_EQ(cmd->IsCmdStatePausing(), 1);
  EXPECT_EQ(paused, 0);
  a->ReportPaused();
  EXPECT_EQ(cmd->IsPaused(), 1);
  EXPECT_EQ(paused, 1);
  // The connection goes once the report has arrived. Otherwise the next pause would make two, and
  // one report would notify twice.
  EXPECT_EQ(a->PausedSlots(), 0u);
  cmd->Resume();
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_RUNNING);
  EXPECT_EQ(a->resumes, 1);
  // The step count stays at the one from Execute, because the same atomic carries on.
  EXPECT_EQ(cmd->steps, 1);  // the atomic resumed: no new step
  cmd->Pause();
  cmd->Pause();
  EXPECT_EQ(a->PausedSlots(), 1u);
  a->ReportPaused();
  EXPECT_EQ(paused, 2);
}

TEST_F(CommandTest, ElapsedTimeStandsStillWhilePaused) {
  cmd->Add(boost::make_shared<ManualAtomic>(u"work"));
  cmd->Execute();
  clock.AdvanceMs(100);
  EXPECT_EQ(cmd->GetElapsedTime(), 100);
  cmd->Pause();  // the atomic cannot pause: still pausing, time runs on
  CCommand::State s = cmd->GetState();
  // Taking the atomic away and setting the state back to running by hand leads to a pause that has
  // nothing to wait for. The copy has no effect until SetState.
  s.spAtomic.reset();
  cmd->SetState(s);
  s.nCmdState = CMD_STATE_RUNNING;
  cmd->SetState(s);
  cmd->Pause();  // no atomic now: paused at once
  ASSERT_EQ(cmd->IsPaused(), 1);
  const int64_t atPause = cmd->GetElapsedTime();
  clock.AdvanceMs(5000);
  EXPECT_EQ(cmd->GetElapsedTime(), atPause);
  cmd->Pause();  // the repeated notification adds no paused time either
  EXPECT_EQ(cmd->GetElapsedTime(), atPause);
  cmd->Add(boost::make_shared<ManualAtomic>(u"more"));
  cmd->Resume();  // runs again: time grows from here
  clock.AdvanceMs(7);
  // The 5000 ms spent paused are left out; only the 7 ms after the resume are added.
  EXPECT_EQ(cmd->GetElapsedTime(), atPause + 7);
}

TEST_F(CommandTest, ResumeFromErrorRestartsWithCodesCleared) {
  auto a = boost::make_shared<ManualAtomic>(u"fails");
  cmd->Add(a);
  cmd->Add(boost::make_shared<ManualAtomic>(u"next"));
  cmd->Execute();
  // OnAtomicEnd stores 17 as the result and completes, so the second atomic stays queued for the
  // resume.
  a->Finish(17);
  RunDueTasks(loop);
  ASSERT_EQ(cmd->GetCmdState(), CMD_STATE_ERROR);
  EXPECT_EQ(cmd->GetCode(), 17);
  cmd->Resume();
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_RUNNING);
  // Execute made the first step, and the resume makes the second with the atomic still in the
  // queue.
  EXPECT_EQ(cmd->steps, 2);
  EXPECT_EQ(cmd->GetCode(), 0);
  EXPECT_EQ(cmd->GetState().nResult, 0);
  EXPECT_EQ(cmd->IsCompleted(), 0);
}

TEST_F(CommandTest, ResumeKeepsTheResultOfAStepThatCompletesAtOnce) {
  cmd->Execute();
  RunDueTasks(loop);
  ends.clear();
  CCommand::State s = cmd->GetState();
  // Puts the completed command into the error state by hand, so that Resume takes the restart
  // path.
  s.nCmdState = CMD_STATE_ERROR;
  cmd->SetState(s);
  // The step now completes inside Resume. The old codes must be cleared before the step runs;
  // clearing them afterwards would turn this 9 into 0.
  cmd->stepCompletesWith = 9;
  cmd->Resume();
  EXPECT_EQ(cmd->GetCode(), 9);
  EXPECT_EQ(cmd->GetState().nResult, 9);
  EXPECT_EQ(cmd->IsCompleted(), 1);
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_ERROR);
  RunDueTasks(loop);
  EXPECT_EQ(ends, std::vector<int>{9});
}

TEST_F(CommandTest, AddSpeedFollowsTheAtomic) {
  EXPECT_EQ(cmd->IsHighSpeed(), 0);  // no atomic
  auto s = boost::make_shared<SpeedAtomic>();
  auto plain = boost::make_shared<ManualAtomic>(u"plain");
  cmd->Add(s);
  cmd->Add(plain);
  cmd->Execute();
  EXPECT_EQ(cmd->AddSpeed(21), 42);
  cmd->SetHighSpeed(1);
  EXPECT_EQ(cmd->IsHighSpeed(), 1);
  EXPECT_EQ(s->high, 1);
  s->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(cmd->AddSpeed(21), 0);   // the atomic does not speed up
  // The flag outlives the atomic that took it: the current one has no such flag, yet the command
  // still answers 1, while AddSpeed falls to 0.
  EXPECT_EQ(cmd->IsHighSpeed(), 1);
  plain->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(cmd->AddSpeed(21), 0);   // completed
}

TEST_F(CommandTest, ACommandIsAnAtomicOfAnotherCommand) {
  auto inner = boost::make_shared<StepCommand>();
  auto innerWork = boost::make_shared<CancelAtomic>();
  inner->Add(innerWork);
  cmd->Add(inner);
  cmd->Execute();
  EXPECT_EQ(inner->GetCmdState(), CMD_STATE_RUNNING);
  // The request passes down through both levels. The end then travels back up: the inner work
  // ends, the inner command is cancelled, and that end completes the outer cancel.
  cmd->Cancel();
  EXPECT_EQ(inner->GetCmdState(), CMD_STATE_CANCELING);
  EXPECT_EQ(innerWork->cancels, 1);
  innerWork->Finish(0);
  RunDueTasks(loop);
  EXPECT_EQ(inner->GetCmdState(), CMD_STATE_CANCELED);
  EXPECT_EQ(cmd->GetCmdState(), CMD_STATE_CANCELED);
}

TEST(CommandStates, Descriptions) {
  // The index is the numeric value of the state, so this order is part of what is tested.
  const char16_t* names[] = {u"CMD_STATE_READY",    u"CMD_STATE_RUNNING",   u"CMD_STATE_PAUSING",
                             u"CMD_STATE_PAUSED",   u"CMD_STATE_COMPLETE",  u"CMD_STATE_ERROR",
                             u"CMD_STATE_CANCELING", u"CMD_STATE_CANCELED", u"CMD_STATE_EXCEPTION"};
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(CCommand::GetCommandStateDescprition(i) == names[i]) << i;
  // The first value past the table, one further on, and a negative one share the fallback text,
  // whose spelling must match exactly.
  for (int v : {9, 10, -1}) {
    EXPECT_TRUE(CCommand::GetCommandStateDescprition(v) == u"Unknwon Command State") << v;
  }
}

TEST(CommandStates, NextAtomicOfAnEmptyQueueLeavesNone) {
  StepCommand c;
  CCommand::State s;
  s.spAtomic = boost::make_shared<ManualAtomic>(u"old");
  c.SetState(s);
  // An empty queue must also clear the current atomic, or the old one would still look like the
  // running one.
  EXPECT_FALSE(c.GetNextAtomic());
  EXPECT_FALSE(c.GetState().spAtomic);
}

namespace {
// A configuration center for the test's lifetime.
struct CenterScope {
  // The pointer is not kept here: the center registers itself as the singleton, and the destructor
  // releases it through that.
  CenterScope() { new Kore::CConfigCenter(); }
  ~CenterScope() { Kore::Singleton<Kore::CConfigCenter>::Release(); }
};
}  // namespace

TEST_F(CommandTest, RunningCommandSendsOneProgressNotificationAfterTheDelay) {
  CenterScope center;
  int progress = 0;
  cmd->SubscribeOnProgress([&](CDiskExecutable* c) {
    EXPECT_EQ(c, cmd.get());
    ++progress;
  });
  auto muted = boost::make_shared<StepCommand>();
  int mutedProgress = 0;
  muted->SubscribeOnProgress([&](CDiskExecutable*) { ++mutedProgress; });
  // Muted before Execute, so this command runs like the other one but must stay silent.
  muted->MuteDelayedNotify();
  int goneProgress = 0;
  {
    // The command dies at the end of this block, before the delay is over; its pending
    // notification must neither reach the subscriber nor touch the dead object.
    auto gone = boost::make_shared<StepCommand>();
    gone->SubscribeOnProgress([&](CDiskExecutable*) { ++goneProgress; });
    gone->Add(boost::make_shared<ManualAtomic>(u"slow"));
    gone->Execute();
  }
  cmd->Add(boost::make_shared<ManualAtomic>(u"slow"));
  muted->Add(boost::make_shared<ManualAtomic>(u"slow"));
  cmd->Execute();
  muted->Execute();
  // One millisecond short of the delay: nothing at 2999 ms, the notification at 3000 ms.
  clock.AdvanceMs(2999);
  RunDueTasks(loop);
  EXPECT_EQ(progress, 0);
  clock.AdvanceMs(1);
  RunDueTasks(loop);
  EXPECT_EQ(progress, 1);
  // A further minute brings nothing more, so the notification is sent once and does not repeat.
  clock.AdvanceMs(60000);
  RunDueTasks(loop);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(mutedProgress, 0);
  EXPECT_EQ(goneProgress, 0);
}
