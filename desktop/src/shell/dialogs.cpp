// The page's open and save dialogs, shown with GtkFileChooserNative (the desktop portal's chooser
// where there is one) without blocking the main loop; the call is answered from the response.
#include <memory>
#include <string>
#include <vector>

#include "shell/dialog_options.hpp"
#include "shell/shell_internal.hpp"

namespace quorin::desktop::shell {
namespace {

constexpr std::string_view kOpen = "plugin:dialog|open";
constexpr std::string_view kSave = "plugin:dialog|save";

// What on_response needs after run_file_dialog has returned; allocated there, passed as the
// signal's data and freed by the handler.
struct PendingDialog {
  std::shared_ptr<ipc::Responder> responder;
  bool save = false;
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string label = filter.name;
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_glob(extension).c_str());
    }
    // read_filters gives a missing name as empty text; here it becomes null, GTK's value for a
    // filter without a name.
    gtk_file_filter_set_name(gtk_filter, label.empty() ? nullptr : label.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// A path naming an existing directory just opens the chooser there. Otherwise it is split:
// "/tmp/notes.md" gives folder "/tmp" and name "notes.md". A save dialog suggests the name whether
// or not the file, or even the folder, exists; an open dialog selects the path only if it exists.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  char* folder = g_path_get_dirname(path.c_str());
  char* name = g_path_get_basename(path.c_str());
  if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name);
  } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
  g_free(folder);
  g_free(name);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
  g_slist_free_full(names, g_free);
  return paths;
}

// Runs when the user answers or dismisses the dialog and ends its life: each way out replies once,
// drops the reference made in run_file_dialog and frees the pending data through the unique_ptr. A
// response other than accept is a success with null, so the page sees cancelling as no choice, not
// as an error.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  ipc::Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::vector<std::string> paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    for (const std::string& path : paths) {
      // Paths travel as JSON text; a name that is not UTF-8 cannot be handed over unchanged.
      if (!g_utf8_validate(path.c_str(), static_cast<gssize>(path.size()), nullptr)) {
        pending->responder->reply(ipc::Reply::error("the chosen path is not valid UTF-8 text"));
        g_object_unref(dialog);
        return;
      }
    }
    // The shape follows the request, not the number chosen: one file picked with multiple set
    // still gives ["/tmp/a.md"], and without it the plain string "/tmp/a.md".
    if (pending->multiple) {
      result = ipc::Json::array();
      for (const std::string& path : paths) result.push_back(path);
    } else if (!paths.empty()) {
      result = paths.front();
    }
  }
  pending->responder->reply(ipc::Reply::success(std::move(result)));
  g_object_unref(dialog);
}

}  // namespace

bool is_dialog_command(std::string_view cmd) { return cmd == kOpen || cmd == kSave; }

void run_file_dialog(Shell& shell, std::string_view cmd, const ipc::RawArgs& args,
                     std::shared_ptr<ipc::Responder> responder) {
  const bool save = cmd == kSave;
  const ipc::RawArgs::Entry* entry = args.find("options");
  auto options = read_dialog_options(entry ? std::optional(entry->json) : std::nullopt);
  if (!options) return responder->reply(ipc::Reply::error(options.error()));

  // Save is tested first, so directory changes the action only for an open call.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options->title.value_or(save ? "Save" : options->directory ? "Open Folder" : "Open");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(shell.window), action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // A save has a single target, so multiple is dropped for it and its successful reply is a string
  // or null.
  const bool multiple = !save && options->multiple;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options->directory) add_filters(chooser, options->filters);
  if (options->default_path) apply_default_path(chooser, *options->default_path, save);

  // Ownership of both objects passes to on_response here. The parent window does not keep the
  // native dialog alive, so the reference from its creation stays held until the handler drops it;
  // show returns at once and the reply comes later.
  auto* pending = new PendingDialog{std::move(responder), save, multiple};
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace quorin::desktop::shell
