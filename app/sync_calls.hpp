#pragma once
// The turn of the sync commands: they run one at a time on the main thread, in the order in
// which they arrive. A command whose answer comes later (it waits for the folder picker, which
// leaves the main loop running) keeps the turn until it has answered; the calls that arrive
// meanwhile wait, in order, and then run.
//
// Threads: main thread only.

#include <deque>
#include <functional>

namespace tavex::app {

class SyncCalls {
 public:
  // Runs the call now, or once every earlier call has given up the turn.
  void run(std::function<void()> call);
  // The call that is running keeps the turn after it returns, until release().
  void hold();
  // Gives the turn up and runs the waiting calls in order, until one of them holds it again.
  void release();

 private:
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace tavex::app
