// The host of the event benchmark: the real shell (window, embedded page, bridge) with one extra
// plugin, "bench", whose "emit_events" {count, rate} emits "bench-tick" {seq} events from a
// worker thread at `rate` per second and answers when the last one is emitted.
// Started by WebKitWebDriver: shell_event_host --automation
#include <chrono>
#include <thread>

#include "manifest/app_context.h"
#include "platform/assets/page_assets.h"
#include "platform/webview/app_builder.h"
#include "platform/webview/plugins/plugin_args.h"
#include "platform/webview/plugins/table_plugin.h"

namespace {

using namespace pelmoran;
using namespace pelmoran::webview;

void emit_events(AppRuntime& app, std::string_view command, Invocation& call) {
  auto count = arg_u64(call.args, "count", command);
  auto rate = arg_u64(call.args, "rate", command);
  if (!count.ok() || !rate.ok() || *rate == 0) return reply(call, make_error("count and rate are needed"));
  std::thread([handle = app.handle(), n = *count, per_second = *rate, answer = std::move(call.answer)] {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < n; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 * i / per_second));
      handle->emit("bench-tick", Json{{"seq", i}});
    }
    answer(Json(n));
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  AppBuilder builder;
  builder.plugin(std::make_unique<TablePlugin>("bench", std::vector<TablePlugin::Row>{{"emit_events", emit_events}}));
  const assets::EmbeddedAssetSet page{&assets::page_asset_table(), std::string(assets::page_csp_script_hash()), {}};
  auto app =
      builder.build(manifest::shell_identity(manifest::build_app_context(page).value()), launch_options(argc, argv));
  if (!app.ok()) return 101;
  (*app)->run();
}
