#pragma once
// "liste des fonctions": the parser's one-argument and two-argument functions.

#include <QWidget>

class QTableWidget;

namespace kestrel {

class Parser;

class Tfunctionslisteform : public QWidget {
    Q_OBJECT
public:
    explicit Tfunctionslisteform(QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }
    // Column 0: the one-argument functions, column 1: the two-argument ones, under the
    // headers "1 param" and "2 params".
    void fill(const Parser& parser);

private:
    QTableWidget* grid_;
};

} // namespace kestrel
