#include <gtk/gtk.h>
#include <pthread.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/main_loop.hpp"
#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// A second start waits this long for the running instance to show its window; a busy first start
// may still be setting up.
constexpr std::chrono::seconds kHandOverWait{60};
// In an automation run: a JSON array of picker answers (paths or null), used in order.
constexpr const char* kAutomationPicksVariable = "CORVANA_AUTOMATION_PICKS";

[[noreturn]] void setup_failed(const common::Error& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", common::error_to_string(error).c_str());
  quit_now(1);
}

// Builds the context on a named thread with an 8 MiB stack and waits for it.
AppContext build_context_on_own_thread() {
  struct Job {
    FrontendAssetTable assets;
    std::optional<AppContext> context;
  } job{embedded_frontend_assets(), std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto& j = *static_cast<Job*>(data);
        try {
          j.context = build_app_context(std::move(j.assets));
        } catch (...) {
          j.context.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    quit_now(1);
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("Corvana: the application context failed during creation\n", stderr);
    quit_now(101);
  }
  return std::move(*job.context);
}

std::deque<std::optional<std::string>> automation_picks() {
  std::deque<std::optional<std::string>> picks;
  const char* text = std::getenv(kAutomationPicksVariable);
  if (!text) return picks;
  const auto list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return picks;
  for (const auto& entry : list) {
    if (entry.is_string()) {
      picks.emplace_back(entry.get<std::string>());
    } else {
      picks.emplace_back(std::nullopt);
    }
  }
  return picks;
}

// The one-time set-up once the window exists and before the page loads.
common::Status setup_app(ShellState& shell, const StartServices& services) {
  // The data folder was resolved before the web view was made; that result is the one used.
  std::printf("[Corvana] 应用数据目录：%s\n", shell.data_dir.c_str());
  std::fflush(stdout);

  shell.app_handle = make_app_handle(shell.events);
  auto commands = services.open_catalogue(shell.data_dir, shell.app_handle);
  if (!commands) return common::fail("打开数据库失败：" + common::error_to_string(commands.error()));
  shell.router.set_command_handler(std::move(*commands));
  shell.served_paths = app::AppPaths{shell.data_dir};

  CORVANA_TRY(set_window_icon(shell));
  CORVANA_TRY(create_tray(shell));
  return {};
}

}  // namespace

ShellState::ShellState(AppContext ctx, bool automation_mode)
    : context(std::move(ctx)),
      automation(automation_mode),
      events([this] { post_to_main([this] { deliver_events(*this); }); }, app::kNewestOnlyEvents),
      router(context, events,
             [this](PickerRequest request, Reply reply) {
               open_picker(*this, std::move(request), std::move(reply));
             }) {}

int run(int argc, char** argv, StartServices services) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
  }

  auto runtime_dir = instance_runtime_dir();
  if (!runtime_dir) {
    common::write_diagnostic("单实例检查失败：" + common::error_to_string(runtime_dir.error()));
    return 1;
  }
  auto instance = acquire_instance(*runtime_dir);
  if (!instance) {
    common::write_diagnostic("单实例检查失败：" + common::error_to_string(instance.error()));
    return 1;
  }
  if (!*instance) {
    // Another start runs: it shows its window, this one ends without opening anything.
    if (auto handed = hand_over(*runtime_dir, startup_activation_token(), kHandOverWait); !handed) {
      common::write_diagnostic(common::error_to_string(handed.error()));
      return 1;
    }
    return 0;
  }

  AppContext context = build_context_on_own_thread();

  g_set_prgname(std::string(context.identity.build_package_name).c_str());
  gdk_set_program_class(std::string(context.identity.product_name).c_str());
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running the application: the display cannot be opened\n", stderr);
    return 1;
  }

  // Lives until the process ends; nothing tears it down.
  auto* shell = new ShellState(std::move(context), automation);
  shell->runtime_dir = *runtime_dir;
  shell->instance = std::move(**instance);
  if (automation) shell->automation_picks = automation_picks();

  auto data_dir = services.resolve_data_dir();
  if (!data_dir) {
    setup_failed(common::Error("解析应用数据目录失败：" + common::error_to_string(data_dir.error())));
  }
  shell->data_dir = std::move(*data_dir);

  shell->web_context = create_web_context(*shell);
  shell->view = create_page_view(*shell);
  shell->window = create_main_window(*shell);
  watch_instance_socket(*shell);

  if (auto setup = setup_app(*shell, services); !setup) setup_failed(setup.error());

  load_page(*shell);
  gtk_widget_show_all(GTK_WIDGET(shell->window));
  gtk_main();
  quit_now(0);
}

}  // namespace corvana::shell
