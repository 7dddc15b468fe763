#pragma once
// "Suivi", the watch window: the user types variable names in column 0; at every
// refresh (after each line a run or the command box executes) column 1 shows each
// name's current value, or stays empty for a name that is not a variable.

#include <QWidget>

class QTableWidget;

namespace kestrel {

class Parser;

class TSuiviDesVariablesForm : public QWidget {
    Q_OBJECT
public:
    explicit TSuiviDesVariablesForm(QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }

    // The parser whose variables are watched (not owned).
    void setParser(const Parser* parser) { parser_ = parser; }
    void refresh();
    // Only the name column can be edited; the value column is written by refresh.
    bool canEditCell(int column, int row) const;

private:
    void refreshRow(int row);
    QTableWidget* grid_;
    const Parser* parser_ = nullptr;
};

} // namespace kestrel
