/*
 * Passes addresses to QDesktopServices and holds one shared QtDesktop, built on first use.
 */
#include "seams/desktop.h"

#include <QDesktopServices>

namespace orvanta {

Desktop::~Desktop() = default;

bool QtDesktop::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

Desktop &systemDesktop() {
    static QtDesktop desktop;
    return desktop;
}

} // namespace orvanta
