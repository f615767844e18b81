#include <QApplication>

#include "app/locale.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    orvanta::useCNumericLocale();
    return 0;
}
