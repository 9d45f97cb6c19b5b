// The backup and publishing commands. Their arguments are taken as the table says; the bodies
// answer that the feature is not available yet.
#include "app/commands.hpp"

namespace corvana::app {

Prepared export_backup_command(CommandInput& in) {
  in.take<std::string>("destDir");
  in.take<bool>("includeImages");
  return BlockingBody([] { return answer_error("备份功能尚未可用"); });
}

Prepared sync_website_command(CommandInput& in) {
  in.take<bool>("shellOnly");
  return BlockingBody([] { return answer_error("网页发布功能尚未可用"); });
}

}  // namespace corvana::app
