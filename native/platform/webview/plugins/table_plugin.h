// A plugin whose commands are a table of functions, and the one-line answer helper the bodies
// share. A plugin with state of its own derives from it and binds its members in the rows. Main
// thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/webview/plugin.h"

namespace pelmoran::webview {

inline void reply(Invocation& call, Result<Json> result) {
  Answer answer = std::move(call.answer);
  answer(std::move(result));
}

class TablePlugin : public Plugin {
 public:
  using Body = std::function<void(AppRuntime&, std::string_view command, Invocation&)>;
  struct Row {
    std::string_view command;
    Body body;
  };
  TablePlugin(std::string_view name, std::vector<Row> rows) : name_(name), rows_(std::move(rows)) {}

 protected:
  std::string_view name_impl() const override { return name_; }
  void initialize_impl(AppRuntime& app) override { app_ = &app; }
  bool handle_impl(std::string_view command, Invocation& call) override {
    if (app_ == nullptr) return false;  // not initialised: the application is not running
    for (const Row& row : rows_)
      if (row.command == command) {
        row.body(*app_, command, call);
        return true;
      }
    return false;
  }

 private:
  std::string_view name_;
  std::vector<Row> rows_;
  AppRuntime* app_ = nullptr;
};

}  // namespace pelmoran::webview
