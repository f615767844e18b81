#pragma once
// #include <QString> in a comment is no include
#include <vector>
#include <sys/stat.h>
#include "sdk/dem_file.h"
#include "cell.h"
#include "terrain/./cell.h"
