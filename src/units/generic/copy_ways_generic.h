// The portable unit's ways of copying (copy_ways_generic.cpp).
#pragma once

#include "stretch/copy_way.h"

extern const copy_way copy_way_generic_aligned, copy_way_generic_split;
