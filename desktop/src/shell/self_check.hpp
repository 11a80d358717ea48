#pragma once
// Test hooks: self-checks that drive the real window and report on standard output (built from
// desktop/tools/window_self_check.cpp). They are switched on only by environment variables of the
// process, never by anything the page or a note can do:
//   QUORIN_SMOKE=<script.js>  once the page has loaded and taken the pending path itself (or has
//       stayed quiet for a few seconds), runs the script as the body of an async function in the
//       page, then prints "smoke: press Ctrl+comma in window XID" for the starting script to press
//       those keys, and finally one "smoke: ok NAME" or "smoke: FAIL NAME: why" line per check (the
//       script's and the shell's own observations) and "smoke: done"; the exit code is 1 when a
//       check failed. QUORIN_SMOKE_EXPECT_OPEN names the path the first take_pending_open must answer.
//       Among the shell's own checks: a long text came through the web process's lane.
//   QUORIN_BENCH=<script.js>  prints "bench: first-ipc-ms N" at the page's first call (launch time
//       from QUORIN_BENCH_T0_NS, CLOCK_REALTIME nanoseconds), "bench: idle" once the page has been
//       loaded and idle for a while, runs the script on SIGUSR2 (with QUORIN_BENCH_ARGS, a JSON
//       value, as `benchArgs`) and prints its figures as "bench: NAME VALUE", then "bench: done".
//       The round trips of the sequential calls the script makes between calls of the (unknown)
//       commands "bench:round-trips" and "bench:round-trips-end" are timed on the shell's clock.
//       The launch's steps print as "bench: step NAME MS", milliseconds since the launch. A script
//       that returns "trace" ([{label, id, marks: [start, sent, resolved, done]}], ms since the
//       launch, for calls it made with those ids) gets each label's phases printed with the shell's
//       own times of those calls in between.
// Under either the window stays open until SIGTERM (so a screenshot can be taken), a guard timer
// ends a run that hangs, and outside links are reported instead of opening a browser.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quorin::desktop::shell {

struct Shell;

class SelfCheck {
 public:
  virtual ~SelfCheck() = default;
  virtual void page_loaded(Shell&) {}
  virtual void call_received(std::uint64_t /*call*/, std::string_view /*cmd*/) {}
  // A call that came through the lane, with the bytes of its texts there.
  virtual void lane_call_received(std::size_t /*text_bytes*/) {}
  // Main thread, just before the reply text goes to the page.
  virtual void call_answered(std::uint64_t /*call*/, std::string_view /*cmd*/, std::string_view /*reply_json*/) {}
  // Main thread, once the reply has been handed to the web view.
  virtual void call_delivered(std::uint64_t /*call*/) {}
  virtual void page_logged(std::string_view /*text*/) {}
  virtual void navigation_refused(std::string_view /*uri*/, bool /*opened_outside*/) {}
  virtual void menu_event_sent(std::string_view /*event*/) {}
  virtual bool may_open_outside() const { return false; }
};

// The self-check the environment asks for, or null.
std::unique_ptr<SelfCheck> self_check_from_environment(Shell& shell);

// One step of the launch's time line, printed under QUORIN_BENCH or QUORIN_BENCH_PAINT only;
// callable before the shell exists.
void mark_launch_step(std::string_view step);

}  // namespace quorin::desktop::shell
