#pragma once
// "liste des variables ": a snapshot of the script parser's variables and their values.

#include <QWidget>

class QTableWidget;

namespace kestrel {

class Parser;

class TVariablesListeForm : public QWidget {
    Q_OBJECT
public:
    explicit TVariablesListeForm(QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }
    // One row per variable in name order below the empty row 0: name, value.
    void fill(const Parser& parser);

private:
    QTableWidget* grid_;
};

} // namespace kestrel
