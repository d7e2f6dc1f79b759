// The graphics services are inline over the adapter model (platform/vga.h);
// this unit only checks that the header stands alone.
#include "platform/gfx.h"
