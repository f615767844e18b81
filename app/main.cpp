#include "app/main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "seams/busy_input.h"
#include "seams/platform.h"
#include "terrain/raster/shared_ops.h"
#include "app/menu_keys.h"
#include "app/status_line.h"
#include "app/view_bitmap.h"
#include "seams/qt_settings.h"
#include "store/settings_store.h"
#include "terrain/files/install_layout.h"
#include "terrain/raster/raster_layout.h"
#include "controls/anyimage.h"
#include "terrain/text/field_limits.h"
#include "controls/font_fit.h"
#include "controls/numedit.h"
#include "controls/typable_list.h"
#include "controls/updown.h"

using namespace orvanta;

namespace {

// The graphics library's progress routine carries no context, so the window
// that installed it is kept here.
TForm1 *progressWindow = nullptr;

// Has C linkage so that it can be handed over as a plain function pointer, and finds its window
// through progressWindow. Calls that arrive while no window is registered are dropped.
extern "C" void sharedProgress(std::int32_t done, std::int32_t total) {
    if (progressWindow)
        progressWindow->ShowProgress(done, total);
}

// The default width of 121 at x = 4 ends at 125, which leaves the same margin of 4 pixels on the
// right of the 129-pixel left panel. The parent owns the label.
QLabel *label(QWidget *parent, const QString &text, int x, int y, int w = 121, int h = 14) {
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    return l;
}

// The object name lets the control be found by name later; the parent owns the box, so callers
// keep a plain pointer and never delete it.
QComboBox *comboBox(QWidget *parent, const char *name, const QStringList &items, QRect geometry) {
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setGeometry(geometry);
    return c;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, QRect geometry) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

// Puts the arrows flush against the right edge of their number field, so the field needs its final
// geometry first. QRect::right() is the last column inside the field, hence the + 1: a field at x
// = 4 of width 52 has right() 55, and the arrows cover 56 to 71. That ends level with the 68-pixel
// buttons, which also start at 4. The range is set before the position, so that the position is
// judged against the right limits.
TUpDown *upDown(QWidget *parent, const char *name, TNumEdit *associate, int min, int max, int position,
                bool thousands) {
    auto *u = new TUpDown(parent);
    u->setObjectName(name);
    u->setRange(min, max);
    u->setThousands(thousands);
    u->setPosition(position);
    u->setAssociate(associate);
    const QRect g = associate->geometry();
    u->setGeometry(g.right() + 1, g.top(), 16, g.height());
    return u;
}

} // namespace

// The initializers rely on the order in which the header declares the members: folder_ is filled
// before history_ takes its path, and platformSettings_ before settings_ may point into it. A
// settings store of its own is created only when the caller passes none. The function given to
// look_ runs later, not here; it reads the latitude controls, so nothing may draw the terrain
// through look_ before buildLeftPanel has made them.
TForm1::TForm1(FormSeams seams, QWidget *parent)
    : QMainWindow(parent), dialogs_(seams.dialogs), launcher_(seams.launcher), random_(seams.random),
      folder_(std::move(seams.folder)), graphics_(seams.graphics),
      platformSettings_(seams.settings ? nullptr : std::make_unique<QtSettingsBackend>()),
      settings_(seams.settings ? seams.settings : platformSettings_.get()), look_([this] {
          return ReliefScale{GetLatitude(), state_.cellSize};
      }),
      history_(folder_.dir() + "/history") {
    setObjectName("Form1");
    setWindowTitle("Qel Terrain creator for FS2000 and GTOPO30");
    // The panels place their controls at fixed pixel positions, laid out for
    // a small 8-point face; with the desktop's font they are scaled to fit
    // it (below).

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto *panel1 = new QWidget(central);
    panel1->setObjectName("Panel1");
    panel1->setFixedWidth(129);
    buildLeftPanel(panel1);

    ScrollBox1 = new QScrollArea(central);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setWidgetResizable(false);
    // The view sizes itself to the picture and the scroll box follows it:
    // one screen pixel per cell. Proportional would turn AutoSize off and
    // stretch the picture, so it is off; the view stays in the corner.
    AnyImage1 = new TAnyImage;
    AnyImage1->setObjectName("AnyImage1");
    AnyImage1->setDialogs(&dialogs_);
    AnyImage1->setProportional(false);
    AnyImage1->setAutoSize(true);
    AnyImage1->setCenterOnParent(false);
    ScrollBox1->setWidget(AnyImage1);
    AnyImage1->setLook(&look_);
    // Each wheel step doubles or halves the zoom: at zoom 1.5, one step up gives 3 and one step
    // down gives 0.75. The pointer position arrives in view coordinates and is mapped to the
    // viewport, the system in which zoomAbout expects its anchor.
    connect(AnyImage1, &TAnyImage::zoomWheel, this, [this](int steps, QPoint at) {
        zoomAbout(AnyImage1->zoom() * std::pow(2.0, steps), AnyImage1->mapTo(ScrollBox1->viewport(), at));
    });
    // The greyscale panel lies over the top-left corner of the view.
    GroupBox1 = new QGroupBox("Import Greyscale", ScrollBox1->viewport());
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setAutoFillBackground(true);
    // Has to come before buildRightPanel, because that method connects the impgrey button, which
    // is created here. Connecting earlier would use an uninitialized pointer.
    buildGreyscalePanel();
    GroupBox1->hide();

    auto *panel2 = new QWidget(central);
    panel2->setObjectName("Panel2");
    panel2->setFixedWidth(76);
    buildRightPanel(panel2);

    // Every text fits at the font in use, the widest statistics and
    // readouts included: the panels grow with the font rather than cut them.
    const double scale =
        layoutScale({panel1, panel2, static_cast<QWidget *>(GroupBox1)}, {{Label1, "Image Width 12000"},
                                                                          {Label2, "Image Height 12000"},
                                                                          {Label3, "Resolution 3.75 ArcSec"},
                                                                          {Label4, "Max Alt. 32767 (107503 ft)"},
                                                                          {Label5, "Min Alt. -32768 (-107506 ft)"},
                                                                          {Label10, "[65535m]     [215003ft]"},
                                                                          {Label10, "This step cannot be undone"}});
    // The three regions share one scale, so they stay in proportion to each other. This has to
    // happen before the height of the panels is measured for the minimum window height below.
    for (QWidget *region : {panel1, panel2, static_cast<QWidget *>(GroupBox1)})
        scaleLayout(region, scale);
    // The group box lies in no layout, so its own size is scaled by hand from 225 by 249 pixels.
    // At a scale of 1.5 that rounds to 338 by 374.
    GroupBox1->resize(static_cast<int>(std::lround(225 * scale)), static_cast<int>(std::lround(249 * scale)));

    body->addWidget(panel1);
    body->addWidget(ScrollBox1, 1);
    body->addWidget(panel2);
    outer->addLayout(body, 1);

    Panel3 = new QLabel("...", central);
    Panel3->setObjectName("Panel3");
    // At least 19 pixels high, and taller when the font needs it: the line height plus 6 pixels
    // for the frame and some air.
    Panel3->setFixedHeight(std::max(19, QFontMetrics(Panel3->font()).height() + 6));
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel3->setAlignment(Qt::AlignCenter);
    outer->addWidget(Panel3);
    setCentralWidget(central);
    // The window is never shorter than the scaled panels, whatever size the
    // settings hold, so their lowest buttons are never cut off.
    const int panelsHeight = std::max(panel1->childrenRect().bottom(), panel2->childrenRect().bottom()) + 1 +
                             static_cast<int>(std::lround(4 * scale));
    // QRect::bottom() is the last row inside the rectangle, so one is added to turn it into a
    // height: a button at 352 of height 25 has bottom 376 and needs 377 rows. A scaled margin of 4
    // pixels follows, and the status strip below the panels is added here.
    central->setMinimumHeight(panelsHeight + Panel3->height());

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    storel = PopupMenu1->addAction("Set this Elevation for Flattening");
    storel->setObjectName("storel");
    AnyImage1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AnyImage1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(AnyImage1->mapToGlobal(p)); });
    connect(storel, &QAction::triggered, this, [this] {
        // Opening a context menu need not take the focus out of a number field, so a value still
        // being typed is validated before the command reads or replaces the fields.
        validateFocusedField();
        storelClick();
    });
    connect(AnyImage1, &TAnyImage::mouseDown, this, &TForm1::AnyImage1MouseDown);
    connect(AnyImage1, &TAnyImage::mouseMove, this, &TForm1::AnyImage1MouseMove);
    connect(AnyImage1, &TAnyImage::mouseUp, this, &TForm1::AnyImage1MouseUp);

    buildMenus();
    buildDialogs();

    // Construction: the SDK tools beside the program (or in the folder that
    // ORVANTA_SDK names, since an installed bin/ is no place for them), the settings into the
    // controls, the progress routine into the shared PicInfo, the brush.
    setToolPaths(state_, sdkToolFolder(programFolder().toStdString()));
    // Needs the controls, the Prefs menu and the file dialogs, since it writes into all three.
    restoreSettings();
    picInfoClear(picInfo_);
    // Set before the routine is installed, so that the first progress call already finds its
    // window. With several windows, the one constructed last receives the progress.
    progressWindow = this;
    picInfoSetProgress(picInfo_, &sharedProgress);
    state_.brushAmount = 5;
}

TForm1::~TForm1() {
    // A field that still has the focus would end its editing as the
    // children go, after the members its handlers reach are gone: it ends
    // it now.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    AnyImage1->setLook(nullptr);
    if (progressWindow == this)
        progressWindow = nullptr;
    if (!closed_)
        folder_.removeAll();
}

void TForm1::buildLeftPanel(QWidget *p) {
    label(p, "Terrain Location", 4, 2);
    ComboBox1 = comboBox(p, "ComboBox1", {"N", "S"}, QRect(4, 17, 38, 22));
    NumEdit1 = newNumEdit(p, "NumEdit1", fields::latitudeDegrees, 0, QRect(44, 17, 36, 22));
    NumEdit2 = newNumEdit(p, "NumEdit2", fields::latitudeMinutes, 0, QRect(82, 17, 43, 22));
    ComboBox2 = comboBox(p, "ComboBox2", {"E", "W"}, QRect(4, 41, 38, 22));
    NumEdit3 = newNumEdit(p, "NumEdit3", fields::longitudeDegrees, 0, QRect(44, 41, 36, 22));
    NumEdit4 = newNumEdit(p, "NumEdit4", fields::longitudeMinutes, 0, QRect(82, 41, 43, 22));
    label(p, "Width (minutes)", 4, 66);
    NumEdit5 = newNumEdit(p, "NumEdit5", fields::widthMinutes, 60, QRect(4, 80, 60, 22));
    label(p, "Height (minutes)", 4, 104);
    NumEdit6 = newNumEdit(p, "NumEdit6", fields::heightMinutes, 60, QRect(4, 118, 60, 22));
    label(p, "Base Elevation", 4, 142);
    NumEdit7 = newNumEdit(p, "NumEdit7", fields::baseElevation, 0, QRect(4, 156, 40, 22));
    label(p, "LOD", 50, 160, 22);
    QStringList levels{"Auto"};
    for (int i = 0; i <= 15; ++i)
        levels << QString::number(i);
    ComboBox3 = comboBox(p, "ComboBox3", levels, QRect(72, 156, 53, 22));
    // A list one can type into; typing leaves no level selected.
    makeTypableList(*ComboBox3);
    ComboBox3->setMaxVisibleItems(15);

    Label1 = label(p, "Image Width", 4, 182);
    Label1->setObjectName("Label1");
    Label2 = label(p, "Image Height", 4, 197);
    Label2->setObjectName("Label2");
    Label3 = label(p, "Terrain Resolution", 4, 212);
    Label3->setObjectName("Label3");
    Label4 = label(p, "Max Alt", 4, 227);
    Label4->setObjectName("Label4");
    Label5 = label(p, "Min Alt", 4, 242);
    Label5->setObjectName("Label5");

    ProgressBar1 = new QProgressBar(p);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(4, 260, 121, 14);
    // Shown, and the bar made narrower, while a long operation runs.
    Cancel1 = button(p, "Cancel1", "Cancel", QRect(76, 257, 49, 20));
    Cancel1->setFocusPolicy(Qt::NoFocus);
    Cancel1->hide();
    connect(Cancel1, &QPushButton::clicked, this, [this] {
        if (busyInput_)
            busyInput_->requestCancel();
    });

    Label10 = label(p, "...", 4, 277, 121, 16);
    Label10->setObjectName("Label10");
    Label10->setAlignment(Qt::AlignCenter);

    getdem = button(p, "getdem", "Get GTOPO30", QRect(4, 296, 121, 25));
    dble = button(p, "dble", "Double Resolution", QRect(4, 324, 121, 25));
    sec3 = button(p, "sec3", "Create 3 ArcSec", QRect(4, 352, 121, 25));
    get3 = button(p, "get3", "Get USGS 3 sec", QRect(4, 380, 121, 25));
    get3->hide();

    connect(getdem, &QPushButton::clicked, this, &TForm1::getdemClick);
    connect(dble, &QPushButton::clicked, this, &TForm1::dbleClick);
    connect(sec3, &QPushButton::clicked, this, &TForm1::sec3Click);
    connect(get3, &QPushButton::clicked, this, &TForm1::get3Click);
}

// Makes the adjusting, flattening and scaling inputs with their arrows. Each number field is
// created before its arrows, which take their place from it. The field's start value is repeated
// as the arrows' position, so the two have to be changed together.
void TForm1::buildRightPanel(QWidget *p) {
    label(p, "Adjust (m)", 4, 2, 70);
    NumEdit8 = newNumEdit(p, "NumEdit8", fields::adjustMetres, 5, QRect(4, 17, 52, 22));
    UpDown1 = upDown(p, "UpDown1", NumEdit8, -2500, 2500, 5, false);
    adjustall = button(p, "adjustall", "Adjust All", QRect(4, 43, 68, 25));

    label(p, "Flattening (m)", 4, 74, 70);
    NumEdit9 = newNumEdit(p, "NumEdit9", fields::flatteningMetres, 1, QRect(4, 89, 52, 22));
    UpDown2 = upDown(p, "UpDown2", NumEdit9, -250, 30000, 1, true);
    CheckBox3 = new QCheckBox("Use Feet", p);
    CheckBox3->setObjectName("CheckBox3");
    CheckBox3->setGeometry(4, 114, 70, 18);

    label(p, "Mode", 4, 138, 70);
    ComboBox5 = comboBox(p, "ComboBox5", {"None", "Flatten", "Adjust"}, QRect(4, 153, 68, 22));
    // Starts with the text "None" and no item selected.
    makeTypableList(*ComboBox5, "None");

    label(p, "Scale %", 4, 182, 70);
    NumEdit12 = newNumEdit(p, "NumEdit12", fields::scalePercent, 100, QRect(4, 197, 52, 22));
    UpDown3 = upDown(p, "UpDown3", NumEdit12, 50, 150, 100, true);
    Multiply = button(p, "Multiply", "Multiply", QRect(4, 223, 68, 25));

    connect(adjustall, &QPushButton::clicked, this, &TForm1::adjustallClick);
    connect(Multiply, &QPushButton::clicked, this, &TForm1::MultiplyClick);
    // Connected after the field has its start value, so filling it during construction does not
    // run the handler.
    connect(NumEdit9, &QLineEdit::textChanged, this, &TForm1::NumEdit9Change);
    // This button sits in the greyscale panel, not in this one, and has to exist by now.
    connect(impgrey, &QPushButton::clicked, this, &TForm1::impgreyClick);
}

void TForm1::buildMenus() {
    auto item = [this](QMenu *menu, QAction *&action, const char *name, const QString &caption,
                       void (TForm1::*handler)()) {
        action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, handler] {
            validateFocusedField();
            (this->*handler)();
        });
    };
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu("File     ");
    file->setObjectName("File1");
    item(file, load, "load", "Load Project", &TForm1::loadClick);
    item(file, save, "save", "Save Project", &TForm1::saveClick);
    file->addSeparator();
    item(file, ImportGreyscaleData1, "ImportGreyscaleData1", "Import Greyscale Data",
         &TForm1::ImportGreyscaleData1Click);
    file->addSeparator();
    item(file, expinf, "expinf", "Export Inf File", &TForm1::createinfClick);
    item(file, expdem, "expdem", "Export DEM File", &TForm1::expflatClick);
    item(file, ExportHdrFile1, "ExportHdrFile1", "Export Hdr File", &TForm1::ExportHdrFile1Click);
    file->addSeparator();
    // The program's own export stands in a group of its own, after the
    // three files for the SDK.
    item(file, ExportGeoTIFF1, "ExportGeoTIFF1", "Export GeoTIFF...", &TForm1::ExportGeoTIFF1Click);
    file->addSeparator();
    item(file, About1, "About1", "About", &TForm1::About1Click);

    QMenu *dem = bar->addMenu("DEM     ");
    dem->setObjectName("DEM1");
    item(dem, LoadGTOPO30DEM1, "LoadGTOPO30DEM1", "Load GTOPO30 DEM", &TForm1::getdemClick);
    item(dem, DoubleDEMResolution1, "DoubleDEMResolution1", "Double DEM Resolution", &TForm1::dbleClick);
    item(dem, Create3secondResolution1, "Create3secondResolution1", "Create 3 second Resolution", &TForm1::sec3Click);
    dem->addSeparator();
    item(dem, Load3secondDEM1, "Load3secondDEM1", "Load 3 second DEM", &TForm1::get3Click);
    item(dem, ImportDEMFiles1, "ImportDEMFiles1", "Import DEM Files...", &TForm1::ImportDEMFiles1Click);
    item(dem, ImportFromDataFolders1, "ImportFromDataFolders1", "Import from Data Folders...",
         &TForm1::ImportFromDataFolders1Click);

    QMenu *prefs = bar->addMenu("Prefs     ");
    prefs->setObjectName("Prefs1");
    item(prefs, seledit, "seledit", "Select Editor", &TForm1::seleditClick);
    CheckBox1 = prefs->addAction("Use Compression ");
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2 = prefs->addAction("Correct SDK Errors");
    CheckBox2->setObjectName("CheckBox2");
    for (QAction *toggle : {CheckBox1, CheckBox2}) {
        toggle->setCheckable(true);
        connect(toggle, &QAction::triggered, this, [this, toggle] { CheckBox1Click(toggle); });
    }
    CheckBox1->setChecked(true); // "Use Compression " is ticked at every start
    // The program's own preference after the two check marks.
    prefs->addSeparator();
    item(prefs, ElevationDataFolders1, "ElevationDataFolders1", "Elevation Data Folders...",
         &TForm1::ElevationDataFolders1Click);

    QMenu *tools = bar->addMenu("Tools");
    tools->setObjectName("Tools1");
    item(tools, flatten, "flatten", "Flatten all to Base Elevation", &TForm1::flattenClick);
    item(tools, lower5, "lower5", "Lower Terrain 5m", &TForm1::lower5Click);
    item(tools, ConditionTerrain1, "ConditionTerrain1", "Condition Terrain...", &TForm1::ConditionTerrain1Click);
    tools->addSeparator();
    item(tools, edit, "edit", "Send to Editor", &TForm1::editClick);
    item(tools, update, "update", "Update Image after Edit", &TForm1::updateClick);
    tools->addSeparator();
    item(tools, makebgl, "makebgl", "Create Terrain BGL", &TForm1::minusClick);

    buildViewMenu();
    buildEditMenu();
    enableMenuKeys(*this);
}

// Creates the dialogs without start folders; restoreSettings fills those in, so it has to run
// later. Load and Save Project have separate dialogs for the same file type.
void TForm1::buildDialogs() {
    using K = TFileDialog::Kind;
    DEM = new TFileDialog("DEM", K::Save, "DEM Elevation Data|*.dem", "dem", true, dialogs_, this);
    INF = new TFileDialog("INF", K::Save, "SDK Information File|*.inf", "inf", true, dialogs_, this);
    TMF = new TFileDialog("TMF", K::Save, "SDK Tmf File|*.tmf", "tmf", true, dialogs_, this);
    loadp = new TFileDialog("loadp", K::Open, "Terrain Project|*.tpr", "tpr", false, dialogs_, this);
    savep = new TFileDialog("savep", K::Save, "Terrain Project|*.tpr", "tpr", true, dialogs_, this);
    bgl = new TFileDialog("bgl", K::Save, "Scenery BGL File|*.bgl", "bgl", true, dialogs_, this);
    editor = new TFileDialog("editor", K::Open, "Programs|*.exe", "", false, dialogs_, this);
    grey = new TFileDialog("grey", K::Open, "Windows Bitmap|*.bmp|Any File|*.*", "", false, dialogs_, this);
    hdr = new TFileDialog("hdr", K::Open, "DEM Header File|*.hdr", "hdr", false, dialogs_, this);
    // An open dialog that names a new header file: it accepts a name not yet
    // on disk, and an existing file is replaced without asking.
    hdr->acceptNewName = true;
}

void TForm1::restoreSettings() {
    // The first-run values, this platform's folders in place of the
    // program's own; the store reads over them.
    SettingsValues defaults;
    defaults.dem = homeFolder().toStdString();
    defaults.dem1 = dataFolder("dem").toStdString();
    defaults.inf1 = dataFolder("inf").toStdString();
    defaults.tmf1 = dataFolder("tmf").toStdString();
    defaults.load = dataFolder("projects").toStdString();
    defaults.bgl = dataFolder("projects").toStdString();
    defaults.hdr = dataFolder("projects").toStdString();
    defaults.editor = defaultEditor().toStdString();
    const SettingsValues v = readSettings(*settings_, defaults);

    // A window far beyond any screen is of no use and costs memory to draw:
    // its size and place are kept within 16384 pixels.
    const auto bound = [](std::int32_t value, std::int32_t low) { return std::clamp(value, low, 16384); };
    // Left and Top are the frame's place. The layout settles first, so that
    // the size set here (raised to the layout's minimum) is the size shown:
    // a window that showing grows is placed by its client area instead, and
    // at 0, 0 its title bar lies above the screen.
    ensurePolished();
    layout()->activate();
    resize(bound(v.width, 1), bound(v.height, 1));
    move(bound(v.left, -16384), bound(v.top, -16384));
    ComboBox1->setCurrentIndex(v.nn);
    ComboBox2->setCurrentIndex(v.ee);
    ComboBox3->setCurrentIndex(v.lod);
    CheckBox2->setChecked(v.sdk != 0);
    NumEdit1->setNumber(v.nn1);
    NumEdit2->setNumber(v.nn2);
    NumEdit3->setNumber(v.ee1);
    NumEdit4->setNumber(v.ee2);
    NumEdit5->setNumber(v.esize);
    NumEdit6->setNumber(v.nsize);
    state_.demDir = v.dem;
    // The dialogs hold their start folders without a trailing separator
    // (unless it is the root), whatever the store held.
    DEM->setInitialDir(QString::fromStdString(v.dem1));
    INF->setInitialDir(QString::fromStdString(v.inf1));
    TMF->setInitialDir(QString::fromStdString(v.tmf1));
    loadp->setInitialDir(QString::fromStdString(v.load));
    savep->initialDir = loadp->initialDir;
    bgl->setInitialDir(QString::fromStdString(v.bgl));
    hdr->setInitialDir(QString::fromStdString(v.hdr));
    editor->fileName = QString::fromStdString(v.editor);
}

// Gathers the same values that restoreSettings spreads out. The mark of "Use Compression " is left
// out on purpose, as it is set anew at every start.
void TForm1::saveSettings() {
    // Drops the fraction toward zero, so 12.9 is stored as 12. The clamp comes before the cast
    // because converting a double outside the range of a 32-bit integer is undefined behaviour in
    // C++.
    const auto whole = [](TNumEdit *field) {
        const double n = std::trunc(field->number());
        return static_cast<std::int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
    };
    SettingsValues v;
    // width() and height() leave out the window frame, as resize() does, while x() and y() include
    // it, as move() does. Mixing the pairs would make the window drift or grow a little at every
    // start.
    v.width = width();
    v.height = height();
    v.left = x();
    v.top = y();
    v.nn = ComboBox1->currentIndex();
    v.ee = ComboBox2->currentIndex();
    // The index is -1 while the box holds typed text that matches no selection; the text itself is
    // not stored.
    v.lod = ComboBox3->currentIndex();
    v.nn1 = whole(NumEdit1);
    v.nn2 = whole(NumEdit2);
    v.ee1 = whole(NumEdit3);
    v.ee2 = whole(NumEdit4);
    v.esize = whole(NumEdit5);
    v.nsize = whole(NumEdit6);
    v.sdk = CheckBox2->isChecked() ? 1 : 0;
    v.dem = state_.demDir;
    v.dem1 = DEM->initialDir.toStdString();
    v.inf1 = INF->initialDir.toStdString();
    v.tmf1 = TMF->initialDir.toStdString();
    v.load = loadp->initialDir.toStdString();
    v.bgl = bgl->initialDir.toStdString();
    v.hdr = hdr->initialDir.toStdString();
    v.editor = editor->fileName.toStdString();
    // A store that cannot be written does not keep the window from closing.
    writeSettings(*settings_, v);
    // Only the store created by this window is flushed here. One passed in by the caller remains
    // the caller's to flush.
    if (platformSettings_)
        platformSettings_->sync();
}

TerrainView &TForm1::view() { return rasterView_; }

QString TForm1::RasterView::fileName() const { return form_.AnyImage1->fileName(); }

const QImage &TForm1::RasterView::bitmap() const { return form_.AnyImage1->bitmap(); }

// Passes the name on, then checks the outcome only if the name changed, since an unchanged name
// starts no load. An empty name, a successful load or an empty picture needs nothing more. After a
// failed load the old picture survives only when it matches the file: a 600 by 600 picture over a
// 1200 by 1200 raster is cleared, and so is one whose file has no readable header. The absolute
// height is compared because bitmap files mark top-down rows with a negative height.
void TForm1::RasterView::setFileName(const QString &name) {
    TAnyImage &image = *form_.AnyImage1;
    const bool loads = name != image.fileName();
    image.setFileName(name);
    if (!loads || name.isEmpty() || image.lastLoadSucceeded() || image.bitmap().isNull())
        return;
    // The picture shown before stayed. Keep it only when it still has the
    // size of the raster in the file.
    const std::optional<RasterHeaderFields> header = readRasterHeaderFile(name.toStdString());
    if (!header || QSize(header->width, std::abs(header->height)) != image.bitmap().size())
        image.clearPicture();
}

void TForm1::SetStatus(const QString &text) {
    Label10->setText(text);
    Label10->setToolTip({});
    Label10->repaint();
}

void TForm1::showStatus(const StatusText &text) {
    const QString shown = fittingStatus(text, QFontMetrics(Label10->font()), Label10->contentsRect().width());
    Label10->setText(shown);
    Label10->setToolTip(shown == text.full && text.notes.isEmpty() ? QString() : statusToolTip(text));
    Label10->repaint();
}

void TForm1::ShowProgress(int done, int total) {
    if (const auto position = progressPosition(done, total))
        ProgressBar1->setValue(*position);
    // During a long operation its report is when the window handles its
    // events: the paint, the Cancel button.
    if (busyInput_)
        busyInput_->handleEvents();
}

RowProgress TForm1::operationProgress() {
    return RowProgress([this](std::int64_t done,
                              std::int64_t total) { ShowProgress(static_cast<int>(done), static_cast<int>(total)); },
                       &cancel_);
}

TForm1::Operation::Operation(TForm1 &form) : form_(form) {
    if (form_.operations_++ > 0)
        return;
    // The bar gives way to Cancel in its row; both were laid out to the
    // font, the bar 121 wide before and 70 beside the button.
    bar_ = form_.ProgressBar1->geometry();
    form_.ProgressBar1->setGeometry(bar_.x(), bar_.y(), static_cast<int>(std::lround(bar_.width() * 70.0 / 121.0)),
                                    bar_.height());
    form_.Cancel1->show();
    form_.busyInput_ = std::make_unique<BusyInput>(form_.Cancel1, form_.cancel_);
}

TForm1::Operation::~Operation() {
    if (--form_.operations_ > 0)
        return;
    form_.busyInput_.reset();
    form_.Cancel1->hide();
    form_.ProgressBar1->setGeometry(bar_);
    // A close asked for meanwhile comes once the command has returned, as
    // it would have had the window not handled its events.
    if (form_.closeRequested_ && !form_.buildRunning_) {
        form_.closeRequested_ = false;
        QMetaObject::invokeMethod(&form_, &QWidget::close, Qt::QueuedConnection);
    }
}

void TForm1::ShowStatistics() {
    const StatisticsTexts t = statisticsTexts(state_);
    Label1->setText(QString::fromStdString(t.imageWidth));
    Label2->setText(QString::fromStdString(t.imageHeight));
    Label3->setText(QString::fromStdString(t.resolution));
    Label4->setText(QString::fromStdString(t.maxAlt));
    Label5->setText(QString::fromStdString(t.minAlt));
    Label10->setText("...");
    Label10->setToolTip({});
}

void TForm1::ClearStatistics() {
    Label1->setText("Image Width");
    Label2->setText("Image Height");
    Label3->setText("Terrain Resolution");
    Label4->setText("Max Alt");
    Label5->setText("Min Alt");
    Label10->setText("...");
    Label10->setToolTip({});
}

// Read from the controls at each call, so it follows the fields as they are edited. The hemisphere
// is passed as the list index: 0 for N, 1 for S.
double TForm1::GetLatitude() {
    return signedDegrees(NumEdit1->number(), NumEdit2->number(), ComboBox1->currentIndex());
}

// Works like GetLatitude, with index 0 for E and 1 for W.
double TForm1::GetLongitude() {
    return signedDegrees(NumEdit3->number(), NumEdit4->number(), ComboBox2->currentIndex());
}

void TForm1::ReloadImage() {
    view().setFileName("");
    view().setFileName(QString::fromStdString(workingPath(WorkingFile::Raster)));
    if (AnyImage1->lastLoadSucceeded())
        notePictureIsRaster();
}

void TForm1::CommitPicture() {
    if (state_.pictureEdited && saveViewBitmap(view().bitmap(), workingPath(WorkingFile::Raster)))
        notePictureIsRaster();
    state_.pictureEdited = false;
}

// Both check-mark items of the Prefs menu: the click inverts the mark of the
// item that was clicked (a checkable action's own toggle), nothing else.
void TForm1::CheckBox1Click(QAction *) {}

// Does nothing when no widget has the focus or the focused one is not a number field, since
// qobject_cast gives null for both.
void TForm1::validateFocusedField() {
    if (auto *field = qobject_cast<TNumEdit *>(QApplication::focusWidget()))
        field->leave();
}

// Commands still to come: they are wired here and do nothing yet.

void TForm1::FormClose() {
    // A second call has no effect, so the settings are not saved again and the folder is not
    // removed twice.
    if (closed_)
        return;
    closed_ = true;
    // Closing neither asks to save nor commits brush strokes.
    saveSettings();
    // The history lies in a subfolder of the working folder, so it is cleared while that folder
    // still exists.
    history_.clear();
    folder_.removeAll();
}

void TForm1::closeEvent(QCloseEvent *event) {
    // The window stays responsive while the SDK tools run; closing then
    // would remove the working folder under a running tool. The build
    // closes the window when it ends.
    if (buildRunning_ || operations_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}
