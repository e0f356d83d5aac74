#pragma once

#include <QElapsedTimer>
#include <QList>

class QProgressBar;
class ZORQCineStyle;

// The busy animation's state: the progress bars on screen and the running timer.
class ZORQCineStylePrivate {
public:
    explicit ZORQCineStylePrivate(ZORQCineStyle* style) : q(style) {}
    ZORQCineStylePrivate(const ZORQCineStylePrivate&) = default;
    ZORQCineStylePrivate& operator=(const ZORQCineStylePrivate&) = default;
    virtual ~ZORQCineStylePrivate() = default;

    QList<QProgressBar*> animatedBars;
    int timerId = 0;
    QElapsedTimer startTime;
    int animateStep = 0;
    ZORQCineStyle* q;
};
