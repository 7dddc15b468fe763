#pragma once
// The spectrum selector of the windows: a combo box that says when its list is about to
// open, so that the window refills the items from the spectrum lists just before the user
// sees them. It is editable unless told otherwise: a typed name stays typed (it may name a
// spectrum to create) and is never added to the items.

#include <QComboBox>
#include <QStringList>

namespace kestrel {

class spectlist;

class RefillingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit RefillingComboBox(const QString& objectName, QWidget* parent = nullptr);

    // Replaces the items by names without change signals. An editable box keeps the text
    // it showed; a fixed one selects the item of that text, or none.
    void refill(const QStringList& names);

    void showPopup() override;

Q_SIGNALS:
    void aboutToOpen();
};

// The names of the spectra of list, slots 1 to 60 in order, empty slots skipped.
QStringList spectrumNames(const spectlist& list);

} // namespace kestrel
