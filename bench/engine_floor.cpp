// The engine's own share of a launch: a window that starts the web view exactly as Quorin's does
// (a sandboxed web process, the same renderer choice, a persistent data store, a page from the
// window's own scheme, the same window size) but shows the first screen of a note as plain lines,
// with no editor, no style sheet and no script of the app. Whatever this takes from launch to the
// text painted, and whatever memory its processes hold, no change to the app can take away.
//   Usage: bench_engine_floor NOTE.md
// Prints the same lines as the window's launch marker ("bench: step NAME MS", milliseconds since
// QUORIN_BENCH_T0_NS), so bench/window-launch.sh (FLOOR=1) runs it beside the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorin/core/render.hpp"
#include "shell/renderer_environment.hpp"

namespace {

constexpr int kScreenLines = 60;  // more than the window shows

void mark(std::string_view step) {
  const char* t0 = g_getenv("QUORIN_BENCH_T0_NS");
  if (!t0 || !*t0) return;
  const double ms = static_cast<double>(g_get_real_time() * 1000 - std::atoll(t0)) / 1e6;
  std::printf("bench: step %.*s %f\n", static_cast<int>(step.size()), step.data(), ms);
  std::fflush(stdout);
}

// The note's first lines, each in its own block as an editor lays them out.
std::string page_of(const std::string& note) {
  std::string page =
      "<!doctype html><meta charset=utf-8><body style='margin:0;font:15px sans-serif;white-space:pre-wrap'>";
  std::size_t at = 0;
  for (int line = 0; line < kScreenLines && at < note.size(); ++line) {
    const std::size_t end = std::min(note.find('\n', at), note.size());
    page += "<div>" + quorin::core::escape_html(std::string_view(note).substr(at, end - at)) + "&#8203;</div>";
    at = end + 1;
  }
  // The frame that draws the lines reports, as the window's marker does.
  return page + "<script>requestAnimationFrame(() => webkit.messageHandlers.floorPainted.postMessage(0))</script>";
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* page = static_cast<const std::string*>(data);
  GInputStream* stream = g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) mark("web-process-started-load");
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
  mark("note-painted");
  gtk_window_set_title(GTK_WINDOW(window), "engine floor \u2014 note painted");
}

WebKitWebContext* make_context() {
  char* data = g_build_filename(g_get_user_data_dir(), "quorin-engine-floor", nullptr);
  char* cache = g_build_filename(g_get_user_cache_dir(), "quorin-engine-floor", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  quorin::desktop::shell::choose_renderer_environment();
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_engine_floor NOTE.md\n");
    return 2;
  }
  gchar* note = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &note, &length, nullptr)) {
    std::fprintf(stderr, "bench_engine_floor: cannot read %s\n", argv[1]);
    return 1;
  }
  static const std::string page = page_of(std::string(note, length));
  g_free(note);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_engine_floor: cannot open the display\n");
    return 1;
  }

  WebKitWebContext* context = make_context();
  webkit_web_context_register_uri_scheme(context, "quorin-floor", on_scheme_request, const_cast<std::string*>(&page),
                                         nullptr);
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(scripts, "floorPainted");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_uri(view, "quorin-floor://page/");
  quorin::desktop::shell::restore_gl_probe();
  mark("load-requested");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "engine floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 720);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(scripts, "script-message-received::floorPainted", G_CALLBACK(on_painted), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  mark("window-shown");
  gtk_main();
  return 0;
}
