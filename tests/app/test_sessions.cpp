// The main window's sessions: File > Save session… and Open session… (replace or merge).

#include "app/principalform.h"
#include "app/startupwindows.h"
#include "common/settings.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <functional>

using namespace kestrel;

namespace {

// Runs `answer` on the next message box once it shows (the HDF helper's wait may run the
// event loop before), and keeps its text.
void onNextBox(std::function<void(QMessageBox*)> answer, QString* text) {
    QTimer::singleShot(10, [answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return onNextBox(answer, text);
        if (text) *text = box->text();
        answer(box);
    });
}

void clickNamed(QMessageBox* box, const char* name) {
    auto* button = box->findChild<QPushButton*>(QString::fromLatin1(name));
    if (!button)
        box->reject(); // not the question: the test fails on what follows
    else
        button->click();
}

// Names and the first value of every spectrum, list by list, slot by slot.
QString listsText(const Workspace& ws) {
    QString out;
    for (int d = 1; d <= 3; ++d)
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = ws.listOfDimension(d)->at(slot))
                out += QStringLiteral("%1D%2 %3 %4; ")
                           .arg(d)
                           .arg(slot)
                           .arg(QString::fromStdString(s->nom))
                           .arg(s->size() ? s->z[0] : -1.0);
    return out;
}

} // namespace

class SessionWindowTest : public QObject {
    Q_OBJECT
    Workspace ws;
    QTemporaryDir config, experiments, files;
    Tprincipalform* principal = nullptr;
    QString asked;

    QAction* item(const char* name) {
        return principal->findChild<QAction*>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(config.isValid() && experiments.isValid() && files.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        setDefaultFolder(DefaultFolder::Boite, experiments.path().toStdString());
        principal = new Tprincipalform(ws);
        principal->show();
        createStartupWindows(principal);
        QVERIFY(QTest::qWaitForWindowExposed(principal));
        principal->askSessionPath = [this](bool) { return asked; };
    }
    void cleanupTestCase() { delete principal; }

    void saveThenReplaceBringsEverythingBack() {
        QVERIFY(item("SaveSession") && item("OpenSession"));
        ws.liste1D.at(ws.liste1D.create("mine", 3, 1, 1))->z[0] = 7;
        const QString before = listsText(ws);
        asked = files.filePath(QStringLiteral("work.nxs"));
        item("SaveSession")->trigger();
        QVERIFY(QFileInfo::exists(asked));

        ws.liste1D.removeByName("mine");
        ws.liste2D.at(1)->z[0] = -5;
        QString question;
        onNextBox([](QMessageBox* b) { clickNamed(b, "ReplaceSession"); }, &question);
        item("OpenSession")->trigger();
        QVERIFY(question.contains(QStringLiteral("Replace")));
        QCOMPARE(listsText(ws), before);
    }

    void mergeKeepsWhatTheSessionLacks() {
        ws.liste1D.removeByName("mine");
        ws.liste1D.at(ws.liste1D.create("extra", 2, 1, 1))->z[0] = 3;
        onNextBox([](QMessageBox* b) { clickNamed(b, "MergeSession"); }, nullptr);
        QVERIFY(principal->openSessionFrom(asked));
        QVERIFY(ws.liste1D.find("mine"));
        QCOMPARE(ws.liste1D.find("extra")->z[0], 3.0);
    }

    void cancelChangesNothing() {
        ws.liste1D.removeByName("mine");
        const QString before = listsText(ws);
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, nullptr);
        QVERIFY(!principal->openSessionFrom(asked));
        QCOMPARE(listsText(ws), before);
    }

    void damagedFileIsRefusedAndChangesNothing() {
        const QString damaged = files.filePath(QStringLiteral("damaged.nxs"));
        std::ofstream(damaged.toStdString()) << "not a session";
        const QString before = listsText(ws);
        QString message;
        onNextBox([](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, &message);
        QVERIFY(!principal->openSessionFrom(damaged));
        QVERIFY2(message.contains(damaged) && message.contains(QStringLiteral("not a session")),
                 qPrintable(message));
        QCOMPARE(listsText(ws), before);
    }
};

QTEST_MAIN(SessionWindowTest)
#include "test_sessions.moc"
