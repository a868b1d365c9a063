// Opens addresses and shows files with the desktop's default handlers (desktop.h). Main thread;
// the handlers start asynchronously.
#include <fnmatch.h>

#include <filesystem>

#include "platform/webview/desktop.h"
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

// Each command body answers exactly once through reply, with null on success or with an error.
// Names it does not know go back to the caller unanswered.
class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(OpenerOptions options) : options_(std::move(options)) {}

 protected:
  std::string_view name_impl() const override { return "opener"; }
  void initialize_impl(AppRuntime& app) override {
    // Link-click routing is requested only here, at initialisation, so later changes to the
    // options do not affect it.
    if (options_.open_links_on_click) app.route_link_clicks_to_opener();
  }
  bool handle_impl(std::string_view command, Invocation& call) override {
    if (command == "open_url")
      open_url(command, call);
    else if (command == "reveal_item_in_dir")
      reveal_item_in_dir(command, call);
    else
      return false;
    return true;
  }

 private:
  bool allowed(const std::string& url) const {
    for (const auto& pattern : options_.url_patterns)
      if (fnmatch(pattern.c_str(), url.c_str(), 0) == 0) return true;
    return false;
  }

  void open_url(std::string_view command, Invocation& call) {
    auto url = arg_text(call.args, "url", command);
    if (!url.ok()) return reply(call, std::move(url).take_error());
    // The check comes before the handler is launched, so a refused address never reaches the
    // desktop.
    if (!allowed(*url)) return reply(call, make_error("Not allowed to open url " + *url));
    auto done = open_with_default_handler(*url);
    // Only whether the handler could be started is known here, so success is answered with null.
    reply(call, done.ok() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(done).take_error()));
  }

  void reveal_item_in_dir(std::string_view command, Invocation& call) {
    std::vector<std::filesystem::path> paths;
    Json list = arg_value(call.args, "paths");
    // A single "path" string becomes a one-element list, but only when "paths" is absent or null.
    if (list.is_null() && arg_value(call.args, "path").is_string()) list = Json::array({call.args["path"]});
    if (!list.is_array() || list.empty())
      return reply(call, make_error(std::string("invalid args `paths` for command `") + std::string(command) +
                                    "`: expected a list of paths"));
    // Each entry is made absolute against the current directory. The first entry that is not a
    // string, cannot be resolved or does not exist refuses the whole call, so the file manager
    // never gets a partial list.
    for (const Json& p : list) {
      if (!p.is_string()) return reply(call, make_error("invalid args `paths`: expected a list of paths"));
      std::error_code ec;
      std::filesystem::path path = std::filesystem::absolute(p.get<std::string>(), ec);
      if (ec || !std::filesystem::exists(path, ec))
        return reply(call, make_error("Path does not exist: " + p.get<std::string>()));
      paths.push_back(path);
    }
    auto done = reveal_in_file_manager(paths);
    reply(call, done.ok() ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(done).take_error()));
  }

  OpenerOptions options_;
};

}  // namespace

// The plugin takes ownership of the moved options for its lifetime.
PluginPtr make_opener_plugin(OpenerOptions options) { return std::make_unique<OpenerPlugin>(std::move(options)); }

}  // namespace pelmoran::webview
