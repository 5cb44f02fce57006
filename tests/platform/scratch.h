// Kept for the tests that still include the scratch helpers from here.
#pragma once

#include "tests/support/scratch.h"
