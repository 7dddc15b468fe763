#pragma once
// The application object: the program's title, settings identity, locale rules and the
// default error box that shows any error escaping an event handler.

#include <QApplication>

namespace kestrel {

// The name the desktop shows for the program (taskbar, menu entry, the caption of the
// program's own message boxes).
inline const QString kApplicationTitle = QStringLiteral("Kestrel driver");

class KestrelApplication : public QApplication {
    Q_OBJECT
public:
    KestrelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows message in the program's critical error box.
    static void showError(const QString& message);
    // Tells the program's application object, when there is one, that a message was shown
    // to the user (the main window keeps the last one in its status bar).
    static void announceMessage(const QString& message);

Q_SIGNALS:
    void messageShown(const QString& message);
};

} // namespace kestrel
