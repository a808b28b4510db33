// For tests linked with XvfbTestMain.cpp: empty while they run on their own Xvfb, otherwise why
// there is no X server (the test then skips with that reason).
#pragma once

#include <string>

namespace testsupport {
const std::string& XServerReason();
}
