#include <gtest/gtest.h>

#include <optional>

#include "platform/webview/call_router.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

// Records which route took a call; answers with the route's name.
struct Fixture {
  std::vector<std::string> admitted;  // framework commands the admission step saw
  bool admit = true;
  Admission admission = [this](const CallSource&, std::string_view command) {
    admitted.emplace_back(command);
    return admit;
  };
  CommandHandler handler = [](Invocation& call) {
    if (call.name != "greet") return false;
    reply(call, Json("handler:greet"));
    return true;
  };
  std::vector<PluginPtr> plugins;

  Fixture() {
    plugins.push_back(std::make_unique<TablePlugin>(
        "os", std::vector<TablePlugin::Row>{{"hostname", [](AppRuntime&, std::string_view, Invocation& call) {
                                               reply(call, Json("plugin:os|hostname"));
                                             }}}));
  }

  Result<Json> call(std::string name, bool local = true) {
    std::optional<Result<Json>> answer;
    Invocation call{std::move(name), Json::object(), CallSource{"main", "main", local, "pelmoran://localhost/"},
                    nullptr, nullptr, nullptr, [&answer](Result<Json> r) { answer = std::move(r); }};
    route_call(std::move(call), Routes{admission, handler, plugins});
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Result<Json>(make_error("unanswered"));
  }
};

std::string outcome(const Result<Json>& r) { return r.ok() ? r.value().get<std::string>() : "refused: " + r.error(); }

TEST(CallRouter, RoutesEachKindOfCall) {
  struct Case { const char* name; bool local; bool admit; std::string expected; };
  const Case cases[] = {
      {"greet", true, true, "handler:greet"},
      {"greet", true, false, "handler:greet"},  // application commands never ask the admission step
      {"nope", true, true, "refused: Command nope not found"},
      {"greet", false, true, "refused: Command greet not allowed by ACL"},
      {"plugin:os|hostname", true, true, "plugin:os|hostname"},
      {"plugin:os|hostname", true, false, "refused: Command plugin:os|hostname not allowed by ACL"},
      {"plugin:os|nope", true, true, "refused: Command plugin:os|nope not found"},
      {"plugin:nobody|x", true, true, "refused: Command plugin:nobody|x not found"},
      {"plugin:os", true, true, "refused: Command plugin:os not found"},
      {"plugin:OS|hostname", true, true, "refused: Command plugin:OS|hostname not found"},
      {"plugin:", true, true, "refused: Command plugin: not found"},
      {"", true, true, "refused: Command  not found"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.admit = c.admit;
    EXPECT_EQ(outcome(f.call(c.name, c.local)), c.expected) << c.name;
  }
}

TEST(CallRouter, EveryFrameworkCommandPassesTheAdmissionStepWithItsNameAsSent) {
  Fixture f;
  (void)f.call("greet");
  (void)f.call("plugin:os|hostname");
  (void)f.call("plugin:core:window|set_title");
  EXPECT_EQ(f.admitted, (std::vector<std::string>{"plugin:os|hostname", "plugin:core:window|set_title"}));
}

TEST(CallRouter, FormatBracesInANameAreNotInterpreted) {
  Fixture f;
  EXPECT_EQ(outcome(f.call("{}{0}{:x}")), "refused: Command {}{0}{:x} not found");
}

}  // namespace
}  // namespace pelmoran::webview
