/*
 * Holds the one switch scenes read for fades, off by default.
 */
#include "scenes/settings.h"

bool ShowFades = false;
