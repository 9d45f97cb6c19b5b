// The program's entry point: the desktop shell, wired to the command layer.
#include "app/command_runtime.hpp"
#include "app/data_dir.hpp"
#include "db/mod.hpp"
#include "shell/desktop_shell.hpp"

int main(int argc, char** argv) {
  using namespace corvana;
  shell::StartServices services{
      .resolve_data_dir = [] { return app::resolve_data_dir(); },
      .open_catalogue = [](const std::filesystem::path& data_dir,
                           std::shared_ptr<app::AppHandle> handle)
          -> common::Result<shell::CommandHandler> {
        CORVANA_TRY_ASSIGN(db::DbHandle db, db::open_database(data_dir / "library.db"));
        // Lives until the process ends: "quit" ends it at once, never tearing these threads down
        // while a body works inside the catalogue.
        auto* runtime = new app::CommandRuntime(std::move(handle));
        runtime->manage_paths(app::AppPaths{data_dir});
        runtime->manage_db(std::move(db));
        return shell::CommandHandler(
            [runtime](std::string name, std::string args_json, shell::Reply reply) {
              runtime->invoke(std::move(name), std::move(args_json), std::move(reply));
            });
      },
  };
  return shell::run(argc, argv, std::move(services));
}
