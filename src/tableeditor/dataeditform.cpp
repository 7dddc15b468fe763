#include "tableeditor/dataeditform.h"

#include "common/numbers.h"
#include "common/settings.h"
#include "files/formats.h"
#include "files/oldversion.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/deletion.h"
#include "gui/editreal.h"
#include "gui/refillingcombobox.h"
#include "gui/workspaceevents.h"
#include "store/arithmetic.h"
#include "workspace/workspace.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace kestrel {

namespace {

const spectre* validSpectre(const spectlist* list, int slot, int nx, int ny) {
    const spectre* s = list ? list->at(slot) : nullptr;
    // A spectrum resized since it was shown is not read beyond its points.
    if (!s || s->nx != nx || s->ny != ny || s->nz < 1 || s->z.size() != s->size()) return nullptr;
    return s;
}

} // namespace

void SpectrumTableModel::show(const spectlist* list, int slot, bool twoD, char sep) {
    beginResetModel();
    separator_ = sep;
    const spectre* s = list ? list->at(slot) : nullptr;
    list_ = s ? list : nullptr;
    slot_ = s ? slot : -1;
    twoD_ = twoD;
    nx_ = s ? std::max(s->nx, 0) : 0;
    ny_ = s ? std::max(s->ny, 0) : 0;
    sigma_ = s && !twoD && s->hasVariance();
    endResetModel();
}

int SpectrumTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_) return 0;
    return twoD_ ? ny_ : nx_;
}

int SpectrumTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_) return 0;
    return twoD_ ? nx_ : sigma_ ? 4 : 3;
}

QString SpectrumTableModel::formatCell(double v, char sep) {
    QString text = QString::asprintf("%.2f", v);
    text.replace(QLatin1Char('.'), QLatin1Char(sep));
    return text;
}

QVariant SpectrumTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const spectre* s = validSpectre(list_, slot_, nx_, ny_);
    if (!s) return {};
    if (twoD_) {
        const std::size_t p = s->index(index.column(), index.row());
        if (role == Qt::DisplayRole) return formatCell(s->z[p], separator_);
        if (!s->hasVariance()) return {};
        return formatCell(s->z[p], separator_) + QString::fromUtf8(" ± ") +
               formatCell(std::sqrt(s->variance[p]), separator_);
    }
    if (role != Qt::DisplayRole) return {};
    const std::size_t p = s->index(index.row(), 0);
    switch (index.column()) {
    case 0:
        return formatCell(s->x[p], separator_);
    case 1:
        return formatCell(s->z[p], separator_);
    case 2:
        return formatCell(s->mon[p], separator_);
    default:
        if (!s->hasVariance()) return {};
        return formatCell(std::sqrt(s->variance[p]), separator_);
    }
}

QVariant SpectrumTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal && !twoD_) {
        static const char* const kColumns[] = {"X", "Z", "Mon", "σ"};
        return section >= 0 && section < columnCount() ? QString::fromUtf8(kColumns[section])
                                                       : QVariant();
    }
    return QString::number(section);
}

namespace {

QLineEdit* lineEdit(const char* name, const char* text, bool readOnly = false) {
    auto* e = new QLineEdit(QString::fromLatin1(text));
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

QToolButton* speedButton(const char* name, const char* hint, QStyle::StandardPixmap icon) {
    QToolButton* b = toolButton(QString::fromLatin1(name), QString::fromLatin1(hint));
    b->setIcon(b->style()->standardIcon(icon));
    return b;
}

} // namespace

Tdataeditform::Tdataeditform(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName(QStringLiteral("dataeditform"));
    setWindowTitle(QStringLiteral("Editions des spectres"));
    resize(805, 623);

    // The top panel: the mode, the selector and the file buttons on one row, the formula
    // below, then the sizes and axis kinds, then the name and the comment.
    auto* top = new QWidget;
    top->setObjectName(QStringLiteral("Panel1"));
    auto* panel = new QVBoxLayout(top);

    auto* firstRow = new QHBoxLayout;
    auto* mode = new QGroupBox;
    mode->setObjectName(QStringLiteral("RadioGroup1"));
    auto* modeLayout = new QHBoxLayout(mode);
    modeLayout->setContentsMargins(4, 2, 4, 2);
    radio1D_ = new QRadioButton(QStringLiteral("1D"));
    radio1D_->setObjectName(QStringLiteral("Radio1D"));
    radio2D_ = new QRadioButton(QStringLiteral("2D"));
    radio2D_->setObjectName(QStringLiteral("Radio2D"));
    radio1D_->setChecked(true);
    modeLayout->addWidget(radio1D_);
    modeLayout->addWidget(radio2D_);
    firstRow->addWidget(mode);

    selector_ = new RefillingComboBox(QStringLiteral("ComboBox1"));
    selector_->setEditable(false);
    selector_->setMinimumContentsLength(10);
    firstRow->addWidget(selector_, 1);

    QToolButton* sauver = speedButton("SauverButton", "Sauver", QStyle::SP_DialogSaveButton);
    QToolButton* sauverTout =
        speedButton("SauverToutButton", "sauver tout", QStyle::SP_DriveHDIcon);
    QToolButton* ouvrir = speedButton("OuvrirButton", "Ouvrir", QStyle::SP_DialogOpenButton);
    QToolButton* supprimer = speedButton("SupprimerButton", "Supprimer", QStyle::SP_TrashIcon);
    for (QToolButton* b : {sauver, sauverTout, ouvrir, supprimer}) firstRow->addWidget(b);
    panel->addLayout(firstRow);

    auto* fields = new QGridLayout;
    commande_ = lineEdit("CommandeBox", "");
    commande_->setToolTip(QStringLiteral("nom=expression"));
    fields->addWidget(new QLabel(QStringLiteral("commande :")), 0, 0);
    fields->addWidget(commande_, 0, 1, 1, 7);
    // Each box is wide enough for an ordinary value: a size of 2400, an axis kind such as
    // "lambda", a name such as "OutputSpectrum"; the name and the comment have a row each.
    auto sized = [](QLineEdit* e, const char* widest) {
        e->setMinimumWidth(lineEditSizeFor(e, QString::fromLatin1(widest)).width());
        return e;
    };
    nx_ = sized(lineEdit("NxBox", "128", true), "88888");
    ny_ = sized(lineEdit("NyBox", "128", true), "88888");
    fields->addWidget(new QLabel(QStringLiteral("X")), 1, 0);
    fields->addWidget(nx_, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Y")), 1, 2);
    fields->addWidget(ny_, 1, 3);
    typX_ = sized(lineEdit("TypXBox", "single"), "RMNdirW");
    typY_ = sized(lineEdit("TypYBox", "single"), "RMNdirW");
    fields->addWidget(new QLabel(QStringLiteral("type X")), 1, 4);
    fields->addWidget(typX_, 1, 5);
    fields->addWidget(new QLabel(QStringLiteral("Y")), 1, 6);
    fields->addWidget(typY_, 1, 7);
    nom_ = sized(lineEdit("NomBox", ""), "OutputSpectrum");
    com_ = lineEdit("ComBox", "");
    fields->addWidget(new QLabel(QStringLiteral("Nom")), 2, 0);
    fields->addWidget(nom_, 2, 1, 1, 7);
    fields->addWidget(new QLabel(QStringLiteral("com")), 3, 0);
    fields->addWidget(com_, 3, 1, 1, 7);
    fields->setColumnStretch(5, 1);
    fields->setColumnStretch(7, 1);
    panel->addLayout(fields);

    model_ = new SpectrumTableModel(this);
    grid_ = new QTableView;
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setShowGrid(true);
    // Uniform sections keep a 2400 x 2400 map as quick as a small one.
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setDefaultSectionSize(64);
    grid_->verticalHeader()->setDefaultSectionSize(20);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top);
    layout->addWidget(grid_, 1);

    connect(radio1D_, &QRadioButton::toggled, this, &Tdataeditform::modeChanged);
    connect(selector_, &RefillingComboBox::aboutToOpen, this, &Tdataeditform::refillSelector);
    connect(selector_, &QComboBox::currentTextChanged, this, &Tdataeditform::showSelected);
    connect(commande_, &QLineEdit::returnPressed, this, &Tdataeditform::CommandeBoxEnter);
    connect(sauver, &QToolButton::clicked, this, &Tdataeditform::SauverClick);
    connect(sauverTout, &QToolButton::clicked, this, &Tdataeditform::SauverToutClick);
    connect(ouvrir, &QToolButton::clicked, this, &Tdataeditform::OuvrirClick);
    connect(supprimer, &QToolButton::clicked, this, &Tdataeditform::SupprimerClick);
    connect(nom_, &QLineEdit::textEdited, this,
            [this](const QString& t) { storeText(&spectre::nom, t); });
    connect(com_, &QLineEdit::textEdited, this,
            [this](const QString& t) { storeText(&spectre::com, t); });
    connect(typX_, &QLineEdit::textEdited, this,
            [this](const QString& t) { storeText(&spectre::typX, t); });
    connect(typY_, &QLineEdit::textEdited, this,
            [this](const QString& t) { storeText(&spectre::typY, t); });

    fillSelector(spectrumNames(ws_.liste1D), false);

    follow_ = new RedrawScheduler([this] { followShown(); }, this);
    connect(new WorkspaceEvents(ws_, this), &WorkspaceEvents::spectrumChanged, this,
            [this](int dimension) {
                if (shownList_ && dimension == (twoD_ ? 2 : 1)) follow_->request();
            });
}

void Tdataeditform::followShown() {
    if (!shownList_ || stampOf(*shownList_, shownSlot_) == drawn_) return;
    if (spectre* s = shown()) {
        display(*s);
        model_->show(shownList_, shownSlot_, twoD_, ws_.decimalSeparator);
        drawn_ = stampOf(*shownList_, shownSlot_);
    } else {
        // Another spectrum took the slot or the name: the one the selector names is shown.
        showSelected();
    }
}

spectlist& Tdataeditform::modeList() const {
    return twoD_ ? ws_.liste2D : ws_.liste1D;
}

// The selector's items are kept sorted without regard to case.
void Tdataeditform::fillSelector(const QStringList& names, bool selectFirst) {
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    selector_->refill(sorted);
    if (!selectFirst) return;
    {
        const QSignalBlocker block(selector_);
        selector_->setCurrentIndex(0);
    }
    if (!sorted.isEmpty()) showSelected();
}

void Tdataeditform::modeChanged() {
    twoD_ = !radio1D_->isChecked();
    fillSelector(spectrumNames(modeList()), true);
}

void Tdataeditform::refillSelector() {
    QStringList names;
    for (int s = 1; s <= spectlist::kSlots; ++s) {
        if (const spectre* sp = ws_.liste2D.at(s)) names << QString::fromStdString(sp->nom);
        if (const spectre* sp = ws_.liste1D.at(s)) names << QString::fromStdString(sp->nom);
    }
    fillSelector(names, false);
}

void Tdataeditform::showSelected() {
    spectlist& list = modeList();
    const int slot = list.indexOf(selector_->currentText().toStdString());
    const spectre* s = list.at(slot);
    if (!s) {
        // The boxes and the grid keep what they showed; the boxes no longer edit it.
        shownList_ = nullptr;
        shownSlot_ = -1;
        shownSpectre_ = nullptr;
        return;
    }
    shownList_ = &list;
    shownSlot_ = slot;
    shownSpectre_ = s;
    display(*s);
    model_->show(&list, slot, twoD_, ws_.decimalSeparator);
    drawn_ = stampOf(list, slot);
}

spectre* Tdataeditform::shown() const {
    if (!shownList_) return nullptr;
    spectre* s = shownList_->at(shownSlot_);
    return s == shownSpectre_ ? s : nullptr;
}

void Tdataeditform::display(const spectre& s) {
    nx_->setText(QString::number(s.nx));
    ny_->setText(QString::number(s.ny));
    typX_->setText(QString::fromStdString(s.typX));
    typY_->setText(QString::fromStdString(s.typY));
    nom_->setText(QString::fromStdString(s.nom));
    com_->setText(QString::fromStdString(s.com));
}

void Tdataeditform::storeText(std::string spectre::*field, const QString& text) {
    spectre* s = shown();
    if (!s) return;
    s->*field = text.toStdString();
    if (field == &spectre::nom) {
        // The selector keeps the old name until it is rebuilt; the boxes go on editing the
        // renamed spectrum, so a name can be typed letter by letter.
        const int cursor = nom_->cursorPosition();
        display(*s);
        nom_->setCursorPosition(cursor);
        model_->show(shownList_, shownSlot_, twoD_, ws_.decimalSeparator);
    }
    drawn_ = stampOf(*shownList_, shownSlot_);
}

void Tdataeditform::CommandeBoxEnter() {
    QString failure;
    try {
        evaluateTelling(ws_, modeList(), commande_->text().toStdString());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Points computed before an error keep their values, so the selector shows the result
    // either way.
    fillSelector(spectrumNames(modeList()), false);
    {
        const QSignalBlocker block(selector_);
        selector_->setCurrentIndex(-1);
    }
    shownList_ = nullptr;
    shownSlot_ = -1;
    shownSpectre_ = nullptr;
    if (!failure.isEmpty()) KestrelApplication::showError(failure);
}

void Tdataeditform::logSaves(const std::vector<std::string>& lines) {
    if (!ws_.log.isOpen()) return;
    for (const std::string& line : lines) ws_.log.logLine(line);
}

void Tdataeditform::SauverClick() {
    const QString name = selector_->currentText();
    try {
        if (name == QLatin1String("tout")) {
            logSaves(saveAll(modeList()));
        } else if (const spectre* s = modeList().find(name.toStdString())) {
            if (auto line = oldVersionLogLine(*s, saveOldVersion(*s, s->nom))) logSaves({*line});
        }
    } catch (const std::exception& e) {
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }
}

void Tdataeditform::SauverToutClick() {
    try {
        logSaves(saveAll(modeList()));
    } catch (const std::exception& e) {
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }
}

void Tdataeditform::OuvrirClick() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Ouvrir"), QString::fromStdString(defaultFolder(DefaultFolder::Spe)),
        QStringLiteral("tout (*.*);;raw (*.raw);;Spectre (*.spe)"));
    if (path.isEmpty()) return;
    try {
        openFile(path.toStdString());
    } catch (const std::exception& e) {
        KestrelApplication::showError(QString::fromUtf8(e.what()));
    }
}

void Tdataeditform::openFile(const std::string& path) {
    // The file holds no name: the spectrum read has none.
    std::unique_ptr<spectre> s = readSpectrumFile("old", path, {});
    spectlist& target = s->typY == "real" ? ws_.liste1D : ws_.liste2D;
    target.adopt(std::move(s));
}

void Tdataeditform::SupprimerClick() {
    if (const spectre* s = modeList().find(selector_->currentText().toStdString())) {
        if (!mayDelete(this, ws_, *s)) return;
        const std::string deleted = s->nom;
        modeList().removeByName(deleted);
        announceDeleted(ws_, deleted);
    }
    fillSelector(spectrumNames(modeList()), true);
}

} // namespace kestrel
