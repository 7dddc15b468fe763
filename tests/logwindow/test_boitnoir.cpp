#include "common/settings.h"
#include "gui/application.h"
#include "log/experimentlog.h"
#include "logwindow/boitnoirform.h"
#include "workspace/workspace.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrel;

namespace {
QString readLatin1(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll());
}
} // namespace

class BoitnoirTest : public QObject {
    Q_OBJECT
    Workspace ws;
private Q_SLOTS:
    void init() {
        config.reset(new QTemporaryDir);
        experiments.reset(new QTemporaryDir);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config->path());
        folder = experiments->path() + QStringLiteral("/boite");
        setDefaultFolder(DefaultFolder::Boite, folder.toStdString());
        window.reset(new Tboitnoir(ws));
        window->start();
    }
    void cleanup() { window.reset(); }

    void firstStartWritesTotoWithDateAndOpening() {
        const QString path = folder + QStringLiteral("/toto.txt");
        const QStringList lines = readLatin1(path).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QVERIFY(!lines[0].isEmpty());
        QCOMPARE(lines[1], QStringLiteral("ouverture de ") + path);
        QCOMPARE(lines[2], QString());
        QCOMPARE(window->windowTitle(), path);
        QCOMPARE(window->logNameBox()->text(), QStringLiteral("toto"));
        QCOMPARE(window->repertoiremanip()->text(), folder);
        QCOMPARE(window->logView()->toPlainText(), lines[0] + "\n" + lines[1]);
    }

    void commentLandsAtTheEndOfViewAndFile() {
        QTest::keyClicks(window->commentBox(), QStringLiteral("sample in, T = 4 K"));
        QTest::keyClick(window->commentBox(), Qt::Key_Return);
        QCOMPARE(window->commentBox()->text(), QString());
        QVERIFY(window->logView()->toPlainText().endsWith(QStringLiteral("\nsample in, T = 4 K")));
        QVERIFY(readLatin1(folder + QStringLiteral("/toto.txt"))
                    .endsWith(QStringLiteral("sample in, T = 4 K\r\n")));
    }

    void enterInTheFileBoxSwitchesLog() {
        ws.log.openLog("run12");
        ws.log.logLine("old line");
        ws.log.openLog("toto");
        window->logNameBox()->setText(QStringLiteral("run12"));
        QTest::keyClick(window->logNameBox(), Qt::Key_Return);
        const QStringList view = window->logView()->toPlainText().split('\n');
        QCOMPARE(view.size(), 5);
        QCOMPARE(view[2], QStringLiteral("old line"));
        QCOMPARE(view[4], QStringLiteral("ouverture de ") + folder + QStringLiteral("/run12.txt"));
        QCOMPARE(settingString("Traitement", "currentfile", ""), std::string("run12"));
    }

    void enterInTheDirectoryBoxAsksForANameAndPersistsTheFolder() {
        const QString other = experiments->path() + QStringLiteral("/exp2");
        QString offered;
        window->askName = [&offered](QString& name) {
            offered = name;
            name = QStringLiteral("runA");
            return true;
        };
        window->repertoiremanip()->setText(other);
        QTest::keyClick(window->repertoiremanip(), Qt::Key_Return);
        QCOMPARE(offered, QStringLiteral("toto"));
        QCOMPARE(window->windowTitle(), other + QStringLiteral("/runA.txt"));
        QCOMPARE(settingString("Traitement", "RepertoireManip", ""), other.toStdString());
        QVERIFY(QFile::exists(other + QStringLiteral("/runA.txt")));

        // Cancelling keeps the name but still opens the log in the folder typed.
        window->askName = [](QString&) { return false; };
        QTest::keyClick(window->repertoiremanip(), Qt::Key_Return);
        QCOMPARE(window->windowTitle(), other + QStringLiteral("/runA.txt"));
    }

    void openButtonTakesFolderAndNameOfTheChosenFile() {
        const QString exp = experiments->path() + QStringLiteral("/exp");
        QDir().mkpath(exp);
        QFile f(exp + QStringLiteral("/march.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("before\r\n");
        f.close();
        window->askFile = [&](const QString& start) {
            [&] { QCOMPARE(start, folder); }();
            return exp + QStringLiteral("/march.txt");
        };
        window->OpenFileBoiteNoireClick();
        QCOMPARE(window->repertoiremanip()->text(), exp);
        QCOMPARE(window->logNameBox()->text(), QStringLiteral("march"));
        QVERIFY(window->logView()->toPlainText().startsWith(QStringLiteral("before\n")));
    }

private:
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> experiments;
    QString folder;
    std::unique_ptr<Tboitnoir> window;
};

int main(int argc, char** argv) {
    KestrelApplication app(argc, argv);
    BoitnoirTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_boitnoir.moc"
