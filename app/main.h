// TForm1, the main window: owns the terrain state, the location and size
// inputs, the statistics, the status line, the progress bar, the view of the
// working raster, and the menus and buttons that start every command.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QRect>
#include <memory>
#include <optional>
#include <unordered_map>

#include "seams/dialogs.h"
#include "app/terrain_look.h"
#include "import/ui/dem_files_form.h"
#include "seams/terrain_view.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/edit_history.h"
#include "store/project_lock.h"
#include "terrain/raster/terrain_state.h"
#include "terrain/files/working_folder.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TAnyImage;
class Terrain3DPanel;
class TAboutForm;
class TForm5;
class TNumEdit;
class TUpDown;

namespace orvanta {

class BusyInput;
class ProcessLauncher;
class QtSettingsBackend;
class RandomSource;
class SettingsBackend;
struct StatusText;

// What the window reaches the user and the system through.
struct FormSeams {
    Dialogs &dialogs;
    ProcessLauncher &launcher;
    RandomSource &random;
    WorkingFolder folder;                // the run's private working folder, owned by the window
    GraphicsRoutines graphics{};         // the graphics library's conversions
    SettingsBackend *settings = nullptr; // the settings store; the platform's when null
};

} // namespace orvanta

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(orvanta::FormSeams seams, QWidget *parent = nullptr);
    ~TForm1() override;

    // Shared operations offered to every command.
    void SetStatus(const QString &text);
    // A status of the commands' own, in the form that fits the line, the
    // whole of it the line's tooltip.
    void showStatus(const orvanta::StatusText &text);
    void ShowProgress(int done, int total);
    void ShowStatistics();
    // The statistics as at program start: no terrain.
    void ClearStatistics();
    double GetLatitude();
    double GetLongitude();
    void ReloadImage();
    void CommitPicture();

    orvanta::TerrainState &state() { return state_; }
    const orvanta::WorkingFolder &workingFolder() const { return folder_; }
    std::string workingPath(orvanta::WorkingFile f) const { return folder_.path(f); }
    orvanta::PicInfo &sharedPicInfo() { return picInfo_; }
    orvanta::Dialogs &dialogs() { return dialogs_; }
    orvanta::ProcessLauncher &launcher() { return launcher_; }
    orvanta::TerrainView &view();

    // Controls, named as on the form.
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox5;
    TNumEdit *NumEdit1, *NumEdit2, *NumEdit3, *NumEdit4, *NumEdit5, *NumEdit6, *NumEdit7;
    TNumEdit *NumEdit8, *NumEdit9, *NumEdit12;
    TUpDown *UpDown1, *UpDown2, *UpDown3;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label10;
    QProgressBar *ProgressBar1;
    QPushButton *Cancel1; // "Cancel", beside the progress bar while a long operation runs
    QPushButton *getdem, *dble, *sec3, *get3, *adjustall, *Multiply, *impgrey;
    QCheckBox *CheckBox3;
    QLabel *Panel3;
    QScrollArea *ScrollBox1;
    QGroupBox *GroupBox1;
    // The greyscale import panel's settings.
    TNumEdit *NumEdit10 = nullptr, *NumEdit11 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QLabel *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    TAnyImage *AnyImage1;
    QMenu *PopupMenu1;
    QAction *storel;
    QAction *load, *save, *ImportGreyscaleData1, *expinf, *expdem, *ExportHdrFile1, *About1;
    QAction *LoadGTOPO30DEM1, *DoubleDEMResolution1, *Create3secondResolution1, *Load3secondDEM1;
    QAction *seledit, *CheckBox1, *CheckBox2;
    QAction *ImportDEMFiles1 = nullptr, *ExportGeoTIFF1 = nullptr;
    QAction *ImportFromDataFolders1 = nullptr, *ElevationDataFolders1 = nullptr;
    QAction *flatten, *lower5, *edit, *update, *makebgl;
    QAction *ConditionTerrain1 = nullptr;
    // The View menu: how the terrain is drawn, and the zoom.
    QAction *storedColours, *shadedRelief, *elevationColours;
    QAction *zoomIn, *zoomOut, *fitToWindow, *actualSize;
    QAction *view3d = nullptr; // "3D View", after the View menu's own items
    // The Edit menu.
    QAction *Undo1, *Redo1;

    // The import dialog and the About box, created once at program start
    // after this window.
    void setForms(TForm5 *importDialog, TAboutForm *aboutBox);
    TForm5 *Form5 = nullptr;
    TAboutForm *AboutForm = nullptr;

    // The named file dialogs.
    orvanta::TFileDialog *DEM, *INF, *TMF, *loadp, *savep, *bgl, *editor, *grey, *hdr;
    orvanta::TFileDialog *geotiff = nullptr; // Export GeoTIFF, made on first use

public slots:
    void getdemClick();                                            // "Get GTOPO30", "Load GTOPO30 DEM"
    void ImportDEMFiles1Click();                                   // "Import DEM Files..."
    void ExportGeoTIFF1Click();                                    // "Export GeoTIFF..."
    void ImportFromDataFolders1Click();                            // "Import from Data Folders..."
    void ElevationDataFolders1Click();                             // "Elevation Data Folders..."
    void dbleClick();                                              // "Double Resolution", "Double DEM Resolution"
    void sec3Click();                                              // "Create 3 ArcSec", "Create 3 second Resolution"
    void get3Click();                                              // "Get USGS 3 sec", "Load 3 second DEM"
    void adjustallClick();                                         // "Adjust All"
    void MultiplyClick();                                          // "Multiply"
    void NumEdit9Change();                                         // the "Flattening (m)" field
    void AnyImage1MouseDown(Qt::MouseButton button, int x, int y); // the terrain view
    void AnyImage1MouseMove(int x, int y);                         // the terrain view
    void AnyImage1MouseUp(Qt::MouseButton button, int x, int y);   // the terrain view
    void storelClick();                                            // "Set this Elevation for Flattening"
    void impgreyClick();                                           // "Import Greyscale"
    void loadClick();                                              // "Load Project"
    void saveClick();                                              // "Save Project"
    void ImportGreyscaleData1Click();                              // "Import Greyscale Data"
    void createinfClick();                                         // "Export Inf File"
    void expflatClick();                                           // "Export DEM File"
    void ExportHdrFile1Click();                                    // "Export Hdr File"
    void About1Click();                                            // "About"
    void seleditClick();                                           // "Select Editor"
    void CheckBox1Click(QAction *item);                            // "Use Compression ", "Correct SDK Errors"
    void flattenClick();                                           // "Flatten all to Base Elevation"
    void lower5Click();                                            // "Lower Terrain 5m"
    void ConditionTerrain1Click();                                 // "Condition Terrain..."
    void editClick();                                              // "Send to Editor"
    void updateClick();                                            // "Update Image after Edit"
    void minusClick();                                             // "Create Terrain BGL"
    void FormClose();                                              // the window closing
    void viewModeClick(orvanta::ViewMode mode);
    void zoomInClick();
    void zoomOutClick();
    void fitToWindowClick();
    void actualSizeClick();
    void view3dClick(); // "3D View"
    // Scrolls the map so the cell stands in the middle of its view.
    void centreMapOn(QPoint cell);
    // Sets the zoom keeping the cell under `anchor` (a point of the scroll
    // box's viewport) where it is.
    void zoomAbout(double zoom, QPoint anchor);
    void undoClick();
    void redoClick();

public:
    // Load Project of the file named, as after its dialog: the dialogs take
    // its folder and name, then the project is loaded, or refused with a
    // message that says why and nothing else changed.
    void loadProjectFile(const QString &fileName);
    orvanta::EditHistory &history() { return history_; }
    // A cell the stroke under way painted, its colours (0x00BBGGRR) before
    // and after.
    void recordPixel(int x, int y, std::uint32_t before, std::uint32_t after);

    // A long operation of the window (an import, a change of resolution, a
    // whole-terrain edit, Export GeoTIFF, the BGL build), from before it
    // changes anything to its end. While the outermost one lives, "Cancel"
    // shows beside the progress bar; the user's input is dropped except that
    // button and Escape, which request the cancel (BusyInput); each progress
    // report lets the window handle its events (paint, the cancel); and a
    // request to close the window waits for the operation's end.
    class Operation {
    public:
        explicit Operation(TForm1 &form);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;
        bool cancelled() const { return form_.cancel_.requested(); }

    private:
        TForm1 &form_;
        QRect bar_; // the progress bar's place before, in the panel as it was laid out to the font
    };
    // The progress an operation's engine call reports through: the
    // progress bar, and the cancel of the operation under way.
    orvanta::RowProgress operationProgress();
    const orvanta::CancelRequest &cancelRequest() const { return cancel_; }

    // What a step does to the fields: an edit leaves them (and the
    // terrain they describe) as they are; an import makes a terrain that
    // its fields then describe; a load sets them and the settings it reads.
    enum class StepKind { Edit, Import, Load };

    // A step of the history around a command: constructed before the
    // command changes anything, it keeps what the command will change; its
    // end records the step. A step that cannot be kept still runs, the
    // history is cleared before it, and the status line says so at its end.
    class Step {
    public:
        Step(TForm1 &form, StepKind kind);
        ~Step();
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        // An import or load that made its terrain: the fields as they stand
        // at the step's end describe it.
        void done() { done_ = true; }
        // The command was cancelled: what it changed is put back as the
        // snapshot kept it, no step is recorded, and the status line says
        // "Cancelled".
        void cancel();
        // The user declined the command before it changed anything: no step
        // is recorded and nothing is put back.
        void abandon();
        // Whether it keeps what the command changes, so that a cancel can
        // put it back.
        bool kept() const { return before_.has_value(); }

    private:
        TForm1 &form_;
        StepKind kind_;
        std::optional<orvanta::Snapshot> before_;
        bool done_ = false;
        bool cancelled_ = false;
    };

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLeftPanel(QWidget *panel);
    void buildRightPanel(QWidget *panel);
    void buildMenus();
    void buildViewMenu();
    void addView3dItem(QMenu *view);
    void view3dFailed(const QString &reason);
    void buildEditMenu();
    void updateEditMenu();
    std::optional<orvanta::Snapshot> captureSnapshot(bool moveRaster);
    void restoreSnapshot(orvanta::Snapshot &snapshot);
    // The view's picture was read from the raster or written into it: the
    // history knows it holds the raster's cells until either changes.
    void notePictureIsRaster();
    orvanta::TerrainFields fieldsShown() const;
    void showFields(const orvanta::TerrainFields &fields);
    orvanta::LoadSettings settingsShown() const;
    void showSettings(const orvanta::LoadSettings &settings);
    const orvanta::TerrainFields &terrainFields();
    void applyStroke(const orvanta::HistoryStep &step, bool after);
    void travel(bool forward);
    void cannotUndo();
    void buildDialogs();
    void buildGreyscalePanel(); // fills GroupBox1 and its impgrey button
    void restoreSettings();
    void saveSettings();
    void importDem(int cellsPerMinute, int sourceResolution, double cellSize);
    // The numeric field that has the focus is validated as leaving it
    // validates it, so that a command run from the menu or a brush step
    // with the focus still in the field reads no value beyond its limits.
    void validateFocusedField();
    // Save and Load Project: the project's lock, a half-done save
    // completed, and the messages of what they refuse.
    std::optional<orvanta::ProjectLock> lockProject(const std::string &path);
    void projectMessage(const std::string &text);
    // An export's target that is the current project's file or its
    // companion bitmap (through links and other names too) is refused: the
    // user is told why, in a message opened by `refused` ("The DEM file was
    // not written"), and true comes back.
    bool refuseProjectTarget(const QString &target, const QString &refused);

    // The main view as the commands see it: the picture control, with one
    // rule of its own: a load of the working raster that fails never leaves
    // a picture of another size than the raster on disk, so CommitPicture
    // cannot write a stale picture of the wrong size over the terrain.
    class RasterView : public orvanta::TerrainView {
    public:
        explicit RasterView(TForm1 &form) : form_(form) {}
        QString fileName() const override;
        void setFileName(const QString &name) override;
        const QImage &bitmap() const override;

    private:
        TForm1 &form_;
    };

    RasterView rasterView_{*this};
    orvanta::Dialogs &dialogs_;
    orvanta::ProcessLauncher &launcher_;
    orvanta::RandomSource &random_;
    orvanta::WorkingFolder folder_;
    orvanta::GraphicsRoutines graphics_;
    std::unique_ptr<orvanta::QtSettingsBackend> platformSettings_;
    orvanta::SettingsBackend *settings_;
    orvanta::TerrainState state_;
    orvanta::PicInfo picInfo_{};
    orvanta::TerrainLook look_;
    // The 3D view, made when first asked for; why it cannot be, once it
    // could not.
    QDockWidget *dock3d_ = nullptr;
    Terrain3DPanel *panel3d_ = nullptr;
    QString view3dFailure_;
    orvanta::EditHistory history_;
    // The fields as they described the terrain on screen when the step that
    // made it ended; none until a step has begun.
    std::optional<orvanta::TerrainFields> terrainFields_;
    // The fields are being set by an undo or redo: the view is drawn once
    // they all are.
    bool restoringFields_ = false;
    // The cells the stroke under way changed, by cell index.
    std::unordered_map<std::int64_t, orvanta::PixelChange> stroke_;
    bool closed_ = false;
    orvanta::DemFilesChoices demFilesChoices_; // the last choices of Import DEM Files
    // The rest of Import DEM Files once its sources are known: the choices'
    // dialog, then the import of the typed area as one step, and what the
    // folders' files passed over and the tiles no source covers (unless
    // tilesAsked: the user was asked about them before) told after it.
    void importRasterSources(const std::vector<std::string> &sources, bool tilesAsked);
    // The project last saved or loaded in this window (empty: none yet);
    // no export writes over its two files.
    std::string currentProject_;
    // Create Terrain BGL is running its steps: a close request waits for
    // their end (closeRequested_).
    bool buildRunning_ = false;
    bool closeRequested_ = false;
    // The long operations under way (Operation), their cancel and input rule.
    int operations_ = 0;
    orvanta::CancelRequest cancel_;
    std::unique_ptr<orvanta::BusyInput> busyInput_;
};
