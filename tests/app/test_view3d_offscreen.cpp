// View > "3D View" where no OpenGL context can be made (Qt's offscreen
// platform has none): it says so once, and the rest of the program goes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>

#include "app/main.h"
#include "controls/anyimage.h"
#include "tests/support/main_window_fixture.h"

namespace orvanta {
namespace {

class View3DWithoutOpenGL : public test::MainWindowFixture {
protected:
    View3DWithoutOpenGL() { graphics = test::graphicsLibrary(); }
};

TEST_F(View3DWithoutOpenGL, SaysSoOnceAndTheRestGoesOn) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    // The offscreen platform makes its contexts through GLX on the display
    // DISPLAY names; without one it has none.
    qunsetenv("DISPLAY");
    showTerrain(40, 30, 30, 500, [](int x, int y) -> std::int64_t { return 100 + x * y; });
    // It stands after the View menu's own items.
    const QList<QAction *> items = form->findChild<QMenu *>("View1")->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.last(), form->view3d);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(form->view3d->text(), "3D View");

    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    form->view3d->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "The 3D View cannot be shown: no OpenGL context can be made.");
    EXPECT_FALSE(form->findChild<QDockWidget *>("View3DDock"));
    EXPECT_FALSE(form->view3d->isEnabled());
    form->view3d->trigger();
    EXPECT_EQ(dialogs.messages.size(), 1u) << "said once";

    // The map and its looks go on as before.
    form->shadedRelief->trigger();
    EXPECT_TRUE(form->shadedRelief->isChecked());
    form->zoomIn->trigger();
    EXPECT_EQ(form->AnyImage1->zoom(), 2.0);
    EXPECT_EQ(form->AnyImage1->bitmap().size(), QSize(40, 30));
}

} // namespace
} // namespace orvanta
