#include "gui/refillingcombobox.h"

#include "store/spectlist.h"

#include <QSignalBlocker>

namespace kestrel {

RefillingComboBox::RefillingComboBox(const QString& objectName, QWidget* parent)
    : QComboBox(parent) {
    setObjectName(objectName);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void RefillingComboBox::refill(const QStringList& names) {
    const QSignalBlocker block(this);
    const QString text = currentText();
    clear();
    addItems(names);
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text));
}

void RefillingComboBox::showPopup() {
    Q_EMIT aboutToOpen();
    QComboBox::showPopup();
}

QStringList spectrumNames(const spectlist& list) {
    QStringList names;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (const spectre* s = list.at(slot)) names << QString::fromStdString(s->nom);
    return names;
}

} // namespace kestrel
