#include "app/commandline.h"

#include <QtTest>

using namespace kestrel;

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void argumentsGiveTheActionAndTheFiles_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("error");
        using A = CommandLine::Action;
        const QStringList none;
        QTest::newRow("nothing") << QStringList{} << int(A::Start) << none << QString();
        QTest::newRow("files in order")
            << QStringList{"a.2D", "dir/b.seq", "c.nxs"} << int(A::Start)
            << QStringList{"a.2D", "dir/b.seq", "c.nxs"} << QString();
        QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << none << QString();
        QTest::newRow("-h") << QStringList{"-h"} << int(A::Help) << none << QString();
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << none
                                 << QString();
        // Looked for in the raw arguments, where Qt's options and their values still stand.
        QTest::newRow("help after Qt's options")
            << QStringList{"-platform", "offscreen", "a.2D", "--help"} << int(A::Help) << none
            << QString();
        QTest::newRow("help wins over version")
            << QStringList{"--version", "--help"} << int(A::Help) << none << QString();
        QTest::newRow("unknown option")
            << QStringList{"a.2D", "--fast", "--slow"} << int(A::BadUsage) << none
            << QStringLiteral("unknown option --fast");
        QTest::newRow("-- ends the options")
            << QStringList{"--", "--help", "-x.2D"} << int(A::Start)
            << QStringList{"--help", "-x.2D"} << QString();
        QTest::newRow("a lone dash is a file")
            << QStringList{"-"} << int(A::Start) << QStringList{"-"} << QString();
    }
    void argumentsGiveTheActionAndTheFiles() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QStringList, files);
        QFETCH(QString, error);
        args.prepend(QStringLiteral("kestreldriver"));
        const CommandLine c = parseCommandLine(args);
        QCOMPARE(int(c.action), action);
        QCOMPARE(c.files, files);
        QCOMPARE(c.error, error);
    }
};

QTEST_MAIN(CommandLineTest)

#include "test_commandline.moc"
