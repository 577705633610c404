// The stop request behind request_stop(): one flag for the process, looked at
// wherever the engine can stop and still clean up as after any failure.
#pragma once

namespace zip_service {

// Fails with StoppedError when a stop has been requested.
void stop_point();

} // namespace zip_service
