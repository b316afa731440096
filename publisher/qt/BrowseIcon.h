#pragma once

#include <QIcon>

// The browse button's 16 x 16 picture: a lined white sheet over an open
// yellow folder, on a transparent background.
QIcon browseIcon();
