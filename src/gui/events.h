#pragma once
// The messages the program's windows send each other, as custom events numbered after
// them. They are delivered synchronously with QCoreApplication::sendEvent.

#include <QEvent>

namespace kestrel {

enum WindowMessage : int {
    CloseRequestMessage = 0x0800, // an additional 1D or 2D window is asked to release itself
    RefreshMessage = 0x0801,      // re-read the spectra shown and redraw
    DataChangedMessage = 0x0803,  // to the main window: spectra changed, refresh everyone
    SpinNotifyMessage = 0x2CA0,   // the 1D window's curve-number spin control
};

class WindowMessageEvent : public QEvent {
public:
    static QEvent::Type typeOf(WindowMessage m) { return QEvent::Type(int(QEvent::User) + int(m)); }

    explicit WindowMessageEvent(WindowMessage m, long long wParam = 0, long long lParam = 0)
        : QEvent(typeOf(m)), message_(m), wParam_(wParam), lParam_(lParam) {}

    WindowMessage message() const { return message_; }
    long long wParam() const { return wParam_; }
    long long lParam() const { return lParam_; }

    // The message an event carries, or 0 when it is not one of ours.
    static int messageOf(const QEvent* e) {
        const int t = int(e->type()) - int(QEvent::User);
        switch (t) {
        case CloseRequestMessage:
        case RefreshMessage:
        case DataChangedMessage:
        case SpinNotifyMessage:
            return t;
        default:
            return 0;
        }
    }

private:
    WindowMessage message_;
    long long wParam_;
    long long lParam_;
};

// Sends message m synchronously to target; returns whether it was handled.
bool sendWindowMessage(QObject* target, WindowMessage m, long long wParam = 0,
                       long long lParam = 0);

} // namespace kestrel
