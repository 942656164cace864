// SPDX-License-Identifier: Apache-2.0
// Reads past the end of a request's body.
#pragma once

#include <pappl/pappl.h>

namespace quarndel::printer_app {

// For a request that carries a document (from the authorization callback): a read past the end
// of its body returns at once. PAPPL 1.3.1 reads the rest of a raster page that stops short
// from the client, and CUPS 2.4's httpRead, past the end of a chunked body, waits for the next
// request: the job stays processing, the printer busy, until the client gives up. Here such a
// read waits a second, then the connection's reading side is shut (the response still goes
// out). A body that is still coming may pause for a minute, as CUPS allows. Still needed while
// a PWG raster page cut in half, sent chunked, keeps its job processing.
void end_reads_at_body_end(pappl_client_t* client);

}  // namespace quarndel::printer_app
