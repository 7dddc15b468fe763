#pragma once
// The application object: the program's title, settings identity, locale rules and the
// default error box that shows any error escaping an event handler.

#include <QApplication>

namespace kestrel {

// The application title, also the caption of the program's own message boxes.
inline const QString kApplicationTitle = QStringLiteral("Brindle");

class KestrelApplication : public QApplication {
public:
    KestrelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows message in the program's critical error box.
    static void showError(const QString& message);
};

} // namespace kestrel
