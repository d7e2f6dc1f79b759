// Flashing, measured and guarded, by the accessibility standard's rule for
// photosensitive seizures (WCAG 2.x success criterion 2.3.1): the rule's
// numbers (rule.h), the light of a colour (light.h), the transition rule
// (track.h), the screen grid (grid.h), the meter (meter.h) and the limit for
// recordings (limit.h). The guard is guard.h.
#pragma once
#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/limit.h"
#include "hosts/shared/flash/meter.h"
#include "hosts/shared/flash/rule.h"
#include "hosts/shared/flash/track.h"
