// The forms reach the desktop's opener through this seam: a web page or a
// new mail message in the user's programs, a file in the program the desktop
// associates with it. The program uses QtDesktop; tests record the requests.
#pragma once

#include <QUrl>

namespace orvanta {

class Desktop {
public:
    virtual ~Desktop();
    // Hands the address (http, mailto or file) to the desktop; whether the
    // desktop took it.
    virtual bool openUrl(const QUrl &url) = 0;
};

class QtDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override;
};

// One QtDesktop for the whole program: the opener of controls that were
// given none.
Desktop &systemDesktop();

} // namespace orvanta
