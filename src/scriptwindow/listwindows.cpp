// The tool windows of the script window: variables, functions, the watch window and the
// sequence commands.

#include "common/numbers.h"
#include "expression/parser.h"
#include "gui/editreal.h"
#include "script/commandtable.h"
#include "scriptwindow/commandslisteform.h"
#include "scriptwindow/functionslisteform.h"
#include "scriptwindow/suividesvariablesform.h"
#include "scriptwindow/variableslisteform.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrel {

namespace {

// The built-in headers are hidden, so the two list windows use row 0 as their header instead. A
// new grid holds no items: item() returns null for a cell until one is set, which the helpers
// below allow for.
QTableWidget* makeGrid(QWidget* owner, int rows, bool editable) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QTableWidget(rows, 2, owner);
    grid->setObjectName(QStringLiteral("StringGrid1"));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!editable) grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid);
    return grid;
}

// Takes column before row, the reverse of Qt's order: (1, 0) is the second cell of the top row. An
// existing item is reused, so its shading and flags survive a refill; a new one becomes the
// property of the grid.
void setCell(QTableWidget* grid, int column, int row, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

// A cell of a fixed row or column: shaded like a header.
void shade(QTableWidget* grid, int column, int row) {
    // A cell without text has no item yet, and setting its background would dereference null.
    if (!grid->item(row, column)) grid->setItem(row, column, new QTableWidgetItem);
    grid->item(row, column)->setBackground(grid->palette().button());
}

QString valueText(double v) {
    return QString::fromStdString(formatGeneral(v, uiDecimalSeparator()));
}

} // namespace

TVariablesListeForm::TVariablesListeForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VariablesListeForm"));
    setWindowTitle(QStringLiteral("liste des variables "));
    resize(192, 480);
    grid_ = makeGrid(this, 30, false);
    grid_->setColumnWidth(0, 97);
    grid_->setColumnWidth(1, 64);
    grid_->verticalHeader()->setDefaultSectionSize(24);
}

// Row 0 is a blank shaded header, so variable i goes to row i + 1: three variables give four rows,
// filled from row 1. Setting the row count first makes room for the new entries and drops surplus
// rows from an earlier, longer list.
void TVariablesListeForm::fill(const Parser& parser) {
    const auto variables = parser.variables();
    grid_->setRowCount(static_cast<int>(variables.size()) + 1);
    for (int c = 0; c < 2; ++c) shade(grid_, c, 0);
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        setCell(grid_, 0, row, QString::fromStdString(variables[i].first));
        shade(grid_, 0, row);
        setCell(grid_, 1, row, valueText(variables[i].second));
    }
}

Tfunctionslisteform::Tfunctionslisteform(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("functionslisteform"));
    setWindowTitle(QStringLiteral("liste des fonctions"));
    resize(270, 480);
    grid_ = makeGrid(this, 30, false);
    grid_->setColumnWidth(0, 108);
    grid_->setColumnWidth(1, 101);
    setCell(grid_, 0, 0, QStringLiteral("1 param"));
    setCell(grid_, 1, 0, QStringLiteral("2 params"));
    shade(grid_, 0, 0);
    shade(grid_, 1, 0);
}

// The longer list decides the height: 20 and 5 functions give 21 rows, including the header. The
// count never falls below 1, so the header texts set by the constructor survive.
void Tfunctionslisteform::fill(const Parser& parser) {
    const std::vector<std::string> one = parser.oneArgumentFunctions();
    const std::vector<std::string> two = parser.twoArgumentFunctions();
    grid_->setRowCount(static_cast<int>(std::max(one.size(), two.size())) + 1);
    for (std::size_t i = 0; i < one.size(); ++i)
        setCell(grid_, 0, static_cast<int>(i) + 1, QString::fromStdString(one[i]));
    for (std::size_t i = 0; i < two.size(); ++i)
        setCell(grid_, 1, static_cast<int>(i) + 1, QString::fromStdString(two[i]));
}

TSuiviDesVariablesForm::TSuiviDesVariablesForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("SuiviDesVariablesForm"));
    setWindowTitle(QStringLiteral("Suivi"));
    resize(158, 132);
    grid_ = makeGrid(this, 10, true);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Both items of a row are created in advance because refreshRow writes a value only into an
    // existing item. The grid as a whole is editable, so the value column loses its edit flag cell
    // by cell. This happens before the signal is connected and therefore triggers no refresh.
    for (int row = 0; row < grid_->rowCount(); ++row) {
        setCell(grid_, 0, row, QString());
        setCell(grid_, 1, row, QString());
        grid_->item(row, 1)->setFlags(grid_->item(row, 1)->flags() & ~Qt::ItemIsEditable);
    }
    // A name typed in column 0 shows its value at once.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // The column test also ends the recursion: refreshRow writes to column 1, which emits
        // itemChanged again, and that second signal is ignored.
        if (item->column() == 0) refreshRow(item->row());
    });
}

TcommandsListeForm::TcommandsListeForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("commandslisteform"));
    setWindowTitle(QStringLiteral("liste des commandes"));
    resize(220, 480);
    const auto& names = CommandTable::names();
    grid_ = makeGrid(this, static_cast<int>(names.size()), false);
    grid_->setColumnCount(1);
    grid_->horizontalHeader()->setStretchLastSection(true);
    for (std::size_t i = 0; i < names.size(); ++i)
        setCell(grid_, 0, static_cast<int>(i),
                QString::fromLatin1(names[i].data(), static_cast<qsizetype>(names[i].size())));
}

bool TSuiviDesVariablesForm::canEditCell(int column, int) const {
    return column == 0;
}

void TSuiviDesVariablesForm::refresh() {
    for (int row = 0; row < grid_->rowCount(); ++row) refreshRow(row);
}

// Spaces around the name are ignored, so " x " finds x. An empty or unknown name, or no parser,
// leaves the value empty and thereby clears an older result. The lookup comes first, so variable
// is called only for a name the parser has.
void TSuiviDesVariablesForm::refreshRow(int row) {
    const QTableWidgetItem* nameItem = grid_->item(row, 0);
    const std::string name = nameItem ? nameItem->text().trimmed().toStdString() : std::string();
    QString value;
    if (parser_ && !name.empty() && parser_->hasVariable(name))
        value = valueText(parser_->variable(name));
    QTableWidgetItem* valueItem = grid_->item(row, 1);
    // Refreshes follow each executed line, so only cells whose text differs are written.
    if (valueItem && valueItem->text() != value) valueItem->setText(value);
}

} // namespace kestrel
