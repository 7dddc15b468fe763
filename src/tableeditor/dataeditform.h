#pragma once
// The table editor: the numbers of one 1D or 2D spectrum in a grid, its name, comment and
// axis words edited in place, a formula box, and saving, reading and deleting spectra in the
// old-version layout.

#include "store/spectre.h"
#include "workspace/changes.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QRadioButton;
class QTableView;

namespace kestrel {

class Workspace;
class RedrawScheduler;
class RefillingComboBox;
class spectlist;

// The grid's contents, read from the spectrum on every look (nothing is copied). The grid's
// fixed row and column are the header rows: in 1D the columns are "X", "Z", "Mon" and the
// rows the point numbers; in 2D the columns are i and the rows j, each cell z at (i, j).
class SpectrumTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows slot of list in the layout of the mode, numbers with the decimal separator sep;
    // nullptr empties the grid. A curve has the columns X, Z, Mon, and σ (the square root of
    // its variance) when it has one; a map's cells tell their σ in their tooltips.
    void show(const spectlist* list, int slot, bool twoD, char sep);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    // A number as the grid writes it: two decimals, the decimal separator sep.
    static QString formatCell(double v, char sep);

private:
    char separator_ = '.';
    const spectlist* list_ = nullptr;
    int slot_ = -1;
    bool twoD_ = false;
    bool sigma_ = false; // a curve with a variance: a fourth column, "σ"
    int nx_ = 0;
    int ny_ = 0;
};

class Tdataeditform : public QWidget {
    Q_OBJECT
public:
    explicit Tdataeditform(Workspace& ws, QWidget* parent = nullptr);

    bool twoD() const { return twoD_; }
    // The list the window works on: liste2D in 2D mode, else liste1D.
    spectlist& modeList() const;
    SpectrumTableModel* tableModel() const { return model_; }

    void modeChanged();
    // The selector's list about to open: names of both lists, 2D then 1D for each slot.
    void refillSelector();
    // Shows the spectrum whose name the selector holds; nothing when it is not found.
    void showSelected();
    // Enter in the formula box.
    void CommandeBoxEnter();
    void SauverClick();
    void SauverToutClick();
    // Asks for a file, then reads it with openFile.
    void OuvrirClick();
    // Reads an old-version file into liste1D (typY exactly "real") or liste2D.
    void openFile(const std::string& path);
    void SupprimerClick();

private:
    // The old-version saves' lines, in the experiment log when one is open.
    void logSaves(const std::vector<std::string>& lines);

    Workspace& ws_;
    // The spectrum shown, or nullptr when it is no longer in its slot.
    spectre* shown() const;
    void display(const spectre& s);
    // Shows the spectrum again when the workspace changed it (once a frame); what the editor
    // changed itself is shown already.
    void followShown();
    void fillSelector(const QStringList& names, bool selectFirst);
    void storeText(std::string spectre::*field, const QString& text);

    QRadioButton* radio1D_ = nullptr;
    QRadioButton* radio2D_ = nullptr;
    RefillingComboBox* selector_ = nullptr;
    QLineEdit* commande_ = nullptr;
    QLineEdit* nx_ = nullptr;
    QLineEdit* ny_ = nullptr;
    QLineEdit* typX_ = nullptr;
    QLineEdit* typY_ = nullptr;
    QLineEdit* nom_ = nullptr;
    QLineEdit* com_ = nullptr;
    QTableView* grid_ = nullptr;
    SpectrumTableModel* model_ = nullptr;
    bool twoD_ = false;
    // The spectrum the boxes edit: its list, slot and address (checked before every edit,
    // since sequences may replace or remove it meanwhile).
    spectlist* shownList_ = nullptr;
    int shownSlot_ = -1;
    const spectre* shownSpectre_ = nullptr;
    // The shown spectrum as the grid and the boxes show it.
    SpectrumStamp drawn_;
    RedrawScheduler* follow_ = nullptr;
};

} // namespace kestrel
