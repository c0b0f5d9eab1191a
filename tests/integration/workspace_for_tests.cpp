// The workspace checks are declared on main but not yet defined there.
#include "harness/workspace_for_tests.hpp"
