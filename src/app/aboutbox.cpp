#include "app/aboutbox.h"

#include "common/version.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace kestrel {

namespace {

// A small drawing of a detector image: a beam spot on a grid.
QPixmap detectorPicture() {
    QPixmap pm(81, 81);
    pm.fill(Qt::black);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred on the middle pixel of the 81 x 81 picture. Beyond the radius of 36 the gradient
    // keeps its last colour, so the corners are dark blue.
    QRadialGradient g(40, 40, 36);
    g.setColorAt(0, Qt::white);
    g.setColorAt(0.3, Qt::yellow);
    g.setColorAt(0.6, Qt::red);
    g.setColorAt(1, Qt::darkBlue);
    p.fillRect(pm.rect(), g);
    // An alpha of 60 out of 255 lets the spot show through the grid.
    p.setPen(QColor(255, 255, 255, 60));
    // Nine lines each way, at 0, 10, ... 80; the last falls on the last pixel row and column,
    // which is why the picture is 81 wide and not 80.
    for (int c = 0; c <= 80; c += 10) {
        p.drawLine(c, 0, c, 80);
        p.drawLine(0, c, 80, c);
    }
    return pm;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Pelion2D"));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(detectorPicture());
    picture->setFixedSize(81, 81);

    auto* title = new QLabel(QStringLiteral("Brindle"), this);
    title->setObjectName(QStringLiteral("ProductName"));
    QFont big = title->font();
    big.setPointSize(20);
    big.setBold(true);
    big.setItalic(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: red"));

    auto* version = new QLabel(QStringLiteral("Version 1.4"), this);
    version->setObjectName(QStringLiteral("Version"));
    version->setStyleSheet(QStringLiteral("color: green"));
    auto* date = new QLabel(QStringLiteral("(July 2002)"), this);
    date->setObjectName(QStringLiteral("Date"));

    auto* makers = new QLabel(QStringLiteral("Detector control and data reduction\n"
                                             "for the Kestrel position-sensitive detector.\n"
                                             "Free software: GNU GPL, version 3 or later."),
                              this);
    makers->setObjectName(QStringLiteral("Comments"));

    // The version of this build, beside the box's own texts.
    auto* build = new QLabel(
        QStringLiteral("Program version %1, built %2")
            .arg(QString::fromLatin1(programVersion()), QString::fromLatin1(buildDate())),
        this);
    build->setObjectName(QStringLiteral("BuildVersion"));
    build->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TAboutBox::OKBtnClick);

    auto* grid = new QGridLayout(this);
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(title, 0, 1, 1, 2);
    grid->addWidget(version, 1, 1);
    grid->addWidget(date, 1, 2);
    grid->addWidget(makers, 2, 0, 1, 3);
    grid->addWidget(build, 3, 0, 1, 3);
    grid->addWidget(ok, 4, 0, 1, 3, Qt::AlignHCenter);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);
    // A fixed size: the designed one, or more when the fonts need it.
    setFixedSize(QSize(293, 192).expandedTo(minimumSizeHint()));
}

void TAboutBox::OKBtnClick() {
    hide();
}

} // namespace kestrel
