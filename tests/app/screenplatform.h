#pragma once
// Window tests that place windows need a screen of a known size: on Qt's offscreen platform
// the arguments are rewritten to give it one screen of width x height (at the DPI of a
// desktop screen); under another platform they are left as they are.

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace testscreen {

class ScreenArguments {
public:
    ScreenArguments(int argc, char** argv, int width, int height) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        bool offscreen = platform.startsWith("offscreen");
        for (int i = 0; i < argc; ++i)
            if (std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc)
                offscreen = std::strncmp(argv[i + 1], "offscreen", 9) == 0;
        const QString config = QDir::temp().filePath(
            QStringLiteral("kestrel-screen-%1x%2-%3.json").arg(width).arg(height).arg(getpid()));
        if (offscreen) {
            QFile f(config);
            if (f.open(QIODevice::WriteOnly))
                f.write(QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                       "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                       "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                            .arg(width)
                            .arg(height)
                            .toUtf8());
            configFile_ = config;
            platform_ = "offscreen:configfile=" + config.toLocal8Bit();
        }
        for (int i = 0; i < argc; ++i) {
            if (offscreen && std::strcmp(argv[i], "-platform") == 0 && i + 1 < argc) {
                ++i;
                continue;
            }
            args_.push_back(argv[i]);
        }
        if (offscreen) {
            args_.push_back(const_cast<char*>("-platform"));
            args_.push_back(platform_.data());
        }
        argc_ = static_cast<int>(args_.size());
        args_.push_back(nullptr);
    }
    ~ScreenArguments() {
        if (!configFile_.isEmpty()) QFile::remove(configFile_);
    }
    int& argc() { return argc_; }
    char** argv() { return args_.data(); }

private:
    QByteArray platform_;
    QString configFile_;
    std::vector<char*> args_;
    int argc_ = 0;
};

} // namespace testscreen
