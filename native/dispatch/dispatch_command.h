// The one handler of the page's calls to the program's twelve commands. Reads every argument
// with the typed readers, runs synchronous bodies on the calling thread (the main thread) and
// asynchronous ones as runtime tasks ("send_dmx" calls in the order they arrived), the file
// commands on a file thread of their own, one at a time in arrival order; answers exactly once.
// Takes no lock.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/command_call.h"

namespace pelmoran::dispatch {

// True when the name is one of the twelve commands: the call is then consumed and will be
// answered. False leaves the call untouched and unanswered for the framework to refuse.
bool dispatch_command(CommandCall& call);

// Command bodies that live here.
std::string greet(const std::string& name);

}  // namespace pelmoran::dispatch
