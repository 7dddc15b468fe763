#pragma once
// The image-plate options window: the read window, sampling and image size used by the map
// window's image-plate reader.

#include "files/mzo.h"

#include <QWidget>

class QSpinBox;

namespace kestrel {

class TLectureMZOoptionsForm : public QWidget {
    Q_OBJECT
public:
    explicit TLectureMZOoptionsForm(QWidget* parent = nullptr);

    MzoOptions options() const;
    // Enter in the image size box: the size becomes the last row and column read.
    void ImageSizeKeyDown();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QSpinBox* xmin_;
    QSpinBox* xmax_;
    QSpinBox* ymin_;
    QSpinBox* ymax_;
    QSpinBox* sampling_;
    QSpinBox* size_;
};

} // namespace kestrel
