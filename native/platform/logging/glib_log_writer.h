// Routes the messages of GLib and of the libraries built on it (GTK, WebKit, libsoup, ...) to the
// log front end: one record per message at its level, target "pelmoran::glib" (the log sink files
// it under [SYS]), text "{domain}: {message}". Until a sink takes records GLib's default writer
// prints them, so nothing from start-up is lost. Debug and info messages keep GLib's
// G_MESSAGES_DEBUG filter. The sink runs inside GLib's logging, where a GLib message of its own
// would abort the process (GLib's recursion rule): nothing on the sink's path may log through GLib.
// Install once, on the main thread, before GTK starts; the writer runs on whichever thread logged.
#pragma once

namespace pelmoran::logging {

void route_glib_messages_to_log();

}  // namespace pelmoran::logging
