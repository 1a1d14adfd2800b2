// The name of this machine, as the per-host preference files carry it.
#pragma once

namespace os {

// The first line of /etc/machine-id, or the host name when that file is missing
// or empty; read once per process. Empty when neither is known.
const char* HostId();

}  // namespace os
