// The body of a reply served by name, as the stream WebKit reads it from.
//
// WebKit reads a response in small pieces and queues each on its way to the
// page's process, far faster than that process takes them: with the whole
// body still held beside the queue, a 63 MiB event log cost the client's
// process twice its size. This stream gives back the pages of the body it
// has already handed over, so the body and the queue together stay near the
// body's size; once the stream goes, the body is freed and its memory handed
// back (release_reply_body).
#pragma once

#include <gio/gio.h>

#include <string>

namespace varnex::shell {

// A new stream over `body` (the caller owns the reference). It reads from
// the start to the end once: after a read, what lies behind it is gone.
GInputStream* reply_body_stream(std::string body);

}  // namespace varnex::shell
