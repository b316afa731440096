#pragma once

class QWidget;

// Puts the window's title in its title bar as it is, empty included. For an
// empty title the toolkit would show the application's name instead.
void showTitleAsGiven(QWidget* window);
