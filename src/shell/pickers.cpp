// The native pickers: one folder, or one existing file, modal to the window "main".
//
// GtkFileChooserNative uses the desktop's portal where there is one. A file picker offers
// "可执行文件" (the MIME types of programs and scripts) and "所有文件": on Linux a program has no
// extension to filter by. The answer is the chosen path as a JSON string, or null when the user
// cancels. In an automation run no picker opens: each call takes the next answer of the queue the
// run was given (null once it is empty).
#include <string>

#include "common/json.hpp"
#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

constexpr const char* kProgramTypes[] = {
    "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
    "application/x-shellscript", "application/vnd.appimage",
};

std::string path_answer(const std::optional<std::string>& path) {
  if (!path) return "null";
  std::string json;
  common::append_json_string(json, *path);
  return json;
}

void add_file_filters(GtkFileChooser* chooser) {
  GtkFileFilter* programs = gtk_file_filter_new();
  gtk_file_filter_set_name(programs, "可执行文件");
  for (const char* type : kProgramTypes) gtk_file_filter_add_mime_type(programs, type);
  gtk_file_chooser_add_filter(chooser, programs);  // takes the floating reference
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "所有文件");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  (*reply)({true, path_answer(path)});
  delete reply;
  g_object_unref(dialog);
}

}  // namespace

void open_picker(ShellState& shell, PickerRequest request, Reply reply) {
  if (shell.automation) {
    std::optional<std::string> answer;
    if (!shell.automation_picks.empty()) {
      answer = std::move(shell.automation_picks.front());
      shell.automation_picks.pop_front();
    }
    reply({true, path_answer(answer)});
    return;
  }
  const auto action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), shell.window, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.default_path && !request.default_path->empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.default_path->c_str());
  }
  if (!request.directory) add_file_filters(chooser);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Reply(std::move(reply)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace corvana::shell
