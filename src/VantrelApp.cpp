/*
 * Defaults the constructor and the destructor out of line, adding no work.
 */
#include "VantrelApp.h"

namespace vantrel {

VantrelApp::VantrelApp() = default;
VantrelApp::~VantrelApp() = default;

} // namespace vantrel
