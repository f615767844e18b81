#include "app/main.h"
#include <QWidget>
