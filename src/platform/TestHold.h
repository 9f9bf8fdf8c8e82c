#pragma once

namespace vantrel::TestHold {

// In a build for tests (VANTREL_TEST_OVERRIDES), waits where a stalled mount or a slow disk
// would, for good and deaf to any stop: in the open of the pipe that the environment variable
// `variable` names, until something opens that pipe to write; `what` names the wait in the
// log. In any other build, and without the variable, returns at once.
void onPipe(const char* variable, const char* what);

} // namespace vantrel::TestHold
