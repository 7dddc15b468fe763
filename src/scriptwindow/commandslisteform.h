#pragma once
// "liste des commandes": every command of the sequence language, in the order the manual
// documents them, as "fonctions du programme" shows them.

#include <QWidget>

class QTableWidget;

namespace kestrel {

class TcommandsListeForm : public QWidget {
    Q_OBJECT
public:
    explicit TcommandsListeForm(QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }

private:
    QTableWidget* grid_;
};

} // namespace kestrel
