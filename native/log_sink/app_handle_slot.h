// APP_HANDLE: the process-wide slot holding one clone of the application handle, filled once by
// the setup hook and read by the log sink. Reads never wait; any thread.
#pragma once

#include "platform/core/app_handle.h"

namespace pelmoran::log_sink {

// Stores the handle if the slot is empty; otherwise drops it and keeps the first. True if stored.
bool store_app_handle(AppHandlePtr handle);
// The stored handle, or null.
AppHandle* app_handle();

}  // namespace pelmoran::log_sink
