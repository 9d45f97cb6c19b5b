// The program's entry point: the desktop shell, wired to the command layer.
#include "db/mod.hpp"
#include "platform/exe_dir.hpp"
#include "shell/desktop_shell.hpp"

int main(int argc, char** argv) {
  using namespace corvana;
  shell::StartServices services{
      .resolve_data_dir = []() -> common::Result<std::filesystem::path> {
        CORVANA_TRY_ASSIGN(auto exe, platform::exe_dir());
        std::error_code ec;
        std::filesystem::create_directories(exe / "data", ec);
        if (ec) return common::fail("创建数据目录失败", common::Error(ec.message()));
        return exe / "data";
      },
      .open_catalogue = [](const std::filesystem::path& data_dir, std::shared_ptr<app::AppHandle>)
          -> common::Result<shell::CommandHandler> {
        CORVANA_TRY_ASSIGN(auto db, db::open_database(data_dir / "library.db"));
        return shell::CommandHandler([db](std::string name, std::string, shell::Reply reply) {
          reply({false, "未知命令：" + name});
        });
      },
  };
  return shell::run(argc, argv, std::move(services));
}
