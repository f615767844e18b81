// The main window's project commands: Save Project and Load Project. The
// file, its reading rules and the two-file save live in store/project_file;
// these handlers read and set the controls around it.
#include "app/main.h"

#include <QAction>
#include <QComboBox>

#include "controls/numedit.h"
#include "store/project_file.h"
#include "store/project_load.h"

using namespace orvanta;

namespace {

// The chosen file's folder becomes the start folder of both project dialogs,
// and the other dialog proposes the chosen file, so that a save is followed
// by a load of the same project and the other way round.
void shareProjectChoice(TFileDialog &chosen, TFileDialog &other) {
    chosen.startInChosenFolder();
    other.initialDir = chosen.initialDir;
    other.fileName = chosen.fileName;
}

} // namespace

void TForm1::saveClick() {
    if (!savep->Execute())
        return;
    shareProjectChoice(*savep, *loadp);

    ProjectValues v;
    v.latitudeHemisphere = ComboBox1->currentIndex();
    v.longitudeHemisphere = ComboBox2->currentIndex();
    v.levelOfDetail = ComboBox3->currentIndex();
    v.latitudeDegrees = NumEdit1->number();
    v.latitudeMinutes = NumEdit2->number();
    v.longitudeDegrees = NumEdit3->number();
    v.longitudeMinutes = NumEdit4->number();
    v.widthMinutes = NumEdit5->number();
    v.heightMinutes = NumEdit6->number();
    setProjectFromTerrain(v, state_);
    v.compression = CheckBox1->isChecked() ? 1 : 0;
    v.baseElevation = NumEdit7->number();

    // Pending brush strokes reach the raster only once the project file
    // could be created, just before the raster is copied.
    saveProject(savep->fileName.toStdString(), v, workingPath(WorkingFile::Raster), [this] { CommitPicture(); });
}

void TForm1::loadClick() {
    if (!loadp->Execute())
        return;
    shareProjectChoice(*loadp, *savep);

    const std::string path = loadp->fileName.toStdString();
    const std::optional<ProjectValues> read = readProjectFile(path);
    if (!read)
        return;
    const Step step(*this, true);
    // The values as the fields and lists hold them once set: the numeric
    // fields clamped and rounded, an index outside its list no selection;
    // the terrain state takes its values unchecked.
    const ProjectValues v = projectAsLoaded(*read);

    ComboBox1->setCurrentIndex(v.latitudeHemisphere);
    ComboBox2->setCurrentIndex(v.longitudeHemisphere);
    ComboBox3->setCurrentIndex(v.levelOfDetail);
    NumEdit1->setNumber(v.latitudeDegrees);
    NumEdit2->setNumber(v.latitudeMinutes);
    NumEdit3->setNumber(v.longitudeDegrees);
    NumEdit4->setNumber(v.longitudeMinutes);
    NumEdit5->setNumber(v.widthMinutes);
    NumEdit6->setNumber(v.heightMinutes);
    setTerrainFromProject(state_, v);
    CheckBox1->setChecked(v.compression != 0);

    // The view lets go of the raster, the companion becomes the raster (a
    // missing one leaves it as it was), and the view shows it again.
    const QString raster = QString::fromStdString(workingPath(WorkingFile::Raster));
    view().setFileName("");
    restoreCompanion(path, raster.toStdString());
    view().setFileName(raster);

    NumEdit7->setNumber(v.baseElevation);
    ShowStatistics();
}
