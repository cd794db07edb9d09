#include "support/runner.h"
