// TForm5, the import dialog "Import DEM Data". Created once at program start
// and kept hidden until a GTOPO30 or 3-second import shows it; its controls
// come with the import.
#pragma once

#include <QDialog>

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
};
