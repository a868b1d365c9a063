/*
 * Tests route_call, which gives application commands to the handler. Names of the form
 * "plugin:name|command" go, after an admission check, to the plugin of that name. Everything else
 * is refused as not found. Fixture builds one Invocation per call whose answer callback stores the
 * result, so each test can check that the call was answered. The cases pin the exact refusal texts
 * and show that only framework commands reach admission. They also show that non-local calls are
 * refused and that exceptions become a single answer.
 */
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "platform/webview/call_router.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {
namespace {

// Records which route took a call; answers with the route's name.
struct Fixture {
  std::vector<std::string> admitted;  // framework commands the admission step saw
  bool admit = true;
  // The lambda captures this, so a copied Fixture would still record into the original. Each test
  // builds its own in place.
  Admission admission = [this](const CallSource&, std::string_view command) {
    admitted.emplace_back(command);
    return admit;
  };
  // Any other name returns false, which the router answers as not found.
  CommandHandler handler = [](Invocation& call) {
    if (call.name != "greet") return false;
    reply(call, Json("handler:greet"));
    return true;
  };
  std::vector<PluginPtr> plugins;

  // A plugin that runs one command and needs no running application.
  struct OsPlugin : Plugin {
    // Unlike TablePlugin, which refuses until initialised, this plugin answers without
    // initialize_impl ever running.
    std::string_view name_impl() const override { return "os"; }
    bool handle_impl(std::string_view command, Invocation& call) override {
      if (command != "hostname") return false;
      reply(call, Json("plugin:os|hostname"));
      return true;
    }
  };

  Fixture() { plugins.push_back(std::make_unique<OsPlugin>()); }

  // The answer callback refers to a local by reference, so routing must answer before call
  // returns. The EXPECT checks that.
  Result<Json> call(std::string name, bool local = true) {
    std::optional<Result<Json>> answer;
    Invocation call{
        std::move(name), Json::object(), CallSource{"main", "main", local, "pelmoran://localhost/"}, nullptr,
        nullptr,         nullptr,        [&answer](Result<Json> r) { answer = std::move(r); }};
    route_call(std::move(call), Routes{admission, handler, plugins});
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Result<Json>(make_error("unanswered"));
  }
};

std::string outcome(const Result<Json>& r) { return r.ok() ? r.value().get<std::string>() : "refused: " + r.error(); }

TEST(CallRouter, RoutesEachKindOfCall) {
  struct Case {
    const char* name;
    bool local;
    bool admit;
    std::string expected;
  };
  // A non-local source is refused even for "greet", while admit false leaves "greet" untouched.
  // Plugin names must match exactly in case and be followed by exactly one '|' and a non-empty
  // command.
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
      {"plugin:os|", true, true, "refused: Command plugin:os| not found"},
      {"plugin:|hostname", true, true, "refused: Command plugin:|hostname not found"},
      {"plugin:os|hostname|x", true, true, "refused: Command plugin:os|hostname|x not found"},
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
  // "greet" is absent because application commands skip admission. "plugin:core:window|set_title"
  // reaches admission with its full name even though no such plugin exists.
  EXPECT_EQ(f.admitted, (std::vector<std::string>{"plugin:os|hostname", "plugin:core:window|set_title"}));
}

TEST(CallRouter, FormatBracesInANameAreNotInterpreted) {
  Fixture f;
  // The braces come back unchanged, so the name is never used as a format string.
  EXPECT_EQ(outcome(f.call("{}{0}{:x}")), "refused: Command {}{0}{:x} not found");
}

TEST(CallRouter, AnExceptionOnTheWayIsAnsweredOnceAndNeverEscapes) {
  struct Throwing : Plugin {
    std::string_view name_impl() const override { return "boom"; }
    bool handle_impl(std::string_view command, Invocation& call) override {
      if (command == "after_reply") reply(call, Json("answered first"));
      if (command == "oom") throw std::bad_alloc();
      throw std::runtime_error("plugin broke");
    }
  };
  Admission admit_all = [](const CallSource&, std::string_view) { return true; };
  // A thrown value that is not a standard exception is answered as "unknown error".
  CommandHandler handler = [](Invocation&) -> bool { throw 42; };
  std::vector<PluginPtr> plugins;
  plugins.push_back(std::make_unique<Throwing>());
  struct Case {
    const char* name;
    std::string expected;
  };
  // bad_alloc becomes "out of memory". In the "after_reply" case the plugin has already answered,
  // so its exception adds no second answer.
  const Case cases[] = {
      {"greet", "refused: Command greet failed: unknown error"},
      {"plugin:boom|x", "refused: Command plugin:boom|x failed: plugin broke"},
      {"plugin:boom|oom", "refused: Command plugin:boom|oom failed: out of memory"},
      {"plugin:boom|after_reply", "answered first"},
  };
  for (const Case& c : cases) {
    std::vector<Result<Json>> answers;
    Invocation call{c.name,  Json::object(), CallSource{"main", "main", true, "pelmoran://localhost/"},      nullptr,
                    nullptr, nullptr,        [&answers](Result<Json> r) { answers.push_back(std::move(r)); }};
    // route_call must catch every exception itself, whatever the handler or plugin throws.
    EXPECT_NO_THROW(route_call(std::move(call), Routes{admit_all, handler, plugins})) << c.name;
    ASSERT_EQ(answers.size(), 1U) << c.name;
    EXPECT_EQ(outcome(answers[0]), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pelmoran::webview
