#pragma once
// The main window: the MDI frame that restores the working windows, opens and closes the
// additional 1D and 2D windows, starts the help, relays "data changed" to every window and
// asks before the program quits.

#include <QMainWindow>
#include <QPointer>

#include <array>

class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace kestrel {

class Tprincipalform : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kAdditionalSlots = 4;

    explicit Tprincipalform(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return mdi_; }
    // Puts w in the MDI frame as a child window and returns its frame.
    QMdiSubWindow* addChild(QWidget* w);
    // Brings the child window holding w back to its normal state.
    void showNormalChild(QWidget* w);

    // The additional windows opened with "New"; a slot stays taken after its window closed.
    bool additional1DTaken(int slot) const { return taken1D_[slot]; }
    bool additional2DTaken(int slot) const { return taken2D_[slot]; }
    QWidget* additional1D(int slot) const { return slots1D_[slot]; }
    QWidget* additional2D(int slot) const { return slots2D_[slot]; }

    // Menu actions, public so that tests and the start-up code can run them.
    void New1DClick();
    void New2DClick();
    void DeleteClick();
    void HelpIndexClick();
    void HelpHelpClick();
    void HelpParserClick();
    void AboutClick();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void relayRefresh();

    QMdiArea* mdi_ = nullptr;
    std::array<QPointer<QWidget>, kAdditionalSlots> slots1D_;
    std::array<QPointer<QWidget>, kAdditionalSlots> slots2D_;
    std::array<bool, kAdditionalSlots> taken1D_{};
    std::array<bool, kAdditionalSlots> taken2D_{};
};

} // namespace kestrel
