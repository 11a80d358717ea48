// The window's test hooks (see shell/self_check.hpp): the smoke test's checks and the benchmarks'
// figures, switched on only by environment variables. A test tool that lives beside the others and is
// compiled into the window, since it must drive the real one.
#include "shell/self_check.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <array>
#include <map>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/assets.hpp"
#include "shell/shell_internal.hpp"

namespace quorin::desktop::shell {
namespace {

using nlohmann::json;

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string env_text(const char* name, std::string fallback) {
  const char* value = g_getenv(name);
  return value && *value ? value : std::move(fallback);
}

unsigned env_number(const char* name, unsigned fallback) {
  const char* value = g_getenv(name);
  return value && *value ? static_cast<unsigned>(std::stoul(value)) : fallback;
}

// Milliseconds since QUORIN_BENCH_T0_NS (CLOCK_REALTIME nanoseconds, taken by whoever launched
// the program), when it is set.
std::optional<double> ms_since_launch() {
  const char* t0 = g_getenv("QUORIN_BENCH_T0_NS");
  if (!t0 || !*t0) return std::nullopt;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long now_ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  return static_cast<double>(now_ns - std::stoll(t0)) / 1e6;
}

std::string read_script(const char* path) {
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &contents, &length, &error)) {
    std::string message = std::string("cannot read the self-check script: ") + (error ? error->message : path);
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  std::string script(contents, length);
  g_free(contents);
  return script;
}

// Runs scripts in the page and hands back what they return (a JSON text, or an object with
// "error"), keeps the window open until SIGTERM, and ends a run that hangs.
class ScriptedCheck : public SelfCheck {
 public:
  ScriptedCheck(Shell& shell, std::string tag, std::string script)
      : shell_(shell), tag_(std::move(tag)), script_(std::move(script)) {
    g_unix_signal_add(SIGTERM, &ScriptedCheck::on_terminate, this);
    g_timeout_add_seconds(env_number("QUORIN_SELF_CHECK_TIMEOUT_S", 60), &ScriptedCheck::on_timeout, this);
  }

  void page_logged(std::string_view text) override { page_errors_.emplace_back(text); }
  void navigation_refused(std::string_view uri, bool) override { refused_.emplace_back(uri); }

 protected:
  using Done = std::function<void(const json&)>;

  void say(const std::string& text) { print_line(tag_ + ": " + text); }

  void run_main_script(Done done) { run_in_page(script_, std::move(done)); }

  // `body` is the body of an async function; its result should be a JSON text.
  void run_in_page(const std::string& body, Done done) {
    webkit_web_view_call_async_javascript_function(shell_.web_view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, "quorin://app/__self-check", nullptr,
                                                   &ScriptedCheck::on_script_done, new Done(std::move(done)));
  }

  void finish(bool passed) {
    finished_ = true;
    shell_.exit_code = passed ? 0 : 1;
    say("done");
  }

  Shell& shell_;
  std::vector<std::string> page_errors_;
  std::vector<std::string> refused_;

 private:
  static void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    json parsed;
    if (!value) {
      parsed = json{{"error", std::string("the script failed: ") + (error ? error->message : "?")}};
      g_clear_error(&error);
    } else {
      char* text = jsc_value_to_string(value);
      parsed = json::parse(text ? text : "", nullptr, false);
      if (parsed.is_discarded()) parsed = json{{"error", std::string("the script returned no JSON: ") + (text ? text : "")}};
      g_free(text);
      g_object_unref(value);
    }
    (*done)(parsed);
  }

  // Closes the window; a run that has not finished fails with `why`.
  void end_run(const char* why) {
    if (!finished_) {
      say(std::string("FAIL ") + why);
      shell_.exit_code = 1;
    }
    gtk_widget_destroy(shell_.window);
  }

  static gboolean on_terminate(gpointer data) {
    static_cast<ScriptedCheck*>(data)->end_run("ended before the checks finished");
    return G_SOURCE_REMOVE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<ScriptedCheck*>(data);
    if (!self->finished_) self->end_run("timed out");
    return G_SOURCE_REMOVE;
  }

  std::string tag_;
  std::string script_;
  bool finished_ = false;
};

class SmokeCheck final : public ScriptedCheck {
 public:
  using ScriptedCheck::ScriptedCheck;

  // The checks start once the page has taken the pending path itself (so the page opens it as it
  // would), or a few seconds after it loaded if it never asks.
  void page_loaded(Shell&) override {
    if (loaded_) return;
    loaded_ = true;
    if (first_pending_reply_) return start_checks();
    g_timeout_add(5000, &SmokeCheck::on_page_quiet, this);
  }

  void call_received(std::uint64_t, std::string_view) override { ++calls_received_; }

  void lane_call_received(std::size_t text_bytes) override { longest_lane_text_ = std::max(longest_lane_text_, text_bytes); }

  void call_answered(std::uint64_t, std::string_view cmd, std::string_view reply_json) override {
    if (cmd != "take_pending_open" || first_pending_reply_) return;
    first_pending_reply_ = std::string(reply_json);
    if (loaded_) start_checks();
  }

  void menu_event_sent(std::string_view event) override {
    menu_events_.emplace_back(event);
    g_timeout_add(500, &SmokeCheck::on_keys_done, this);  // time to reach the page
  }

 private:
  static gboolean on_page_quiet(gpointer data) {
    static_cast<SmokeCheck*>(data)->start_checks();
    return G_SOURCE_REMOVE;
  }

  void start_checks() {
    if (started_) return;
    started_ = true;
    run_main_script([this](const json& result) { checks_done(result); });
  }

  void checks_done(const json& result) {
    result_ = result;
    // The keys come from outside, through the X server, as a user presses them: the script that
    // started the window answers this line with Ctrl+comma (xdotool) in the window named.
    GdkWindow* window = gtk_widget_get_window(shell_.window);
    const unsigned long xid = GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
    say("press Ctrl+comma in window " + std::to_string(xid));
    g_timeout_add(5000, &SmokeCheck::on_keys_done, this);
  }

  static gboolean on_keys_done(gpointer data) {
    auto* self = static_cast<SmokeCheck*>(data);
    if (self->keys_done_) return G_SOURCE_REMOVE;
    self->keys_done_ = true;
    self->report();
    return G_SOURCE_REMOVE;
  }

  void report() {
    bool passed = true;
    const auto check = [&](const std::string& name, bool ok, const std::string& why) {
      say((ok ? "ok " : "FAIL ") + name + (ok ? "" : ": " + why));
      passed = passed && ok;
    };
    if (result_.contains("error")) check("self-check script", false, result_["error"].dump());
    const json checks = result_.value("checks", json::object());
    for (const auto& [name, outcome] : checks.items()) {
      check(name, outcome == true, outcome.is_string() ? outcome.get<std::string>() : outcome.dump());
    }

    if (const char* expected = g_getenv("QUORIN_SMOKE_EXPECT_OPEN")) {
      const json reply = json::parse(first_pending_reply_.value_or(""), nullptr, false);
      const bool ok = reply.is_object() && reply.value("ok", false) && reply.value("value", json()) == expected;
      check("the first take_pending_open answers the path given on the command line", ok,
            first_pending_reply_.value_or("no take_pending_open call"));
    }
    bool outside_refused = false;
    for (const std::string& uri : refused_) outside_refused = outside_refused || !ipc::is_app_uri(uri);
    check("the shell refused the navigation away from the app", outside_refused, "no refused navigation seen");
    if (result_.value("module", false)) {
      const int own_calls = result_.value("calls", 0);
      check("the page's own code called the shell", calls_received_ > own_calls,
            std::to_string(calls_received_) + " calls, " + std::to_string(own_calls) + " of them the check's");
    }
    check("a long text came through the lane", longest_lane_text_ >= 64 * 1024,
          "the longest was " + std::to_string(longest_lane_text_) + " bytes");
    std::string errors;
    for (const std::string& e : page_errors_) errors += (errors.empty() ? "" : " | ") + e;
    std::string sent;
    for (const std::string& e : menu_events_) sent += " " + e;
    check("Ctrl+comma sends menu:settings", menu_events_ == std::vector<std::string>{"menu:settings"},
          "events sent:" + (sent.empty() ? " none" : sent));
    // Last: a message the page's receiver could not take counts as a page error.
    check("no page errors", page_errors_.empty(), errors);
    finish(passed);
  }

  json result_;
  std::vector<std::string> menu_events_;
  std::optional<std::string> first_pending_reply_;
  int calls_received_ = 0;
  std::size_t longest_lane_text_ = 0;
  bool loaded_ = false;
  bool started_ = false;
  bool keys_done_ = false;
};

class BenchCheck final : public ScriptedCheck {
 public:
  using ScriptedCheck::ScriptedCheck;

  void call_received(std::uint64_t call, std::string_view cmd) override {
    arrivals_.emplace_back(std::string(cmd), g_get_monotonic_time());
    if (const auto ms = ms_since_launch()) shell_times_[call].received = *ms;
    if (seen_call_) return;
    seen_call_ = true;
    say_time_since_launch("first-ipc-ms");
  }

  void call_answered(std::uint64_t call, std::string_view, std::string_view) override {
    if (const auto ms = ms_since_launch()) shell_times_[call].answered = *ms;
  }

  void call_delivered(std::uint64_t call) override {
    if (const auto ms = ms_since_launch()) shell_times_[call].delivered = *ms;
  }

  void page_loaded(Shell&) override {
    if (loaded_) return;
    loaded_ = true;
    say_time_since_launch("page-loaded-ms");
    g_timeout_add(env_number("QUORIN_BENCH_IDLE_MS", 3000), &BenchCheck::on_idle, this);
    // Not SIGUSR1: the JavaScript engine of this process pauses its threads with it for garbage
    // collection, and a handler of ours (or the default one restored after it) ends the process
    // once large replies have made it collect.
    g_unix_signal_add(SIGUSR2, &BenchCheck::on_go, this);
  }

 private:
  void say_time_since_launch(const std::string& name) {
    if (const auto ms = ms_since_launch()) say(name + " " + std::to_string(*ms));
  }

  static gboolean on_idle(gpointer data) {
    static_cast<BenchCheck*>(data)->say("idle");
    return G_SOURCE_REMOVE;
  }

  static gboolean on_go(gpointer data) {
    auto* self = static_cast<BenchCheck*>(data);
    self->run_main_script([self](const json& result) { self->figures(result); });
    return G_SOURCE_REMOVE;
  }

  // Sequential calls between the markers "bench:round-trips" and "bench:round-trips-end": the time
  // from one call's arrival to the next is one whole round trip (reply to the page, next request),
  // on a clock finer than the page's.
  void round_trip_figures() {
    std::vector<double> gaps;
    bool inside = false;
    std::int64_t previous = -1;
    for (const auto& [cmd, at] : arrivals_) {
      if (cmd == "bench:round-trips") {
        inside = true;
      } else if (cmd == "bench:round-trips-end") {
        break;
      } else if (inside) {
        if (previous >= 0) gaps.push_back(static_cast<double>(at - previous) / 1000.0);
        previous = at;
      }
    }
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) { return gaps[static_cast<std::size_t>(q * static_cast<double>(gaps.size() - 1))]; };
    say("noop-round-trips " + std::to_string(gaps.size()));
    say("noop-round-trip-median-ms " + std::to_string(at(0.5)));
    say("noop-round-trip-p99-ms " + std::to_string(at(0.99)));
  }

  // Where the time of traced calls went: the page's marks [start, sent, resolved, done] with the
  // shell's times of the same call in between, as medians per label.
  void trace_figures(const json& trace) {
    static constexpr const char* kPhases[] = {"page-encode", "to-shell", "shell", "hand-over", "to-page", "page-decode"};
    std::map<std::string, std::vector<std::array<double, 6>>> phases;
    for (const json& entry : trace) {
      const auto found = shell_times_.find(entry.value("id", std::uint64_t{0}));
      const json marks = entry.value("marks", json::array());
      if (found == shell_times_.end() || marks.size() != 4) continue;
      const ShellTimes& t = found->second;
      const double start = marks[0], sent = marks[1], resolved = marks[2], done = marks[3];
      phases[entry.value("label", "?")].push_back(
          {sent - start, t.received - sent, t.answered - t.received, t.delivered - t.answered, resolved - t.delivered,
           done - resolved});
    }
    for (auto& [label, rows] : phases) {
      std::string line = "trace " + label + " (ms, medians of " + std::to_string(rows.size()) + "):";
      for (std::size_t phase = 0; phase < 6; ++phase) {
        std::vector<double> values;
        for (const auto& row : rows) values.push_back(row[phase]);
        std::sort(values.begin(), values.end());
        char figure[32];
        std::snprintf(figure, sizeof figure, " %.1f", values[values.size() / 2]);
        line += std::string(" ") + kPhases[phase] + figure;
      }
      say(line);
    }
  }

  void figures(const json& result) {
    if (result.contains("error")) say("FAIL " + result["error"].dump());
    round_trip_figures();
    if (result.contains("trace")) trace_figures(result["trace"]);
    const json figures = result.value("figures", json::object());
    for (const auto& [name, value] : figures.items()) {
      say(name + " " + (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    finish(!result.contains("error"));
  }

  struct ShellTimes {
    double received = 0, answered = 0, delivered = 0;  // ms since the launch
  };

  std::vector<std::pair<std::string, std::int64_t>> arrivals_;
  std::map<std::uint64_t, ShellTimes> shell_times_;
  bool seen_call_ = false;
  bool loaded_ = false;
};

bool env_set(const char* name) {
  const char* value = g_getenv(name);
  return value && *value;
}

// Watches the main editor until a line of text shows in it (the start-up note; the editor starts
// empty) and reports from the animation frame of the frame that draws it, whose painting follows
// at once. A report from after that painting (a task queued from the frame) would wait behind
// whatever else the page queued meanwhile. The report carries the page's own steps until then, as
// wall-clock milliseconds.
constexpr const char* kPaintWatchScript = R"js((() => {
  const shown = () => {
    for (const line of document.querySelectorAll("#editor .cm-content .cm-line")) {
      if (line.textContent && !line.querySelector(".cm-placeholder")) return true;
    }
    return false;
  };
  const steps = () => {
    const at = (t) => performance.timeOrigin + t;
    const steps = {};
    const navigation = performance.getEntriesByType("navigation")[0];
    if (navigation) {
      steps["page-received"] = at(navigation.responseEnd);
      steps["page-parsed"] = at(navigation.domInteractive);
      steps["dom-content-loaded"] = at(navigation.domContentLoadedEventStart);
    }
    for (const entry of [...performance.getEntriesByType("paint"), ...performance.getEntriesByType("mark")]) {
      steps[entry.name] = at(entry.startTime);
    }
    steps["note-frame"] = at(performance.now());
    return JSON.stringify(steps);
  };
  const watch = new MutationObserver(() => {
    if (!shown()) return;
    watch.disconnect();
    performance.mark("note-in-dom");
    requestAnimationFrame(() => window.webkit.messageHandlers.quorinNotePainted.postMessage(steps()));
  });
  watch.observe(document, { childList: true, subtree: true, characterData: true });
})();)js";

// The page's steps, on the launch's time line.
void print_page_steps(const std::string& steps_json) {
  const char* t0 = g_getenv("QUORIN_BENCH_T0_NS");
  const json steps = json::parse(steps_json, nullptr, false);
  if (!t0 || !*t0 || !steps.is_object()) return;
  const double launch_ms = static_cast<double>(std::stoll(t0)) / 1e6;
  for (const auto& [name, at] : steps.items()) {
    if (at.is_number()) print_line("bench: step page:" + name + " " + std::to_string(at.get<double>() - launch_ms));
  }
}

void on_note_painted(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  g_signal_handlers_disconnect_by_func(manager, reinterpret_cast<gpointer>(&on_note_painted), data);
  mark_launch_step("note-painted");
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {
    char* steps = jsc_value_to_string(value);
    print_page_steps(steps);
    g_free(steps);
  }
  const std::string title = shell.context.window.title + " \u2014 note painted";
  if (shell.window) gtk_window_set_title(GTK_WINDOW(shell.window), title.c_str());
}

}  // namespace

void mark_launch_step(std::string_view step) {
  if (!env_set("QUORIN_BENCH") && !env_set("QUORIN_BENCH_PAINT")) return;
  if (const auto ms = ms_since_launch()) print_line("bench: step " + std::string(step) + " " + std::to_string(*ms));
}

void install_paint_marker(Shell& shell, WebKitUserContentManager* manager) {
  if (!env_set("QUORIN_BENCH_PAINT")) return;
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kPaintWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-received::quorinNotePainted", G_CALLBACK(on_note_painted), &shell);
  webkit_user_content_manager_register_script_message_handler(manager, "quorinNotePainted");
}

std::unique_ptr<SelfCheck> self_check_from_environment(Shell& shell) {
  if (const char* path = g_getenv("QUORIN_SMOKE"); path && *path) {
    return std::make_unique<SmokeCheck>(shell, "smoke", read_script(path));
  }
  if (const char* path = g_getenv("QUORIN_BENCH"); path && *path) {
    // QUORIN_BENCH_ARGS (a JSON value) reaches the script as `benchArgs`.
    const json args = json::parse(env_text("QUORIN_BENCH_ARGS", "null"), nullptr, false);
    if (args.is_discarded()) throw std::runtime_error("QUORIN_BENCH_ARGS is not JSON");
    return std::make_unique<BenchCheck>(shell, "bench", "const benchArgs = " + args.dump() + ";\n" + read_script(path));
  }
  return nullptr;
}

}  // namespace quorin::desktop::shell
