/*
 * Fills an AppContext with the program's constant identity and window settings, around the page
 * files handed in.
 */
#include "shell/app_context.hpp"

#include <utility>

namespace corvana::shell {

AppContext build_app_context(FrontendAssetTable assets) {
  // Designated initializers must follow the members' declaration order. version_text and version
  // are kept equal by hand. permissions only points at the table frontend_permission_table
  // returns.
  AppContext context{
      .identity =
          {
              .product_name = "Corvana",
              .version_text = "0.1.0",
              .version = {0, 1, 0},
              .identifier = "com.brenik.corvana",
              .package_name = "Corvana",
              .authors = "brenik",
              .description = "本地影音资源管理系统",
              .build_package_name = "corvana",
          },
      .main_window =
          {
              .label = "main",
              .url = "/index.html",
              .title = "Corvana",
              .width = 1280,
              .height = 800,
              .resizable = true,
              .centered = false,
          },
      .assets = std::move(assets),
      .permissions = &frontend_permission_table(),
  };
  return context;
}

}  // namespace corvana::shell
