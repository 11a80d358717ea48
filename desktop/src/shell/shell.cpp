// The window: GTK 3 window "main" with the menu bar and the web view, the web context that serves
// the app's origin, and the policies that keep the page on it.
#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ipc/assets.hpp"
#include "ipc/wire.hpp"
#include "shell/menu_model.hpp"
#include "shell/renderer_environment.hpp"
#include "shell/self_check.hpp"
#include "shell/shell_internal.hpp"

namespace quorin::desktop::shell {
namespace {

// ---- the web context ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_scheme_request(*static_cast<Shell*>(data), request);
}

std::string user_folder(const char* base, std::string_view leaf) {
  char* path = g_build_filename(base, "quorin", std::string(leaf).c_str(), nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// The lane's module (webext/): beside the executable in a build, else where it is installed.
std::string web_extensions_directory() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe) {
    char* folder = g_path_get_dirname(exe);
    char* beside = g_build_filename(folder, "web-extensions", nullptr);
    std::string found = g_file_test(beside, G_FILE_TEST_IS_DIR) ? beside : "";
    g_free(beside);
    g_free(folder);
    g_free(exe);
    if (!found.empty()) return found;
  }
  return QUORIN_WEB_EXTENSIONS_DIR;
}

// Local storage is kept per scheme and host in a persistent data folder, so the page's settings
// survive restarts; the host of the page's address therefore never changes.
WebKitWebContext* make_web_context(Shell& shell) {
  const std::string data = user_folder(g_get_user_data_dir(), "webdata");
  const std::string cache = user_folder(g_get_user_cache_dir(), "webcache");
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  // The page renders raw HTML from notes: its process runs sandboxed.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The sandbox lets the web process read this folder: the engine binds it in for the module.
  const std::string extensions = web_extensions_directory();
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  webkit_web_context_register_uri_scheme(context, "quorin", on_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorin");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorin");
  return context;
}

// ---- navigation and permissions ----

void open_outside(Shell& shell, const char* uri) {
  const bool allowed = !shell.self_check || shell.self_check->may_open_outside();
  if (shell.self_check) shell.self_check->navigation_refused(uri, true);
  if (!allowed) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::fprintf(stderr, "quorin: cannot open %s in the browser: %s\n", uri, error ? error->message : "?");
    g_clear_error(&error);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default handling
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (ipc::navigation_verdict(uri ? uri : "", new_window, webkit_navigation_action_is_user_gesture(action))) {
    case ipc::Navigation::Allow:
      webkit_policy_decision_use(decision);
      break;
    case ipc::Navigation::OpenOutside:
      webkit_policy_decision_ignore(decision);
      open_outside(shell, uri);
      break;
    case ipc::Navigation::Refuse:
      webkit_policy_decision_ignore(decision);
      if (shell.self_check) shell.self_check->navigation_refused(uri ? uri : "", false);
      break;
  }
  return TRUE;
}

// window.open(): no second window, ever.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (shell.self_check) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    shell.self_check->navigation_refused(uri ? uri : "", false);
  }
  return nullptr;
}

// The microphone is granted (recording and pitch analysis need it); camera, screen, location,
// notifications and everything else are refused.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    allow = webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (event == WEBKIT_LOAD_STARTED) mark_launch_step("web-process-started-load");
  if (event == WEBKIT_LOAD_COMMITTED) mark_launch_step("page-committed");
  if (event != WEBKIT_LOAD_FINISHED || !shell.self_check) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && ipc::is_app_uri(uri)) shell.self_check->page_loaded(shell);
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "quorin: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory or termination request");
  return FALSE;
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new_with_settings(                     //
      "enable-developer-extras", FALSE,                         //
      "javascript-can-open-windows-automatically", FALSE,       //
      "enable-media-stream", TRUE,                              // the microphone
      "enable-webaudio", TRUE,                                  //
      "media-playback-requires-user-gesture", FALSE,            //
      "enable-back-forward-navigation-gestures", FALSE,         //
      "enable-write-console-messages-to-stdout", g_getenv("QUORIN_CONSOLE") != nullptr,  //
      nullptr);
  // The window check records from a stand-in microphone; a user's window only sees real devices.
  if (const char* smoke = g_getenv("QUORIN_SMOKE"); smoke && *smoke) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  return settings;
}

// ---- the caret's blink ----
// The engine blinks the page's caret by the desktop's blink time but ignores the desktop's blink
// timeout, and each blink repaints the page: a window nobody types in would never sleep. Its
// carets rest as the desktop's own text fields do: once no key or button has been pressed for the
// timeout, the blink time is stretched so far that the caret stays shown, and the next key (the
// window sees each one first, menu shortcuts included), button or focus hands the desktop's value
// back. A desktop that does not blink at all gets the stretched
// time for good: told not to blink, the engine repaints the page at the display's frame rate. The
// editor draws its own caret and is told the same blink time and timeout through
// `window.__quorinCaret`; it says that it has the focus (at each selection) or has lost it through
// the `quorinEditorFocus` message.
struct BlinkSettings {
  bool blinks;
  gint cycle_ms;
  gint timeout_s;
};

BlinkSettings blink_settings(GtkSettings* settings) {
  gboolean blinks = TRUE;
  gint cycle_ms = 1200, timeout_s = 10;
  g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &cycle_ms, "gtk-cursor-blink-timeout",
               &timeout_s, nullptr);
  return {blinks != FALSE, cycle_ms, timeout_s};
}

struct CaretRest {
  GtkSettings* settings = nullptr;
  BlinkSettings desktop;  // as read before the blink time is ever stretched
  guint timer = 0;
  bool resting = false;
  // The editor draws its own caret over a transparent engine caret, whose blink would only repaint
  // the page for nothing: while the editor has the focus the engine's caret is held still too.
  bool editor_focused = false;
  bool held = false;
};

// Half of it is the engine's blink interval: about twelve days.
constexpr gint kRestingBlinkTimeMs = G_MAXINT;

// The engine reads its blink interval again at each blink, so a caret that blinks slows down to the
// stretched time after one more blink; one that is already still starts blinking at the next
// selection, focus or key.
void hold_engine_caret(CaretRest& rest) {
  const bool still = rest.resting || rest.editor_focused;
  if (still == rest.held) return;
  rest.held = still;
  if (still) {
    g_object_set(rest.settings, "gtk-cursor-blink-time", kRestingBlinkTimeMs, nullptr);
  } else {
    gtk_settings_reset_property(rest.settings, "gtk-cursor-blink-time");
  }
}

gboolean rest_caret(gpointer data) {
  auto& rest = *static_cast<CaretRest*>(data);
  rest.timer = 0;
  rest.resting = true;
  hold_engine_caret(rest);
  return G_SOURCE_REMOVE;
}

// A key or a click may take the focus out of the editor before the page can say so, and a field's
// caret takes the blink time there is when it gets the focus: each one hands the desktop's value
// back until the editor says again that it has the focus.
gboolean wake_caret(GtkWidget*, GdkEvent*, gpointer data) {
  auto& rest = *static_cast<CaretRest*>(data);
  rest.resting = false;
  rest.editor_focused = false;
  hold_engine_caret(rest);
  if (rest.timer) g_source_remove(rest.timer);
  rest.timer = 0;
  if (rest.desktop.timeout_s < G_MAXINT) rest.timer = g_timeout_add_seconds(rest.desktop.timeout_s, rest_caret, &rest);
  return FALSE;
}

// The page says whether the focus is in the editor (a boolean); anything else is ignored.
void on_editor_focus(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_boolean(value)) return;
  auto& rest = *static_cast<CaretRest*>(data);
  rest.editor_focused = jsc_value_to_boolean(value);
  hold_engine_caret(rest);
}

void rest_caret_when_idle(GtkWidget* window, WebKitWebView* view) {
  GtkSettings* settings = gtk_widget_get_settings(window);
  auto* rest = new CaretRest{.settings = settings, .desktop = blink_settings(settings)};
  g_object_set_data_full(G_OBJECT(window), "quorin-caret-rest", rest, [](gpointer data) {
    auto* rest = static_cast<CaretRest*>(data);
    if (rest->timer) g_source_remove(rest->timer);
    delete rest;
  });
  if (!rest->desktop.blinks) {
    g_object_set(rest->settings, "gtk-cursor-blink", TRUE, nullptr);
    rest_caret(rest);
    return;
  }
  g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received::quorinEditorFocus",
                   G_CALLBACK(on_editor_focus), rest);
  g_signal_connect(window, "key-press-event", G_CALLBACK(wake_caret), rest);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(wake_caret), rest);
  g_signal_connect(view, "button-press-event", G_CALLBACK(wake_caret), rest);
  wake_caret(nullptr, nullptr, rest);
}

void install_caret_timing(WebKitUserContentManager* content) {
  const BlinkSettings blink = blink_settings(gtk_settings_get_default());
  char* source = g_strdup_printf(
      "Object.defineProperty(window, \"__quorinCaret\", { value: Object.freeze({ cycleMs: %d, timeoutMs: %.0f }) });",
      blink.blinks ? blink.cycle_ms : 0, blink.timeout_s * 1000.0);
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(source);
  webkit_user_content_manager_register_script_message_handler(content, "quorinEditorFocus");
}

WebKitWebView* make_web_view(Shell& shell) {
  WebKitWebContext* context = make_web_context(shell);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_channel(shell, content);
  install_paint_marker(shell, content);
  install_caret_timing(content);
  WebKitSettings* settings = make_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_lane_message), &shell);
  return view;
}

// ---- the menu ----

struct MenuItemData {
  Shell* shell;
  const MenuItemSpec* spec;
};

void on_app_menu_event(Shell& shell, std::string_view item_id) {
  const auto event = menu_event_for(item_id);
  if (!event) return;
  if (shell.self_check) shell.self_check->menu_event_sent(*event);
  shell.emit_event(*event, "null");
}

const char* editing_command(MenuAction action) {
  switch (action) {
    case MenuAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case MenuAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case MenuAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case MenuAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

void on_menu_item(GtkMenuItem*, gpointer data) {
  const auto& [shell, spec] = *static_cast<MenuItemData*>(data);
  if (!spec->id.empty()) return on_app_menu_event(*shell, spec->id);
  if (const char* command = editing_command(spec->action)) {
    return webkit_web_view_execute_editing_command(shell->web_view, command);
  }
  switch (spec->action) {
    case MenuAction::Hide:
    case MenuAction::Minimize:
      gtk_window_iconify(GTK_WINDOW(shell->window));
      break;
    case MenuAction::CloseWindow:
      gtk_window_close(GTK_WINDOW(shell->window));
      break;
    case MenuAction::Quit:
      gtk_widget_destroy(shell->window);
      break;
    default:
      break;
  }
}

GtkWidget* build_app_menu(Shell& shell, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const SubmenuSpec& submenu : app_menu()) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const MenuItemSpec& spec : submenu.items) {
      if (spec.action == MenuAction::Separator) {
        GtkWidget* separator = gtk_separator_menu_item_new();
        gtk_widget_show(separator);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(spec.label).c_str());
      if (!spec.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(std::string(spec.accelerator).c_str(), &key, &mods);
        gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
      }
      // A hidden item cannot fire its accelerator, and showing the window does not reach into
      // submenus that are not open.
      gtk_widget_show(item);
      g_signal_connect_data(item, "activate", G_CALLBACK(on_menu_item), new MenuItemData{&shell, &spec},
                            [](gpointer data, GClosure*) { delete static_cast<MenuItemData*>(data); },
                            GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    GtkWidget* title = gtk_menu_item_new_with_label(std::string(submenu.title).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  return bar;
}

// ---- the window ----

void set_icon(GtkWindow* window, std::span<const std::uint8_t> rgba) {
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  static_cast<Shell*>(data)->page_alive = false;
  gtk_main_quit();
}

GtkWidget* make_window(Shell& shell, bool with_menu) {
  const WindowSpec& spec = shell.context.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  GdkGeometry limits{};
  limits.min_width = spec.min_width;
  limits.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(GTK_WINDOW(window), shell.context.icon_rgba);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (with_menu) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
    gtk_box_pack_start(GTK_BOX(column), build_app_menu(shell, accelerators), FALSE, FALSE, 0);
    g_object_unref(accelerators);
  }
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(shell.web_view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &shell);
  rest_caret_when_idle(window, shell.web_view);
  return window;
}

std::string no_display_text() {
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
    return "cannot open a display: DISPLAY and WAYLAND_DISPLAY are unset (start it from a desktop session, "
           "or under a virtual one with xvfb-run)";
  }
  return std::string("cannot open the display ") + (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "") +
         (g_getenv("WAYLAND_DISPLAY") ? std::string(" / ") + g_getenv("WAYLAND_DISPLAY") : std::string());
}

}  // namespace

AppBuilder& AppBuilder::setup_hook(std::function<void()> hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::dialogs() {
  dialogs_ = true;
  return *this;
}

AppBuilder& AppBuilder::menu() {
  menu_ = true;
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(ipc::Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
  return *this;
}

std::expected<App, std::string> AppBuilder::build(AppContext context, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) {
    restore_gl_probe();
    return std::unexpected(no_display_text());
  }
  mark_launch_step("display-open");

  // Never freed: worker threads may still hand replies to it while the process ends.
  auto* shell = new Shell{.context = std::move(context)};
  shell->dispatcher = dispatcher_;
  shell->dialogs = dialogs_;
  try {
    shell->launch_key = ipc::make_launch_key();
    shell->self_check = self_check_from_environment(*shell).release();
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }

  shell->web_view = WEBKIT_WEB_VIEW(g_object_ref_sink(make_web_view(*shell)));
  mark_launch_step("web-view-made");
  // Loading starts the web process; the window, the menu and the start-up hook are made while it
  // comes up. The page's calls are answered only once the event loop runs, after the hook.
  webkit_web_view_load_uri(shell->web_view, shell->context.window.start_url.c_str());
  restore_gl_probe();
  mark_launch_step("load-requested");
  shell->window = make_window(*shell, menu_);
  if (setup_hook_) setup_hook_();
  gtk_widget_show_all(shell->window);
  gtk_widget_grab_focus(GTK_WIDGET(shell->web_view));
  mark_launch_step("window-shown");
  return App(shell);
}

int App::run() {
  gtk_main();
  return shell_->exit_code;
}

}  // namespace quorin::desktop::shell
