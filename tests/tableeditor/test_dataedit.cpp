#include "common/numbers.h"
#include "files/oldversion.h"
#include "gui/application.h"
#include "store/demo.h"
#include "store/lists.h"
#include "store/uncertainty.h"
#include "tableeditor/dataeditform.h"
#include "workspace/workspace.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kestrel;

namespace {

// Closes the next message box and keeps its text.
void closeNextMessageBox(QString* text) {
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        *text = box->text();
        box->accept();
    });
}

// The text of grid cell (col, row), counting the fixed row and column as 0.
QString cell(QTableView* grid, int col, int row) {
    QAbstractItemModel* m = grid->model();
    if (row == 0 && col == 0) return {};
    if (row == 0) return m->headerData(col - 1, Qt::Horizontal).toString();
    if (col == 0) return m->headerData(row - 1, Qt::Vertical).toString();
    return m->index(row - 1, col - 1).data().toString();
}

int gridColumns(QTableView* grid) {
    return grid->model()->columnCount() + 1;
}
int gridRows(QTableView* grid) {
    return grid->model()->rowCount() + 1;
}

} // namespace

class DataEditTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void init() {
        ws.decimalSeparator = '.';
        ws.liste1D.clear();
        ws.liste2D.clear();
        fillDemo1D(ws.liste1D);
        fillDemo2D(ws.liste2D);
        QVERIFY(folder.isValid());
        QDir::setCurrent(folder.path());
        form = new Tdataeditform(ws);
    }
    void cleanup() {
        delete form;
        QDir::setCurrent(QDir::tempPath());
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
    }

    void opensIn1DWithTheNamesOfListe1DAndNothingShown() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Editions des spectres"));
        QVERIFY(radio("Radio1D")->isChecked());
        QCOMPARE(items(), (QStringList{"C1H", "C1V", "C2H", "C2V", "PH", "PV"}));
        QCOMPARE(selector()->currentIndex(), -1);
        QCOMPARE(edit("NxBox")->text(), QStringLiteral("128"));
        QCOMPARE(edit("TypXBox")->text(), QStringLiteral("single"));
        QVERIFY(edit("NxBox")->isReadOnly());
        QCOMPARE(edit("CommandeBox")->toolTip(), QStringLiteral("nom=expression"));
        QCOMPARE(grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void aCurveShowsXZMonWithTwoDecimalsInTheLocalesSeparator_data() {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("zero");
        QTest::addColumn<QString>("one");
        QTest::newRow("point") << '.' << "0.00"
                               << "1.00";
        QTest::newRow("comma") << ',' << "0,00"
                               << "1,00";
    }
    void aCurveShowsXZMonWithTwoDecimalsInTheLocalesSeparator() {
        QFETCH(char, separator);
        QFETCH(QString, zero);
        QFETCH(QString, one);
        ws.decimalSeparator = separator;
        choose("PH");
        QCOMPARE(gridColumns(grid()), 4);
        QCOMPARE(gridRows(grid()), 513);
        QCOMPARE(cell(grid(), 1, 0), QStringLiteral("X"));
        QCOMPARE(cell(grid(), 2, 0), QStringLiteral("Z"));
        QCOMPARE(cell(grid(), 3, 0), QStringLiteral("Mon"));
        QCOMPARE(cell(grid(), 0, 1), QStringLiteral("0"));
        QCOMPARE(cell(grid(), 0, 512), QStringLiteral("511"));
        for (int row : {1, 256, 512}) {
            QCOMPARE(cell(grid(), 2, row), zero); // z = 0.00001
            QCOMPARE(cell(grid(), 3, row), one);  // mon = 1
        }
        QCOMPARE(edit("NxBox")->text(), QStringLiteral("512"));
        QCOMPARE(edit("NyBox")->text(), QStringLiteral("1"));
        QCOMPARE(edit("NomBox")->text(), QStringLiteral("PH"));
        QCOMPARE(edit("ComBox")->text(), QStringLiteral("projection horizontale"));
        QCOMPARE(edit("TypXBox")->text(), QStringLiteral("raw"));
    }

    // A curve with a variance gets a fourth column, σ; a map's cells tell "z ± σ" in their
    // tooltips.
    void aVarianceShowsAsASigmaColumnOrTooltip() {
        spectre& ph = *ws.liste1D.find("PH");
        ph.variance.assign(ph.size(), 6.25);
        choose("PH");
        QCOMPARE(gridColumns(grid()), 5);
        QCOMPARE(cell(grid(), 4, 0), QString::fromUtf8("σ"));
        QCOMPARE(cell(grid(), 4, 7), QStringLiteral("2.50"));
        QCOMPARE(cell(grid(), 3, 7), QStringLiteral("1.00")); // Mon stays where it was
        choose("PV");
        QCOMPARE(gridColumns(grid()), 4);
        spectre& acup = *ws.liste2D.find("ACUP");
        setPoissonVariance(acup);
        radio("Radio2D")->setChecked(true);
        choose("ACUP");
        QCOMPARE(gridColumns(grid()), 129);
        const QModelIndex at = grid()->model()->index(64, 64);
        QCOMPARE(at.data().toString(), QStringLiteral("100.00"));
        QCOMPARE(at.data(Qt::ToolTipRole).toString(), QString::fromUtf8("100.00 ± 10.00"));
    }

    void aMapShowsZAtColumnIPlusOneRowJPlusOne() {
        radio("Radio2D")->setChecked(true);
        QVERIFY(form->twoD());
        // The switch lists liste2D sorted and shows the first name.
        QCOMPARE(items(), (QStringList{"ACDOWN", "ACUP", "PROJ"}));
        QCOMPARE(edit("NomBox")->text(), QStringLiteral("ACDOWN"));
        choose("ACUP");
        QCOMPARE(gridColumns(grid()), 129);
        QCOMPARE(gridRows(grid()), 129);
        QCOMPARE(cell(grid(), 65, 65), QStringLiteral("100.00"));
        QCOMPARE(cell(grid(), 65, 0), QStringLiteral("64"));
        QCOMPARE(cell(grid(), 0, 65), QStringLiteral("64"));
        // PROJ is 64 x 256: i runs along the columns, j down the rows.
        choose("PROJ");
        QCOMPARE(gridColumns(grid()), 65);
        QCOMPARE(gridRows(grid()), 257);
        QCOMPARE(cell(grid(), 3, 2), SpectrumTableModel::formatCell(std::sin(2.0 + 1.0), '.'));
        // A detector image: the sizes are written whole and the far corner is reachable.
        spectre* big = ws.liste2D.at(ws.liste2D.create("BIG", 2400, 2400, 1));
        big->z[big->index(2399, 2398)] = 12.345;
        form->refillSelector();
        choose("BIG");
        QCOMPARE(edit("NxBox")->text(), QStringLiteral("2400"));
        QCOMPARE(gridColumns(grid()), 2401);
        QCOMPARE(cell(grid(), 2400, 2399), QStringLiteral("12.35"));
    }

    void droppingDownListsBothListsAndAForeignNameShowsNothing() {
        choose("PH");
        selector()->showPopup();
        const QStringList all = items();
        selector()->hidePopup();
        QCOMPARE(all.size(), 9);
        QVERIFY(all.contains("ACUP") && all.contains("PV"));
        QCOMPARE(selector()->currentText(), QStringLiteral("PH"));
        // ACUP is not in the 1D list: the boxes keep PH and edit nothing.
        choose("ACUP");
        QCOMPARE(edit("NomBox")->text(), QStringLiteral("PH"));
        QCOMPARE(gridRows(grid()), 513);
        QTest::keyClicks(edit("ComBox"), "!");
        QCOMPARE(QString::fromStdString(ws.liste1D.find("PH")->com),
                 QStringLiteral("projection horizontale"));
        QCOMPARE(QString::fromStdString(ws.liste2D.find("ACUP")->com),
                 QStringLiteral("spectre upup"));
    }

    void theBoxesWriteTheSpectrumAtOnce() {
        choose("PV");
        edit("ComBox")->selectAll();
        QTest::keyClicks(edit("ComBox"), "new comment");
        edit("TypXBox")->selectAll();
        QTest::keyClicks(edit("TypXBox"), "q");
        edit("TypYBox")->selectAll();
        QTest::keyClicks(edit("TypYBox"), "real");
        const spectre* pv = ws.liste1D.find("PV");
        QCOMPARE(QString::fromStdString(pv->com), QStringLiteral("new comment"));
        QCOMPARE(QString::fromStdString(pv->typX), QStringLiteral("q"));
        QCOMPARE(QString::fromStdString(pv->typY), QStringLiteral("real"));
        // A new name is stored letter by letter; the selector keeps the old text.
        edit("NomBox")->selectAll();
        QTest::keyClicks(edit("NomBox"), "CURVE");
        QCOMPARE(ws.liste1D.indexOf("PV"), -1);
        QCOMPARE(QString::fromStdString(ws.liste1D.at(6)->nom), QStringLiteral("CURVE"));
        QCOMPARE(selector()->currentText(), QStringLiteral("PV"));
        QCOMPARE(edit("NomBox")->text(), QStringLiteral("CURVE"));
    }

    void enterInTheFormulaBoxEvaluatesOnTheModesList() {
        radio("Radio2D")->setChecked(true);
        edit("CommandeBox")->setText(QStringLiteral("D=ACUP*2+ACDOWN"));
        QTest::keyClick(edit("CommandeBox"), Qt::Key_Return);
        const spectre* d = ws.liste2D.find("D");
        QVERIFY(d);
        QCOMPARE(d->nx, 128);
        const spectre* acdown = ws.liste2D.find("ACDOWN");
        QCOMPARE(d->z[d->index(64, 64)], 200 + acdown->z[acdown->index(64, 64)]);
        QCOMPARE(items(), (QStringList{"ACDOWN", "ACUP", "D", "PROJ"}));
        QCOMPARE(selector()->currentIndex(), -1);
        // Nothing selected: the boxes edit nothing.
        QTest::keyClicks(edit("ComBox"), "x");
        QCOMPARE(QString::fromStdString(ws.liste2D.find("ACDOWN")->com),
                 QStringLiteral("spectre updown"));

        QString message;
        closeNextMessageBox(&message);
        edit("CommandeBox")->setText(QStringLiteral("E=ACUP+"));
        QTest::keyClick(edit("CommandeBox"), Qt::Key_Return);
        QVERIFY2(!message.isEmpty(), "a formula the parser rejects is reported");
    }

    void sauverWritesTheSelectedSpectrumAndToutWritesTheList() {
        choose("PH");
        form->SauverClick();
        form->SauverClick();
        QVERIFY(QFile::exists(folder.filePath("PH.raw")));
        QVERIFY(QFile::exists(folder.filePath("PH1.raw")));

        // A spectrum named "tout" makes "Sauver" save the whole list.
        choose("C1H");
        edit("NomBox")->selectAll();
        QTest::keyClicks(edit("NomBox"), "tout");
        form->refillSelector();
        choose("tout");
        form->SauverClick();
        for (const char* f : {"tout.spe", "C1V.spe", "C2H.spe", "C2V.spe", "PH2.raw", "PV.raw"})
            QVERIFY2(QFile::exists(folder.filePath(f)), f);

        form->SauverToutClick();
        QVERIFY(QFile::exists(folder.filePath("PV1.raw")));
    }

    void ouvrirReadsIntoTheListItsTypYNames() {
        spectre curve;
        curve.resize(5, 1, 1);
        curve.reset();
        curve.typX = "q";
        curve.typY = "real";
        curve.z[3] = 7.5;
        const std::string curvePath = saveOldVersion(curve, folder.filePath("curve").toStdString());
        spectre map = *ws.liste2D.find("ACUP");
        map.typX = "deg";
        const std::string mapPath = saveOldVersion(map, folder.filePath("map").toStdString());

        form->openFile(curvePath);
        const spectre* read = ws.liste1D.find("");
        QVERIFY(read);
        QCOMPARE(read->nx, 5);
        QCOMPARE(read->z[3], 7.5);
        QCOMPARE(ws.liste1D.indexOf(""), 7);
        form->openFile(mapPath);
        QCOMPARE(ws.liste2D.indexOf(""), 4);
        QCOMPARE(ws.liste2D.at(4)->z[ws.liste2D.at(4)->index(64, 64)], 100.0);

        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 form->openFile(folder.filePath("absent.spe").toStdString()));
        QCOMPARE(ws.liste2D.at(5), nullptr);
    }

    void supprimerRemovesTheSelectedNameAndSelectsTheFirst() {
        choose("C2H");
        form->SupprimerClick();
        QCOMPARE(ws.liste1D.indexOf("C2H"), -1);
        QCOMPARE(items(), (QStringList{"C1H", "C1V", "C2V", "PH", "PV"}));
        QCOMPARE(selector()->currentText(), QStringLiteral("C1H"));
        QCOMPARE(edit("NomBox")->text(), QStringLiteral("C1H"));
    }

    void aSpectrumChangedBehindTheGridIsNotReadBeyondItsPoints() {
        choose("PH");
        ws.liste1D.find("PH")->resize(10, 1, 1);
        QCOMPARE(cell(grid(), 2, 500), QString());
        ws.liste1D.removeByName("PH");
        QCOMPARE(cell(grid(), 2, 1), QString());
        QTest::keyClicks(edit("ComBox"), "x"); // edits nothing, crashes nothing
    }

private:
    QComboBox* selector() { return form->findChild<QComboBox*>("ComboBox1"); }
    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    QRadioButton* radio(const char* name) { return form->findChild<QRadioButton*>(name); }
    QTableView* grid() { return form->findChild<QTableView*>("grid"); }
    QStringList items() {
        QStringList names;
        for (int i = 0; i < selector()->count(); ++i) names << selector()->itemText(i);
        return names;
    }
    // Picks a name in the selector as the user does; a name not among the items is added.
    void choose(const QString& name) {
        int i = selector()->findText(name);
        if (i < 0) {
            selector()->addItem(name);
            i = selector()->count() - 1;
        }
        selector()->setCurrentIndex(i);
    }

    QTemporaryDir folder;
    Tdataeditform* form = nullptr;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    DataEditTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_dataedit.moc"
