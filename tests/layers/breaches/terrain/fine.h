#pragma once
// #include <QString> in a comment is no include
#include <vector>
#include "sdk/dem_file.h"
