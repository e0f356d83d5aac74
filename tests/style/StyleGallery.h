#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

// A page of every kind of control the style draws, in several states, for review by eye and for the
// screenshots.
std::unique_ptr<QWidget> makeStyleGallery();

// Renders the gallery offscreen at device pixel ratio 1; the caller installs the style first.
QImage renderStyleGallery();
