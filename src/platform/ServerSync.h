#pragma once

namespace vantrel {

// Waiting for the display server to have handled everything this application's own
// connection has asked of it so far (windows shown or hidden, ...).
namespace ServerSync {

// Sends what is queued and waits for one round trip on the application's X connection.
// Returns false when there is no X connection (another platform plugin): nothing to wait for.
// Main thread.
bool roundTrip();

} // namespace ServerSync
} // namespace vantrel
