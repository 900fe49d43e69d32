// Resource identifiers shared by the resource scripts and the code. The
// program's icon has the lowest number, so it is the one Explorer shows.
#pragma once

#define ZAV_PROGRAM_ICON 1
