#pragma once

// The tour's area keys and the property that carries them.
#include "gui/tutorial/tutorial_targets.h"
